#pragma once
// A wait given in milliseconds (by a caller, so of any size) as the duration
// of a steady timer. Milliseconds beyond what the timer's nanoseconds hold
// become the longest wait it can hold, which the timer itself keeps from
// running past the end of its clock; waits below zero become zero.

#include <chrono>
#include <cstdint>

namespace platform {

constexpr std::chrono::steady_clock::duration ClampedWait(std::int64_t milliseconds) {
  using Duration = std::chrono::steady_clock::duration;
  constexpr std::int64_t kLongest = std::chrono::duration_cast<std::chrono::milliseconds>(Duration::max()).count();
  if (milliseconds <= 0) return Duration::zero();
  if (milliseconds >= kLongest) return Duration::max();
  return std::chrono::milliseconds(milliseconds);
}

}  // namespace platform
