/*
 * Installs a counting handler for SIGTERM, SIGINT and SIGHUP before a TerminationSignals exists.
 * While the object lives, each raised signal must reach its callback exactly once and never the
 * earlier handler. After destruction, the earlier handlers must run again. The process's own
 * actions are restored at the end.
 */
#include "app/termination_signals.hpp"

#include "testing/event_loop.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <iterator>

namespace orvanta {
namespace {

volatile sig_atomic_t earlierHandlerCalls = 0;
extern "C" void earlierHandler(int) { earlierHandlerCalls = earlierHandlerCalls + 1; }

TEST(TerminationSignalsTest, SigintSigtermAndSighupReachTheMainThreadAndTheEarlierHandlersComeBack) {
  const int quitSignals[] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction earlier {};
  earlier.sa_handler = earlierHandler;
  sigemptyset(&earlier.sa_mask);
  // The actions in place before the test, put back at the end so later tests see them unchanged.
  struct sigaction saved[std::size(quitSignals)]{};
  for (std::size_t i = 0; i < std::size(quitSignals); ++i) ::sigaction(quitSignals[i], &earlier, &saved[i]);
  {
    int calls = 0;
    const TerminationSignals handlers([&calls] { ++calls; });
    ASSERT_TRUE(handlers.isInstalled());
    // The temporary finds a pipe already open and installs nothing. Its destructor then returns
    // early and leaves the first object's handlers in place.
    EXPECT_FALSE(TerminationSignals([] {}).isInstalled()) << "one per process";
    for (std::size_t i = 0; i < std::size(quitSignals); ++i) {
      ::raise(quitSignals[i]);
      EXPECT_TRUE(testing::spinUntil([&] { return calls == static_cast<int>(i) + 1; })) << "signal " << quitSignals[i];
    }
    EXPECT_EQ(earlierHandlerCalls, 0);
  }
  for (const int quitSignal : quitSignals) ::raise(quitSignal);
  // raise delivers to the calling thread before returning, so the count is 3 without spinning the
  // event loop.
  EXPECT_EQ(earlierHandlerCalls, static_cast<int>(std::size(quitSignals)));
  for (std::size_t i = 0; i < std::size(quitSignals); ++i) ::sigaction(quitSignals[i], &saved[i], nullptr);
}

}  // namespace
}  // namespace orvanta
