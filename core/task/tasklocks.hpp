#pragma once
// One reader-writer lock per task id, made on first use and forgotten once
// nobody holds it: work on one task's files excludes other work on the same
// task only, never work on other tasks.

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

namespace task {

class TaskLocks {
  struct Entry {
    std::shared_mutex lock;
    int users = 0;  // guards holding or waiting for `lock`, under TaskLocks::mu
  };

 public:
  enum class Mode { Shared, Exclusive };

  // Holds the lock of one task, shared or exclusive, until it ends.
  template <Mode M>
  class Guard {
   public:
    Guard(TaskLocks& owner, std::string taskID) : owner_(owner), taskID_(std::move(taskID)) {
      entry_ = owner_.acquire(taskID_);
      if constexpr (M == Mode::Exclusive) {
        entry_->lock.lock();
      } else {
        entry_->lock.lock_shared();
      }
    }
    ~Guard() {
      if constexpr (M == Mode::Exclusive) {
        entry_->lock.unlock();
      } else {
        entry_->lock.unlock_shared();
      }
      owner_.release(taskID_, entry_);
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

   private:
    TaskLocks& owner_;
    std::string taskID_;
    std::shared_ptr<Entry> entry_;
  };
  using Exclusive = Guard<Mode::Exclusive>;
  using Shared = Guard<Mode::Shared>;

  Exclusive LockExclusive(std::string_view taskID) { return Exclusive(*this, std::string(taskID)); }
  Shared LockShared(std::string_view taskID) { return Shared(*this, std::string(taskID)); }

  // How many task ids have a lock right now.
  std::size_t Size() const;

 private:
  std::shared_ptr<Entry> acquire(std::string_view taskID);
  void release(const std::string& taskID, const std::shared_ptr<Entry>& entry);

  mutable std::mutex mu;  // guards `entries` and every entry's `users`
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> entries;
};

}  // namespace task
