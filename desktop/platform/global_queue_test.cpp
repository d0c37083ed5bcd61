/*
 * Checks that the global queue runs work off the main thread without making the caller wait. It
 * also checks that items from several threads each run once, in their own thread's order.
 */
#include "platform/global_queue.hpp"

#include <gtest/gtest.h>

#include "platform/main_queue.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvanta {
namespace {

TEST(GlobalQueueTest, WorkRunsOffTheMainThreadAndQueuingReturnsAtOnce) {
  std::atomic<bool> release{false};
  std::atomic<bool> ran{false};
  std::atomic<bool> ranOnMain{true};
  // The work spins until release is set, so ran can only be true before release if queuing waited
  // for the work.
  runOnGlobalQueue([&] {
    while (!release.load()) std::this_thread::yield();
    ranOnMain = isMainThread();
    ran = true;
  });
  EXPECT_FALSE(ran.load()) << "queuing must not wait for the work";
  release = true;
  waitForGlobalQueue();
  EXPECT_TRUE(ran.load());
  EXPECT_FALSE(ranOnMain.load());
}

// Each item runs once, after the ones queued before it from the same
// thread, and sees what its caller wrote before queuing it.
TEST(GlobalQueueTest, EveryItemRunsOnceInItsQueuersOrderWithWhatItWasGiven) {
  constexpr int itemsPerThread = 200;
  constexpr int threads = 4;
  std::mutex seenMutex;
  std::vector<std::vector<int>> seen(threads);
  std::vector<std::thread> queuers;
  for (int t = 0; t < threads; ++t) {
    queuers.emplace_back([&, t] {
      for (int i = 0; i < itemsPerThread; ++i) {
        // Each item carries its own heap copy of i, so a lost or swapped item shows up as a wrong
        // value.
        auto given = std::make_shared<int>(i);
        runOnGlobalQueue([&, t, given] {
          std::lock_guard lock(seenMutex);
          seen[t].push_back(*given);
        });
      }
    });
  }
  // All queuers are joined first, so the empty sync item lands behind all 800 items (4 threads ×
  // 200).
  for (std::thread& queuer : queuers) queuer.join();
  waitForGlobalQueue();

  for (int t = 0; t < threads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<size_t>(itemsPerThread)) << t;
    // Only per-thread order is checked, since items of different threads may interleave.
    for (int i = 0; i < itemsPerThread; ++i) EXPECT_EQ(seen[t][i], i) << t;
  }
}

}  // namespace
}  // namespace orvanta
