#pragma once
// Whether a body keeps up a minimum rate. Once a window has passed since the
// body began, and then once a window after each look, the bytes since the
// previous look (the whole body at the first) are looked at as the next
// bytes arrive: when they average fewer than the minimum per second, the body
// is too slow, so that a peer cannot hold a connection for ever with a byte
// now and then. A body that brings nothing at all is the idle limit's
// (HttpServerOptions).

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform {

class ReadPace {
 public:
  using Clock = std::chrono::steady_clock;

  ReadPace(Clock::duration window, std::uint64_t minBytesPerSecond)
      : window_(window), minBytesPerSecond_(minBytesPerSecond) {}

  // The body begins at `now`.
  void Start(Clock::time_point now) {
    total_ = 0;
    last_ = Mark{now, 0};
  }

  // Notes `bytes` arriving at `now`; false when the body is too slow.
  bool Note(Clock::time_point now, std::size_t bytes) {
    total_ += bytes;
    if (now - last_.at < window_) return true;
    // A window has passed since the last look: the rate is judged since then.
    const Mark since = last_;
    last_ = Mark{now, total_};
    const double seconds = std::chrono::duration<double>(now - since.at).count();
    return static_cast<double>(total_ - since.total) >= seconds * static_cast<double>(minBytesPerSecond_);
  }

 private:
  struct Mark {
    Clock::time_point at;
    std::uint64_t total = 0;  // bytes that had arrived by then
  };

  const Clock::duration window_;
  const std::uint64_t minBytesPerSecond_;
  std::uint64_t total_ = 0;
  Mark last_;  // the last look, or the body's start
};

}  // namespace platform
