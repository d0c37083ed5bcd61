/*
 * Checks that ClampedWait maps every wait at or below zero to zero, keeps each wait below the
 * longest whole-millisecond count of the steady clock's duration as exactly that many
 * milliseconds, and turns that count and anything larger into Duration::max. A second test hands
 * the clamped waits to an Asio steady_timer and checks that the expiry lands at or near the
 * clock's end rather than wrapping into the past.
 */
#include "platform/clamped_wait.hpp"

#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>

#include <limits>
#include <vector>

namespace platform {
namespace {

using Duration = std::chrono::steady_clock::duration;

TEST(ClampedWait, WaitsBeyondTheTimersRangeBecomeItsLongest) {
  // Computed the same way as in ClampedWait, so the boundary cases below follow the clock's real
  // period on any platform.
  constexpr std::int64_t kLongestMs = std::chrono::duration_cast<std::chrono::milliseconds>(Duration::max()).count();
  struct Case {
    std::int64_t milliseconds;
    Duration wait;
  };
  const std::vector<Case> cases = {
      {std::numeric_limits<std::int64_t>::min(), Duration::zero()},
      {-1, Duration::zero()},
      {0, Duration::zero()},
      {1, std::chrono::milliseconds(1)},
      {210000, std::chrono::milliseconds(210000)},
      {kLongestMs - 1, std::chrono::milliseconds(kLongestMs - 1)},
      {kLongestMs, Duration::max()},
      {9'300'000'000'000, Duration::max()},
      {std::numeric_limits<std::int64_t>::max(), Duration::max()},
  };
  // Streaming the input names the failing case in the message.
  for (const Case& c : cases) EXPECT_EQ(ClampedWait(c.milliseconds), c.wait) << c.milliseconds;
}

// The longest wait puts the timer at the end of its clock, not in the past.
TEST(ClampedWait, TheLongestWaitExpiresLast) {
  boost::asio::io_context io;
  boost::asio::steady_timer timer(io);
  timer.expires_after(ClampedWait(std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(timer.expiry(), std::chrono::steady_clock::time_point::max());
  // A wait this large, clamped or not, must still expire more than 290 years from now and not
  // overflow into the past.
  timer.expires_after(ClampedWait(9'223'372'036'854));
  EXPECT_GT(timer.expiry(), std::chrono::steady_clock::now() + std::chrono::hours(24 * 365 * 290));
}

}  // namespace
}  // namespace platform
