#include "task/tasklocks.hpp"

#include <gtest/gtest.h>

#include <future>
#include <optional>

namespace task {
namespace {

TEST(TaskLocksTest, OneTaskHeldExclusivelyHoldsUpNoOtherTask) {
  TaskLocks locks;
  std::optional<TaskLocks::Exclusive> held;
  held.emplace(locks, "task_a");
  // Other tasks are taken and released from another thread while task_a is held.
  auto others = std::async(std::launch::async, [&] {
    { const auto b = locks.LockExclusive("task_b"); }
    const auto c = locks.LockShared("task_c");
    const auto c2 = locks.LockShared("task_c");
    return locks.Size();
  });
  EXPECT_EQ(others.get(), 2u);
  // A second holder of task_a gets it once the first lets go.
  auto waiter = std::async(std::launch::async, [&] { const auto a = locks.LockShared("task_a"); });
  held.reset();
  waiter.get();
  // Locks nobody holds are forgotten.
  EXPECT_EQ(locks.Size(), 0u);
}

}  // namespace
}  // namespace task
