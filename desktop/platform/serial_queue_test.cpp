/*
 * Checks that SerialQueue never runs two items at once and keeps each producer's order. It also
 * checks that sync returns only after its own work and all earlier work has run, and that a nested
 * sync runs in place on the worker.
 */
#include "platform/serial_queue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace orvanta {
namespace {

TEST(SerialQueueTest, RunsWorkOneAtATimeInQueueOrderPerProducer) {
  std::vector<std::pair<int, int>> seen;  // (producer, sequence), touched only on the queue
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  {
    SerialQueue queue("com.tarnlinkmac.test");
    std::vector<std::thread> producers;
    for (int producer = 0; producer < 4; ++producer) {
      producers.emplace_back([&, producer] {
        for (int sequence = 0; sequence < 500; ++sequence) {
          queue.async([&, producer, sequence] {
            // running counts items in progress, so a second item entering while one runs sets
            // overlapped.
            if (running.fetch_add(1) != 0) overlapped = true;
            seen.emplace_back(producer, sequence);
            running.fetch_sub(1);
          });
        }
      });
    }
    // The queue's destructor below runs whatever the producers queued that the worker has not
    // reached yet.
    for (auto& producer : producers) producer.join();
  }  // the destructor runs what is still queued

  EXPECT_FALSE(overlapped);
  // 4 producers times 500 items each gives 2000 entries.
  ASSERT_EQ(seen.size(), 2000u);
  std::vector<int> next(4, 0);
  // Items from different producers may interleave, but each producer's sequence must come out as
  // 0, 1, 2 and so on up to 499.
  for (const auto& [producer, sequence] : seen) {
    EXPECT_EQ(sequence, next[producer]) << "producer " << producer;
    next[producer] = sequence + 1;
  }
}

TEST(SerialQueueTest, SyncReturnsAfterTheWorkAndEarlierWorkRan) {
  SerialQueue queue("com.tarnlinkmac.test");
  std::vector<int> order;
  queue.async([&] { order.push_back(1); });
  queue.async([&] { order.push_back(2); });
  // The sync item is queued behind the two async items, so it can only append 3 after 1 and 2.
  queue.sync([&] { order.push_back(3); });
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueueTest, SyncFromTheQueuesOwnThreadRunsInPlace) {
  SerialQueue queue("com.tarnlinkmac.test");
  bool innerRan = false;
  bool onQueue = false;
  queue.sync([&] {
    // This inner sync runs on the worker. If it were queued, it would wait on its own thread
    // forever.
    queue.sync([&] {
      innerRan = true;
      onQueue = queue.isCurrent();
    });
  });
  EXPECT_TRUE(innerRan);
  EXPECT_TRUE(onQueue);
  // The main thread is not the worker, so isCurrent() is false here.
  EXPECT_FALSE(queue.isCurrent());
}

}  // namespace
}  // namespace orvanta
