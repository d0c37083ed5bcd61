#pragma once
// The task cleaner: on a thread of its own, once per period (an hour unless
// told otherwise), purges finished tasks and tasks that were never started
// from the manager's table, with their input and result folders:
//
//   failed, cancelled               24 hours after their last change
//   completed                        1 hour after their last change
//   created, receiving_input, ready  1 hour after their last change
//   starting, running                never
//
// A task exactly at its age stays. The task folder itself is left behind.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "task/datastore.hpp"
#include "task/manager.hpp"
#include "task/resultstore.hpp"

namespace task {

struct CleanerOptions {
  // Time between passes; the first pass runs one period after Start. A period
  // that is not positive, or no clock, means the default.
  std::chrono::nanoseconds period = std::chrono::hours(1);
  // The clock a pass measures task ages against.
  std::function<Time()> now = [] { return Clock::now(); };
};

class Cleaner {
 public:
  Cleaner(std::shared_ptr<Manager> taskManager, std::shared_ptr<DataStore> inputs,
          std::shared_ptr<ResultStore> results, CleanerOptions cleanerOptions = {});
  Cleaner(const Cleaner&) = delete;
  Cleaner& operator=(const Cleaner&) = delete;
  // Stops the thread and waits for it.
  ~Cleaner();

  // Starts the cleaner's thread and returns at once. A second call, or a
  // call after Stop, does nothing.
  void Start();
  // Closes the stop signal and waits until the thread has ended (a running
  // pass is finished first).
  void Stop();

  // One pass: takes the expired tasks out of the table under the manager's
  // lock, then deletes their folders and logs them without it. The thread
  // calls it once per tick; tests may call it directly.
  void RunCleanup();

 private:
  using TickClock = std::chrono::steady_clock;

  void run();
  // Waits until `tick` or the stop signal; false when stopped.
  bool waitForTick(TickClock::time_point tick);

  std::shared_ptr<Manager> manager;
  std::shared_ptr<DataStore> dataStore;
  std::shared_ptr<ResultStore> resultStore;
  const CleanerOptions options;

  std::mutex stopMu;
  std::condition_variable stopCv;
  bool stopCh = false;  // the one-shot stop signal: true once closed, under stopMu
  std::thread thread;
};

// A cleaner over the manager and stores of one start, not yet started.
std::unique_ptr<Cleaner> NewCleaner(std::shared_ptr<Manager> manager,
                                    std::shared_ptr<DataStore> dataStore,
                                    std::shared_ptr<ResultStore> resultStore,
                                    CleanerOptions options = {});

}  // namespace task
