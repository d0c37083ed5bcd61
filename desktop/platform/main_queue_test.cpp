/*
 * Checks that main-queue work runs on a later turn of the main thread's loop, arrives whole and in
 * order from a thread that keeps running, and is dropped when its context dies. spinUntil turns
 * the event loop until a condition holds.
 */
#include "platform/main_queue.hpp"

#include <gtest/gtest.h>

#include "testing/event_loop.hpp"

#include <QCoreApplication>
#include <QObject>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace orvanta {
namespace {

using testing::spinUntil;

TEST(MainQueueTest, WorkFromAnotherThreadRunsLaterOnTheMainThread) {
  bool ranOnMain = false;
  bool ran = false;
  std::thread worker([&] {
    runOnMainQueue([&] {
      ranOnMain = isMainThread();
      ran = true;
    });
  });
  worker.join();
  // The worker has been joined, yet nothing has run, because queued work waits for the main event
  // loop to turn.
  EXPECT_FALSE(ran) << "must wait for a turn of the event loop";
  ASSERT_TRUE(spinUntil([&] { return ran; }));
  EXPECT_TRUE(ranOnMain);
}

TEST(MainQueueTest, WorkQueuedOnTheMainThreadWaitsForTheNextTurn) {
  bool ran = false;
  runOnMainQueue([&] { ran = true; });
  EXPECT_FALSE(ran);
  EXPECT_TRUE(spinUntil([&] { return ran; }));
}

TEST(MainQueueTest, WorkFromAThreadThatKeepsRunningArrivesWholeAndInOrder) {
  QObject context;
  std::vector<int> seen;
  std::atomic<bool> finished{false};
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      // Each payload is a heap vector made on the worker, so reading its third element on the main
      // thread checks that the hand-off carries it whole.
      auto payload = std::make_shared<std::vector<int>>(3, i);
      // Bound and unbound items alternate, so order must hold across both kinds.
      runOnMainQueue(i % 2 == 0 ? &context : nullptr, [payload, &seen] { seen.push_back(payload->at(2)); });
    }
    while (!finished) std::this_thread::yield();
  });
  const bool arrived = spinUntil([&] { return seen.size() == 100; });
  // The worker stays alive until all 100 items have arrived, so every hand-off comes from a thread
  // still running.
  finished = true;
  worker.join();
  ASSERT_TRUE(arrived);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
}

TEST(MainQueueTest, WorkBoundToADestroyedContextIsDropped) {
  bool queuedRan = false;
  bool delayedRan = false;
  bool witnessRan = false;
  auto context = std::make_unique<QObject>();
  runOnMainQueue(context.get(), [&] { queuedRan = true; });
  runOnMainQueueAfter(1, context.get(), [&] { delayedRan = true; });
  context.reset();
  // The witness fires after 20 ms on a live context. By then the 1 ms timer and the queued item
  // would have run had they not been dropped.
  runOnMainQueueAfter(20, QCoreApplication::instance(), [&] { witnessRan = true; });

  ASSERT_TRUE(spinUntil([&] { return witnessRan; }));
  EXPECT_FALSE(queuedRan);
  EXPECT_FALSE(delayedRan);
}

}  // namespace
}  // namespace orvanta
