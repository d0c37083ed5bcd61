#include "platform/main_queue.hpp"

#include <gtest/gtest.h>

#include "testing/event_loop.hpp"

#include <QCoreApplication>
#include <QObject>

#include <memory>
#include <thread>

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

TEST(MainQueueTest, WorkBoundToADestroyedContextIsDropped) {
  bool queuedRan = false;
  bool delayedRan = false;
  bool witnessRan = false;
  auto context = std::make_unique<QObject>();
  runOnMainQueue(context.get(), [&] { queuedRan = true; });
  runOnMainQueueAfter(1, context.get(), [&] { delayedRan = true; });
  context.reset();
  runOnMainQueueAfter(20, QCoreApplication::instance(), [&] { witnessRan = true; });

  ASSERT_TRUE(spinUntil([&] { return witnessRan; }));
  EXPECT_FALSE(queuedRan);
  EXPECT_FALSE(delayedRan);
}

}  // namespace
}  // namespace orvanta
