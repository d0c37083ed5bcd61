#pragma once
// task::FileWork, the few threads where the task routes read, write and
// delete task files, so that a part of tens of MiB never holds up the I/O
// threads that every connection shares. The threads start with the first
// piece of work: a core whose callers never use tasks runs none.

#include <boost/asio/thread_pool.hpp>

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

namespace task {

class FileWork {
 public:
  static constexpr std::size_t kDefaultThreads = 3;

  explicit FileWork(std::size_t threads = kDefaultThreads);
  // Joins the threads (see Join).
  ~FileWork();
  FileWork(const FileWork&) = delete;
  FileWork& operator=(const FileWork&) = delete;

  // Runs `work` on one of the threads, in no fixed order with other work.
  // `work` must not throw: nothing would be there to catch it.
  void Post(std::function<void()> work);

  // Lets the work already posted finish, then ends the threads. Work posted
  // afterwards never runs. A second call returns at once.
  void Join();

 private:
  const std::size_t threads_;
  std::mutex mu_;  // guards pool_ and joined_
  std::optional<boost::asio::thread_pool> pool_;  // made by the first Post
  bool joined_ = false;
};

}  // namespace task
