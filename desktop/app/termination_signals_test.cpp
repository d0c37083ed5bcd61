#include "app/termination_signals.hpp"

#include "testing/event_loop.hpp"

#include <gtest/gtest.h>

#include <signal.h>

namespace orvanta {
namespace {

volatile sig_atomic_t earlierHandlerCalls = 0;
extern "C" void earlierHandler(int) { earlierHandlerCalls = earlierHandlerCalls + 1; }

TEST(TerminationSignalsTest, SigintAndSigtermReachTheMainThreadAndTheEarlierHandlersComeBack) {
  struct sigaction earlier {};
  earlier.sa_handler = earlierHandler;
  sigemptyset(&earlier.sa_mask);
  struct sigaction saved[2]{};
  ::sigaction(SIGINT, &earlier, &saved[0]);
  ::sigaction(SIGTERM, &earlier, &saved[1]);
  {
    int calls = 0;
    const TerminationSignals handlers([&calls] { ++calls; });
    ASSERT_TRUE(handlers.isInstalled());
    EXPECT_FALSE(TerminationSignals([] {}).isInstalled()) << "one per process";
    ::raise(SIGTERM);
    EXPECT_TRUE(testing::spinUntil([&] { return calls == 1; }));
    ::raise(SIGINT);
    EXPECT_TRUE(testing::spinUntil([&] { return calls == 2; }));
    EXPECT_EQ(earlierHandlerCalls, 0);
  }
  ::raise(SIGTERM);
  EXPECT_EQ(earlierHandlerCalls, 1);
  ::sigaction(SIGINT, &saved[0], nullptr);
  ::sigaction(SIGTERM, &saved[1], nullptr);
}

}  // namespace
}  // namespace orvanta
