#pragma once
// A disk that runs out of space, as a platform::FileSink a store writes
// through: writes go to the real file until the space left is used up, the
// write that reaches the end puts down what still fits, and every later one
// fails with ENOSPC, as on a full file system. Setting the space again frees
// room. Works without any privilege, on any file system.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <mutex>

#include "platform/files.hpp"

namespace testing_support {

class FullDisk final : public platform::FileSink {
 public:
  static constexpr std::size_t kRoomy = std::numeric_limits<std::size_t>::max();

  explicit FullDisk(std::size_t space = kRoomy) : left_(space) {}

  long Write(int fd, const void* data, std::size_t size) const override {
    std::lock_guard lock(mu_);
    if (left_ == 0) {
      errno = ENOSPC;
      return -1;
    }
    const long written = ::write(fd, data, std::min(size, left_));
    if (written > 0) left_ -= static_cast<std::size_t>(written);
    return written;
  }

  // From now on `space` bytes more fit.
  void SetSpace(std::size_t space) {
    std::lock_guard lock(mu_);
    left_ = space;
  }

 private:
  mutable std::mutex mu_;
  mutable std::size_t left_;
};

}  // namespace testing_support
