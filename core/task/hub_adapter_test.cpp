/*
 * Tests the hub adapter against a real Manager, checking task states after each hook call and the
 * log lines captured meanwhile. A fixture helper walks a new task through the manager's own
 * transitions to reach the state a test wants.
 */
#include "task/hub_adapter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "task/manager.hpp"
#include "task/testing/testsupport.hpp"
#include "types/format.hpp"

namespace task {
namespace {

using ::testing::ElementsAre;
using testing_support::LogCapture;

class HubAdapterTest : public ::testing::Test {
 protected:
  // Each step runs only while the target has not been reached. Starting, for example, calls
  // MarkReady and then MarkStarting, while any state past Running goes on through MarkCompleted.
  // Every Mark call must return an empty Status.
  std::string TaskIn(TaskState state, const std::string& instance = "owner") {
    const std::string id = manager->CreateTask({"wrenfold", instance, "kind", "parts", std::nullopt})->TaskID;
    if (state == TaskState::Created) return id;
    EXPECT_FALSE(manager->MarkReady(id, "task-store://" + id));
    if (state == TaskState::Ready) return id;
    EXPECT_FALSE(manager->MarkStarting(id));
    if (state == TaskState::Starting) return id;
    EXPECT_FALSE(manager->MarkRunning(id, "working", 0.5));
    if (state == TaskState::Running) return id;
    // Completing with an empty result reference passes because no reference was set earlier.
    EXPECT_FALSE(manager->MarkCompleted(id, ""));
    return id;
  }

  TaskState StateOf(const std::string& id) const { return manager->GetTask(id)->State; }

  LogCapture log;
  std::shared_ptr<Manager> manager = NewManager();
  const types::SessionIdentity owner{"wrenfold", "owner"};
};

TEST_F(HubAdapterTest, HooksApplyEventsOfTheOwnerAndFailItsTasksWhenItsSessionCloses) {
  const types::HubHooks hooks = HubHooksFor(manager);
  const std::string moved = TaskIn(TaskState::Starting);
  const std::string frame =
      types::Sprintf(R"({"id":"e","type":"event.task_progress","payload":{"taskId":"%s","phase":"p","progress":0.75}})",
                     moved);
  hooks.onTaskEvent(owner, "event.task_progress", frame);
  EXPECT_EQ(StateOf(moved), TaskState::Running);
  EXPECT_EQ(manager->GetTask(moved)->Progress, 0.75);
  // A frame of another type is not a task event, whatever it holds.
  hooks.onTaskEvent(owner, "response.x", types::Sprintf(R"({"type":"event.task_cancelled","payload":{"taskId":"%s"}})", moved));
  EXPECT_EQ(StateOf(moved), TaskState::Running);
  EXPECT_TRUE(log.Messages().empty());

  const std::string ready = TaskIn(TaskState::Ready);
  const std::string starting = TaskIn(TaskState::Starting);
  const std::string completed = TaskIn(TaskState::Completed);
  const std::string othersRunning = TaskIn(TaskState::Running, "other");
  // Only the Starting and Running tasks whose owner matches both client name and instance fail.
  // The Ready and Completed tasks and the other instance's Running task stay as they are.
  hooks.onSessionClosed(owner);
  EXPECT_EQ(StateOf(moved), TaskState::Failed);
  EXPECT_EQ(StateOf(starting), TaskState::Failed);
  EXPECT_EQ(manager->GetTask(moved)->ErrorCode, "SESSION_DISCONNECTED");
  // The phase that the progress event set survives, since the disconnect does not touch Phase.
  EXPECT_EQ(manager->GetTask(moved)->Phase, "p");
  EXPECT_EQ(StateOf(ready), TaskState::Ready);
  EXPECT_EQ(StateOf(completed), TaskState::Completed);
  EXPECT_EQ(StateOf(othersRunning), TaskState::Running);
  EXPECT_TRUE(log.Messages().empty());
}

TEST_F(HubAdapterTest, EventFromAnotherSessionIsLoggedAndChangesNothing) {
  const std::string id = TaskIn(TaskState::Starting);
  ApplyTaskEvent(*manager, {"wrenfold", "stranger"}, "event.task_completed",
                 types::Sprintf(R"({"id":"e","type":"event.task_completed","payload":{"taskId":"%s"}})", id));
  EXPECT_EQ(StateOf(id), TaskState::Starting);
  // The logged error is EnsureOwner's own message, passed through by the owner-check format line.
  EXPECT_THAT(log.Messages(),
              ElementsAre(types::Sprintf("[WS] task completed owner check failed: taskId=%s client=wrenfold "
                                         "instance=stranger err=unauthorized: owner mismatch for task %s",
                                         id, id)));
}

}  // namespace
}  // namespace task
