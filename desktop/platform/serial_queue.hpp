#pragma once
// A serial work queue: one named worker thread runs the queued work one item
// at a time, in the order it was queued.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace orvanta {

class SerialQueue {
public:
  using Work = std::function<void()>;

  // label names the queue (and, cut to the system's limit, its thread).
  explicit SerialQueue(std::string label);
  // Runs everything already queued, then ends the worker.
  ~SerialQueue();

  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const { return label_; }

  // Queues work and returns at once.
  void async(Work work);

  // Queues work and waits until it has run. Called from the queue's own
  // thread (which would wait for itself) it runs the work in place.
  void sync(const Work& work);

  // True on the queue's own worker thread.
  bool isCurrent() const;

private:
  void run();

  const std::string label_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Work> pending_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace orvanta
