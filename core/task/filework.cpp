#include "task/filework.hpp"

#include <boost/asio/post.hpp>

#include <utility>

namespace task {

FileWork::FileWork(std::size_t threads) : threads_(threads) {}

FileWork::~FileWork() { Join(); }

void FileWork::Post(std::function<void()> work) {
  std::lock_guard guard(mu_);
  if (joined_) return;
  if (!pool_) pool_.emplace(threads_);
  boost::asio::post(*pool_, std::move(work));
}

void FileWork::Join() {
  {
    std::lock_guard guard(mu_);
    joined_ = true;
  }
  // No Post makes the pool once joined_ is set, so pool_ stays as it is.
  if (pool_) pool_->join();
}

}  // namespace task
