#pragma once
// This process's descriptors for tests that let them run short: how many are
// open, a lowered soft limit, and a shortage in which no descriptor is left.
// Each restores the limit it found when it ends.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

namespace testing_support {

// The descriptors open in this process, the one that lists them included.
inline rlim_t OpenDescriptors() {
  rlim_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Lowers this process's soft limit on descriptors for the guard's lifetime.
class LoweredDescriptorLimit {
 public:
  explicit LoweredDescriptorLimit(rlim_t soft) {
    ok_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ok_ = ok_ && soft < saved_.rlim_cur && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
  }
  ~LoweredDescriptorLimit() {
    if (ok_) ::setrlimit(RLIMIT_NOFILE, &saved_);
  }
  LoweredDescriptorLimit(const LoweredDescriptorLimit&) = delete;
  LoweredDescriptorLimit& operator=(const LoweredDescriptorLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

// No descriptor left for as long as it lives, as after `prlimit --nofile` set
// to the descriptors in use: the soft limit is lowered to them, and the
// numbers below it that are free are taken too.
class DescriptorShortage {
 public:
  DescriptorShortage() : limit_(OpenDescriptors()) {
    if (limit_.ok()) TakeTheRest();
  }
  // Takes every descriptor free again, after Spare.
  void TakeTheRest() {
    for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
      taken_.push_back(fd);
    }
  }
  // Gives `count` of the descriptors taken back for a moment.
  void Spare(std::size_t count) {
    for (; count > 0 && !taken_.empty(); --count) {
      ::close(taken_.back());
      taken_.pop_back();
    }
  }
  ~DescriptorShortage() {
    for (const int fd : taken_) ::close(fd);
  }
  DescriptorShortage(const DescriptorShortage&) = delete;
  DescriptorShortage& operator=(const DescriptorShortage&) = delete;
  bool ok() const { return limit_.ok(); }

 private:
  LoweredDescriptorLimit limit_;
  std::vector<int> taken_;
};

}  // namespace testing_support
