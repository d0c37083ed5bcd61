/*
 * Tests FileWork's life cycle: no threads before the first Post, Join waiting for posted work, and
 * work posted after Join being dropped whether or not the pool was ever made.
 */
#include "task/filework.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

namespace task {
namespace {

#ifdef __linux__
// Counts this process's threads as the entries under /proc/self/task, which Linux lists one per
// thread.
std::ptrdiff_t ThreadsOfThisProcess() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                       std::filesystem::directory_iterator());
}

TEST(FileWorkTest, StartsNoThreadUntilTheFirstWork) {
  const std::ptrdiff_t before = ThreadsOfThisProcess();
  FileWork files(3);
  EXPECT_EQ(ThreadsOfThisProcess(), before);

  std::atomic<bool> ran{false};
  files.Post([&] { ran = true; });
  files.Join();
  EXPECT_TRUE(ran);
}
#endif

TEST(FileWorkTest, JoinLetsPostedWorkFinish) {
  FileWork files(2);
  std::atomic<int> finished{0};
  for (int i = 0; i < 4; ++i) {
    files.Post([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++finished;
    });
  }
  files.Join();
  EXPECT_EQ(finished, 4);
}

TEST(FileWorkTest, WorkPostedAfterJoinNeverRuns) {
  // Both paths are covered: without an earlier Post the pool is never made, so Join has nothing to
  // join, and the later Post must still be dropped.
  for (const bool usedBefore : {false, true}) {
    FileWork files(1);
    if (usedBefore) files.Post([] {});
    files.Join();
    std::atomic<bool> ran{false};
    files.Post([&] { ran = true; });
    files.Join();
    EXPECT_FALSE(ran) << "used before join: " << usedBefore;
  }
}

}  // namespace
}  // namespace task
