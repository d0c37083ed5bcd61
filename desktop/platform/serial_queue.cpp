/*
 * SerialQueue starts one worker thread in its constructor. async appends work to the deque under
 * the mutex and wakes the worker, which runs one item at a time outside the lock. The destructor
 * sets stopping_ and joins once the deque is empty. sync waits for a completion flag set by the
 * work it queued, unless it is called on the worker itself.
 */
#include "platform/serial_queue.hpp"

#include <utility>

#if defined(__linux__)
#include <pthread.h>
#elif defined(__APPLE__)
#include <pthread.h>
#endif

namespace orvanta {
namespace {

void nameCurrentThread(const std::string& label) {
#if defined(__linux__)
  // Linux keeps 15 bytes of a thread name; the end of a label tells queues apart.
  const std::string shortName = label.size() > 15 ? label.substr(label.size() - 15) : label;
  pthread_setname_np(pthread_self(), shortName.c_str());
#elif defined(__APPLE__)
  pthread_setname_np(label.c_str());
#else
  (void)label;
#endif
}

}  // namespace

SerialQueue::SerialQueue(std::string label) : label_(std::move(label)) {
  // The thread starts in the body, after every other member is initialised, because run() reads
  // label_, mutex_ and pending_.
  worker_ = std::thread([this] { run(); });
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

void SerialQueue::async(Work work) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(work));
  }
  wake_.notify_one();
}

void SerialQueue::sync(const Work& work) {
  // On the worker, waiting for the queued item would block the only thread that could run it, so
  // the work runs directly.
  if (isCurrent()) {
    work();
    return;
  }
  std::mutex doneMutex;
  std::condition_variable doneSignal;
  bool done = false;
  async([&] {
    work();
    std::lock_guard lock(doneMutex);
    done = true;
    doneSignal.notify_one();
  });
  std::unique_lock lock(doneMutex);
  doneSignal.wait(lock, [&] { return done; });
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == worker_.get_id(); }

void SerialQueue::run() {
  nameCurrentThread(label_);
  for (;;) {
    Work work;
    {
      std::unique_lock lock(mutex_);
      // The wait ends for new work or for stopping_. The destructor still finds items queued
      // before it set the flag.
      wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;  // stopping, and nothing left to run
      work = std::move(pending_.front());
      pending_.pop_front();
    }
    // Work runs without the lock held, so other threads can keep queueing and the work itself may
    // call async.
    work();
  }
}

}  // namespace orvanta
