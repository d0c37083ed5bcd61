/*
 * Checks which soft limit DescriptorLimitTarget picks for several soft and hard pairs. A death
 * test then lowers the soft limit to 64 in a child process and checks that RaiseDescriptorLimit
 * restores the target while leaving the hard limit alone.
 */
#include "platform/descriptors.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

TEST(DescriptorLimitTest, TargetIsTheHardLimitCappedWhereThePlatformSays) {
#ifdef __APPLE__
  // An unlimited hard limit becomes OPEN_MAX on macOS, as DescriptorLimitTarget caps it.
  constexpr rlim_t kUnlimited = OPEN_MAX;
#else
  constexpr rlim_t kUnlimited = RLIM_INFINITY;
#endif
  struct Case {
    rlim_t soft, hard, target;
  };
  const Case cases[] = {
      {1024, 4096, 4096},
      {4096, 4096, 4096},
      {256, RLIM_INFINITY, kUnlimited},
      {64, 64, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DescriptorLimitTarget(c.soft, c.hard), c.target) << c.soft << " / " << c.hard;
  }
}

// Run in a process of its own, so that the lowered limit stays there.
int RaiseFromALowSoftLimit() {
  rlimit limit{};
  // Each step returns its own exit code from 2 to 7, so a failure shows which step went wrong.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
  const rlim_t hard = limit.rlim_max;
  limit.rlim_cur = 64;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 3;
  // A Status that holds a value is an error.
  if (RaiseDescriptorLimit()) return 4;
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 5;
  // The hard limit must survive the raise untouched.
  if (limit.rlim_cur != DescriptorLimitTarget(64, hard) || limit.rlim_max != hard) return 6;
  // A second raise finds nothing to do.
  return RaiseDescriptorLimit() ? 7 : 0;
}

TEST(DescriptorLimitTest, RaisesALowSoftLimitToTheHardOne) {
  EXPECT_EXIT(std::exit(RaiseFromALowSoftLimit()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
