/*
 * Tests the task manager's behaviour through its public calls: creation and ids, lookup and owner
 * checks, every state transition from every state, input-part bookkeeping, result references,
 * session loss, parameter copies and concurrent use. Helpers build a task with the default owner
 * and push it into a wanted state along the normal path, so each test starts from a known record.
 * One table lists every transition with the states it accepts, the state it leads to and its exact
 * refusal text, and a single loop checks that table against all eight states. Results are read
 * back through GetTask copies and compared whole, using the defaulted equality of Task.
 */
#include "task/manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "task/testing/testsupport.hpp"
#include "types/json.hpp"

namespace task {
namespace {

// Every TaskState once, in declaration order; the state-table, session-loss and other loops
// iterate over it to start from each state.
constexpr TaskState kAllStates[] = {TaskState::Created,   TaskState::ReceivingInput,
                                    TaskState::Ready,     TaskState::Starting,
                                    TaskState::Running,   TaskState::Completed,
                                    TaskState::Failed,    TaskState::Cancelled};

// The default owner "wrenfold"/"inst-1" is the pair the owner and params tests pass to
// EnsureOwner; kind and mode are arbitrary and no params are given.
CreateTaskRequest Request(std::string client = "wrenfold", std::string instance = "inst-1") {
  return CreateTaskRequest{std::move(client), std::move(instance), "summarize", "parts", std::nullopt};
}

// A failed creation is a non-fatal expectation; the empty id returned lets the test go on, and
// later calls on it fail as "not found" instead of crashing.
std::string Create(Manager& manager, CreateTaskRequest request = Request()) {
  types::Result<Task> created = manager.CreateTask(std::move(request));
  EXPECT_TRUE(created.ok());
  return created.ok() ? created->TaskID : std::string();
}

// A Status holds a value only when it carries an error. gtest streams the message only when the
// expectation fails, so the dereference runs only when an error is present.
void ExpectOk(const types::Status& status) {
  EXPECT_FALSE(status.has_value()) << status->Message();
}

// Moves a task along the usual road (or to a final state off it) into `state`.
void DriveTo(Manager& manager, const std::string& id, TaskState state) {
  // Failed and cancelled are reached straight from created, since both accept any open state; the
  // other states follow created, receiving_input, ready, starting, running, completed, returning
  // as soon as the target is reached.
  if (state == TaskState::Created) return;
  if (state == TaskState::Failed) return ExpectOk(manager.MarkFailed(id, "", "E", "failed"));
  if (state == TaskState::Cancelled) return ExpectOk(manager.MarkCancelled(id, ""));
  ExpectOk(manager.MarkReceivingInput(id));
  if (state == TaskState::ReceivingInput) return;
  ExpectOk(manager.MarkReady(id, "task-store://" + id));
  if (state == TaskState::Ready) return;
  ExpectOk(manager.MarkStarting(id));
  if (state == TaskState::Starting) return;
  // The phase "working" set here is what the failure and cancellation test expects to survive an
  // empty phase.
  ExpectOk(manager.MarkRunning(id, "working", 0.5));
  if (state == TaskState::Running) return;
  // An empty reference is accepted because no result reference was stored, as the
  // completion-reference test shows for the empty/empty case.
  ExpectOk(manager.MarkCompleted(id, ""));
}

std::string CreateIn(Manager& manager, TaskState state, CreateTaskRequest request = Request()) {
  const std::string id = Create(manager, std::move(request));
  DriveTo(manager, id, state);
  return id;
}

// On a lookup failure a default Task is returned, so comparisons fail visibly rather than reading
// an empty Result.
Task Get(const Manager& manager, const std::string& id) {
  types::Result<Task> task = manager.GetTask(id);
  EXPECT_TRUE(task.ok()) << task.error().Message();
  return task.ok() ? *task : Task{};
}

TEST(TaskStateText, NamesEveryStateAndMarksTheFinalOnes) {
  struct Case {
    TaskState state;
    std::string_view text;
    bool final;
  };
  const Case cases[] = {
      {TaskState::Created, "created", false},         {TaskState::ReceivingInput, "receiving_input", false},
      {TaskState::Ready, "ready", false},             {TaskState::Starting, "starting", false},
      {TaskState::Running, "running", false},         {TaskState::Completed, "completed", true},
      {TaskState::Failed, "failed", true},            {TaskState::Cancelled, "cancelled", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToString(c.state), c.text);
    EXPECT_EQ(IsFinal(c.state), c.final) << c.text;
  }
}

TEST(ManagerCreate, StoresANewCreatedTaskOwnedByItsCaller) {
  Manager manager;
  types::Result<Task> created =
      manager.CreateTask({"cobaltfin", "inst-7", "translate", "inline", std::nullopt});
  ASSERT_TRUE(created.ok());

  const Task& task = *created;
  // The id must be "task_" plus a lower-case version-4 UUID: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      task.TaskID,
      std::regex("task_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << task.TaskID;
  EXPECT_EQ(task.TaskKind, "translate");
  EXPECT_EQ(task.ClientName, "cobaltfin");
  EXPECT_EQ(task.InstanceID, "inst-7");
  EXPECT_EQ(task.OwnerClientName, "cobaltfin");
  EXPECT_EQ(task.OwnerInstanceID, "inst-7");
  EXPECT_EQ(task.InputMode, "inline");
  EXPECT_EQ(task.State, TaskState::Created);
  // Creation takes one instant for both stamps, so they compare equal.
  EXPECT_EQ(task.CreatedAt, task.UpdatedAt);
  EXPECT_EQ(task.Phase, "");
  EXPECT_EQ(task.Progress, 0);
  EXPECT_EQ(task.InputRef, "");
  EXPECT_EQ(task.ResultRef, "");
  EXPECT_FALSE(task.StartedAt || task.CompletedAt || task.FailedAt || task.CancelledAt);
  // The stored record must equal the returned one field by field, timestamps included.
  EXPECT_EQ(Get(manager, task.TaskID), task);
}

TEST(ManagerCreate, GivesEveryTaskItsOwnID) {
  Manager manager;
  std::set<std::string> ids;
  // The set drops duplicates, so a size of 200 means no id repeated over 200 creations.
  for (int i = 0; i < 200; ++i) ids.insert(Create(manager));
  EXPECT_EQ(ids.size(), 200u);
}

TEST(ManagerCreate, AcceptsEmptyFieldsAndThenTheEmptyOwner) {
  Manager manager;
  // An all-empty request is stored as is; the owner fields copy the empty names, so the empty pair
  // is the owner.
  const std::string id = Create(manager, CreateTaskRequest{});
  types::Result<Task> owned = manager.EnsureOwner(id, "", "");
  ASSERT_TRUE(owned.ok()) << owned.error().Message();
  EXPECT_EQ(owned->TaskID, id);
}

TEST(ManagerLookup, UnknownIDIsRefusedByEveryOperation) {
  Manager manager;
  // With one task present, the refusal below is about the id itself and not about an empty table.
  Create(manager);  // the table is not empty
  const std::string expected = "task task_missing not found";
  const std::string id = "task_missing";

  EXPECT_EQ(testing_support::ErrorText(manager.GetTask(id)), expected);
  EXPECT_EQ(testing_support::ErrorText(manager.EnsureOwner(id, "wrenfold", "inst-1")), expected);
  // Each argument besides the id is otherwise valid, so the only possible refusal is the lookup;
  // every call must give the same "not found" text.
  const std::vector<std::function<types::Status()>> operations = {
      [&] { return manager.MarkReceivingInput(id); },
      [&] { return manager.FinishInputPart(id, true); },
      [&] { return manager.MarkReady(id, "task-store://x"); },
      [&] { return manager.MarkStarting(id); },
      [&] { return manager.MarkRunning(id, "p", 1); },
      [&] { return manager.SetResultRef(id, "task-result://x/result.bin"); },
      [&] { return manager.MarkCompleted(id, ""); },
      [&] { return manager.MarkFailed(id, "p", "E", "m"); },
      [&] { return manager.MarkCancelled(id, "p"); },
  };
  for (std::size_t i = 0; i < operations.size(); ++i) {
    EXPECT_EQ(testing_support::ErrorText(operations[i]()), expected) << "operation " << i;
  }
}

TEST(ManagerOwner, RequiresExactlyTheOwningClientAndInstance) {
  struct Case {
    std::string client;
    std::string instance;
    bool owner;
  };
  // Matching is exact and per field: case differences, a different instance or client, swapped
  // values and the empty pair all fail.
  const Case cases[] = {
      {"wrenfold", "inst-1", true},
      {"Wrenfold", "inst-1", false},
      {"wrenfold", "INST-1", false},
      {"wrenfold", "inst-2", false},
      {"cobaltfin", "inst-1", false},
      {"inst-1", "wrenfold", false},
      {"", "", false},
  };
  Manager manager;
  const std::string id = Create(manager, Request("wrenfold", "inst-1"));
  for (const Case& c : cases) {
    types::Result<Task> result = manager.EnsureOwner(id, c.client, c.instance);
    EXPECT_EQ(result.ok(), c.owner) << c.client << "/" << c.instance;
    if (!result.ok()) {
      // Every refusal carries the same owner-mismatch text naming the task.
      EXPECT_EQ(result.error().Message(), "unauthorized: owner mismatch for task " + id);
    }
  }
}

// One row per transition: which states it accepts, where it leads and how it
// refuses the others.
struct Transition {
  const char* name;
  // Applies the transition with fixed, otherwise valid arguments, so the outcome depends only on
  // the current state.
  std::function<types::Status(Manager&, const std::string&)> apply;
  // The from-states the transition must accept; any other state must be refused.
  std::vector<TaskState> accepted;
  TaskState target;
  // Builds the exact refusal text expected for a given refused from-state.
  std::function<std::string(TaskState)> refusal;
};

// For Created and Starting this yields "invalid state transition: created -> starting".
std::string InvalidTransition(TaskState from, TaskState to) {
  return "invalid state transition: " + std::string(ToString(from)) + " -> " + std::string(ToString(to));
}

std::vector<Transition> Transitions() {
  using S = TaskState;
  // Fixes the target and returns a function of the from-state, so each row names only where it
  // leads.
  const auto to = [](S target) {
    return [target](S from) { return InvalidTransition(from, target); };
  };
  // Every non-final state; failure and cancellation are accepted from each of them.
  const std::vector<S> open = {S::Created, S::ReceivingInput, S::Ready, S::Starting, S::Running};
  // Receiving input is accepted again while receiving, for further parts, and ready is reachable
  // straight from created. SetResultRef leads to running and uses its own "cannot set resultRef"
  // text instead of the transition text.
  return {
      {"MarkReceivingInput", [](Manager& m, const std::string& id) { return m.MarkReceivingInput(id); },
       {S::Created, S::ReceivingInput}, S::ReceivingInput, to(S::ReceivingInput)},
      {"MarkReady", [](Manager& m, const std::string& id) { return m.MarkReady(id, "task-store://r"); },
       {S::Created, S::ReceivingInput}, S::Ready, to(S::Ready)},
      {"MarkStarting", [](Manager& m, const std::string& id) { return m.MarkStarting(id); },
       {S::Ready}, S::Starting, to(S::Starting)},
      {"MarkRunning", [](Manager& m, const std::string& id) { return m.MarkRunning(id, "step", 0.25); },
       {S::Starting, S::Running}, S::Running, to(S::Running)},
      {"SetResultRef",
       [](Manager& m, const std::string& id) { return m.SetResultRef(id, "task-result://r/result.bin"); },
       {S::Starting, S::Running}, S::Running,
       [](S from) { return "cannot set resultRef: invalid state " + std::string(ToString(from)); }},
      {"MarkCompleted", [](Manager& m, const std::string& id) { return m.MarkCompleted(id, "ref"); },
       {S::Starting, S::Running}, S::Completed, to(S::Completed)},
      {"MarkFailed", [](Manager& m, const std::string& id) { return m.MarkFailed(id, "p", "E", "m"); },
       open, S::Failed, to(S::Failed)},
      {"MarkCancelled", [](Manager& m, const std::string& id) { return m.MarkCancelled(id, "p"); },
       open, S::Cancelled, to(S::Cancelled)},
  };
}

// Eight transitions times eight states gives 64 cases, each on a fresh manager so no case sees
// another's task.
TEST(ManagerTransitions, FollowTheStateTableFromEveryState) {
  for (const Transition& transition : Transitions()) {
    for (TaskState from : kAllStates) {
      SCOPED_TRACE(std::string(transition.name) + " from " + std::string(ToString(from)));
      Manager manager;
      const std::string id = CreateIn(manager, from);
      const Task before = Get(manager, id);

      const types::Status status = transition.apply(manager, id);
      const Task after = Get(manager, id);
      const bool accepted = std::find(transition.accepted.begin(), transition.accepted.end(), from) !=
                            transition.accepted.end();
      if (accepted) {
        ExpectOk(status);
        EXPECT_EQ(after.State, transition.target);
        // Greater-or-equal because the clock need not advance between two quick calls.
        EXPECT_GE(after.UpdatedAt, before.UpdatedAt);
      } else {
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->Message(), transition.refusal(from));
        // Whole-record equality includes UpdatedAt, so a refusal must leave even the timestamp
        // untouched.
        EXPECT_EQ(after, before);  // a refused operation changes nothing
      }
    }
  }
}

// A task reads "receiving_input" only while it holds a part or one is still
// being written: when every part written so far failed, it is created again.
TEST(ManagerTransitions, ATaskWhoseOnlyPartsFailedIsCreatedAgain) {
  // Accept is MarkReceivingInput, Store and Fail end one accepted write with FinishInputPart(true
  // or false), and Cancel is MarkCancelled.
  enum Step { Accept, Store, Fail, Cancel };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    TaskState expected;
  };
  // Trace of {Accept, Accept, Fail, Fail}: after the first Fail one write is still underway, so
  // the task stays receiving_input; after the second none is underway and none was stored, so it
  // is created again. A stored part, before or after a failure, keeps receiving_input.
  const Case cases[] = {
      {"its only part failed", {Accept, Fail}, TaskState::Created},
      {"a part was stored before one failed", {Accept, Store, Accept, Fail}, TaskState::ReceivingInput},
      {"one part failed while another is being written", {Accept, Accept, Fail}, TaskState::ReceivingInput},
      {"both parts being written failed", {Accept, Accept, Fail, Fail}, TaskState::Created},
      {"the other part was stored after one failed", {Accept, Accept, Fail, Store}, TaskState::ReceivingInput},
      {"a part failed, then the next one was stored", {Accept, Fail, Accept, Store}, TaskState::ReceivingInput},
      {"the task was cancelled while its part was written", {Accept, Cancel, Fail}, TaskState::Cancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manager manager;
    const std::string id = Create(manager);
    for (const Step step : c.steps) {
      switch (step) {
        case Accept: ExpectOk(manager.MarkReceivingInput(id)); break;
        case Store: ExpectOk(manager.FinishInputPart(id, true)); break;
        case Fail: ExpectOk(manager.FinishInputPart(id, false)); break;
        case Cancel: ExpectOk(manager.MarkCancelled(id, "")); break;
      }
    }
    EXPECT_EQ(manager.GetTask(id)->State, c.expected);
  }
}

// Each transition, from each final state, must return an error, and the state must stay as it was.
TEST(ManagerTransitions, FinalStatesNeverChange) {
  for (TaskState finalState : {TaskState::Completed, TaskState::Failed, TaskState::Cancelled}) {
    Manager manager;
    const std::string id = CreateIn(manager, finalState);
    for (const Transition& transition : Transitions()) {
      EXPECT_TRUE(transition.apply(manager, id).has_value()) << transition.name;
    }
    EXPECT_EQ(Get(manager, id).State, finalState);
  }
}

TEST(ManagerTransitions, MarkReadyRecordsTheInputReference) {
  Manager manager;
  const std::string id = Create(manager);
  ExpectOk(manager.MarkReady(id, "task-store://" + id));  // straight from created
  const Task task = Get(manager, id);
  EXPECT_EQ(task.State, TaskState::Ready);
  EXPECT_EQ(task.InputRef, "task-store://" + id);
}

// A later MarkRunning replaces progress even with a lower value, keeps the phase when given an
// empty one, and stamps StartedAt only the first time, at the same instant as UpdatedAt.
TEST(ManagerTransitions, MarkRunningReplacesProgressAndKeepsPhaseWhenNoneIsGiven) {
  Manager manager;
  const std::string id = CreateIn(manager, TaskState::Starting);
  ExpectOk(manager.MarkRunning(id, "download", 0.8));
  const Task first = Get(manager, id);
  ASSERT_TRUE(first.StartedAt.has_value());
  EXPECT_EQ(*first.StartedAt, first.UpdatedAt);

  ExpectOk(manager.MarkRunning(id, "", 0.3));
  const Task second = Get(manager, id);
  EXPECT_EQ(second.State, TaskState::Running);
  EXPECT_EQ(second.Phase, "download");
  EXPECT_EQ(second.Progress, 0.3);
  EXPECT_EQ(second.StartedAt, first.StartedAt);

  // Negative progress is stored unchanged.
  ExpectOk(manager.MarkRunning(id, "upload", -7));  // no range check
  EXPECT_EQ(Get(manager, id).Phase, "upload");
  EXPECT_EQ(Get(manager, id).Progress, -7);
}

// The first SetResultRef moves a starting task to running and stamps StartedAt; the second, on a
// running task, only replaces the reference and keeps StartedAt.
TEST(ManagerTransitions, SetResultRefStartsAStartingTaskOnce) {
  Manager manager;
  const std::string id = CreateIn(manager, TaskState::Starting);
  ExpectOk(manager.SetResultRef(id, "task-result://a/result.bin"));
  const Task first = Get(manager, id);
  EXPECT_EQ(first.State, TaskState::Running);
  EXPECT_EQ(first.ResultRef, "task-result://a/result.bin");
  ASSERT_TRUE(first.StartedAt.has_value());
  EXPECT_EQ(*first.StartedAt, first.UpdatedAt);

  ExpectOk(manager.SetResultRef(id, "task-result://a/result.json"));
  const Task second = Get(manager, id);
  EXPECT_EQ(second.ResultRef, "task-result://a/result.json");
  EXPECT_EQ(second.StartedAt, first.StartedAt);
}

// Completing a starting task stamps StartedAt and CompletedAt at one instant, equal to UpdatedAt,
// and sets the phase to "done".
TEST(ManagerTransitions, MarkCompletedOnAStartingTaskStartsAndCompletesAtOneInstant) {
  Manager manager;
  const std::string id = CreateIn(manager, TaskState::Starting);
  ExpectOk(manager.MarkCompleted(id, "task-result://x/result.json"));
  const Task task = Get(manager, id);
  EXPECT_EQ(task.State, TaskState::Completed);
  EXPECT_EQ(task.Phase, "done");
  ASSERT_TRUE(task.StartedAt && task.CompletedAt);
  EXPECT_EQ(*task.StartedAt, *task.CompletedAt);
  EXPECT_EQ(*task.CompletedAt, task.UpdatedAt);
}

// A completed task refuses completion with the ordinary transition text, target completed.
TEST(ManagerTransitions, SecondCompletionIsRefused) {
  Manager manager;
  const std::string id = CreateIn(manager, TaskState::Running);
  ExpectOk(manager.MarkCompleted(id, "r"));
  const types::Status again = manager.MarkCompleted(id, "r");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->Message(), "invalid state transition: completed -> completed");
}

TEST(ManagerTransitions, CompletionMustCarryTheStoredResultReference) {
  // Rows: once a reference is stored, completion must give exactly that one, or it is refused with
  // "resultRef mismatch: <stored> != <given>" and nothing changes; with none stored, any
  // reference, empty included, is accepted and becomes ResultRef.
  struct Case {
    std::string stored;  // set with SetResultRef when not empty
    std::string given;
    std::string error;   // empty: accepted
    std::string kept;    // ResultRef afterwards
  };
  const std::string json = "task-result://t/result.json";
  const std::string bin = "task-result://t/result.bin";
  const Case cases[] = {
      {json, "", "resultRef mismatch: " + json + " != ", json},
      {json, bin, "resultRef mismatch: " + json + " != " + bin, json},
      {json, json, "", json},
      {"", bin, "", bin},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("stored '" + c.stored + "' given '" + c.given + "'");
    Manager manager;
    const std::string id = CreateIn(manager, TaskState::Running);
    if (!c.stored.empty()) ExpectOk(manager.SetResultRef(id, c.stored));
    const Task before = Get(manager, id);

    const types::Status status = manager.MarkCompleted(id, c.given);
    const Task after = Get(manager, id);
    if (c.error.empty()) {
      ExpectOk(status);
      EXPECT_EQ(after.State, TaskState::Completed);
    } else {
      ASSERT_TRUE(status.has_value());
      EXPECT_EQ(status->Message(), c.error);
      EXPECT_EQ(after, before);
    }
    // Checked in both branches: a refusal keeps the stored reference, an acceptance keeps the
    // stored or the given one.
    EXPECT_EQ(after.ResultRef, c.kept);
  }
}

TEST(ManagerTransitions, FailureAndCancellationSetPhaseOnlyWhenGiven) {
  struct Case {
    const char* name;
    std::function<types::Status(Manager&, const std::string&, const std::string&)> apply;
    std::function<std::optional<Time>(const Task&)> stamp;
  };
  const Case cases[] = {
      {"MarkFailed",
       [](Manager& m, const std::string& id, const std::string& phase) {
         return m.MarkFailed(id, phase, "", "");
       },
       [](const Task& t) { return t.FailedAt; }},
      {"MarkCancelled",
       [](Manager& m, const std::string& id, const std::string& phase) {
         return m.MarkCancelled(id, phase);
       },
       [](const Task& t) { return t.CancelledAt; }},
  };
  for (const Case& c : cases) {
    // An empty phase must leave the running phase "working"; a non-empty one replaces it. Either
    // way the matching stamp equals UpdatedAt.
    for (const std::string phase : {"", "cancelled_by_user"}) {
      SCOPED_TRACE(std::string(c.name) + " phase '" + phase + "'");
      Manager manager;
      const std::string id = CreateIn(manager, TaskState::Running);  // phase "working"
      ExpectOk(c.apply(manager, id, phase));
      const Task task = Get(manager, id);
      EXPECT_EQ(task.Phase, phase.empty() ? "working" : phase);
      ASSERT_TRUE(c.stamp(task).has_value());
      EXPECT_EQ(*c.stamp(task), task.UpdatedAt);
    }
  }
}

// Empty code and message still replace the fields; the second task shows failure accepted from
// ready too.
TEST(ManagerTransitions, MarkFailedReplacesCodeAndMessageEvenWithEmptyOnes) {
  Manager manager;
  const std::string id = CreateIn(manager, TaskState::Starting);
  ExpectOk(manager.MarkFailed(id, "start", "", ""));
  Task task = Get(manager, id);
  EXPECT_EQ(task.State, TaskState::Failed);
  EXPECT_EQ(task.Phase, "start");
  EXPECT_EQ(task.ErrorCode, "");
  EXPECT_EQ(task.ErrorMessage, "");

  const std::string other = CreateIn(manager, TaskState::Ready);
  ExpectOk(manager.MarkFailed(other, "start", "PLUGIN_OFFLINE", "wrenfold extension is not connected"));
  task = Get(manager, other);
  EXPECT_EQ(task.ErrorCode, "PLUGIN_OFFLINE");
  EXPECT_EQ(task.ErrorMessage, "wrenfold extension is not connected");
}

TEST(ManagerSessionLoss, FailsOnlyStartingAndRunningTasksOfThatInstance) {
  Manager manager;
  std::map<TaskState, std::string> own;
  // One task per state for "wrenfold"/"a", plus three running tasks that differ only in instance,
  // in client, or in the client's case.
  for (TaskState state : kAllStates) own[state] = CreateIn(manager, state, Request("wrenfold", "a"));
  const std::string otherInstance = CreateIn(manager, TaskState::Running, Request("wrenfold", "b"));
  const std::string otherClient = CreateIn(manager, TaskState::Running, Request("cobaltfin", "a"));
  const std::string otherCase = CreateIn(manager, TaskState::Running, Request("Wrenfold", "a"));

  std::map<std::string, Task> before;
  std::vector<std::string> all = {otherInstance, otherClient, otherCase};
  for (const auto& [state, id] : own) all.push_back(id);
  for (const std::string& id : all) before[id] = Get(manager, id);

  manager.HandleSessionDisconnect("wrenfold", "a");

  for (const std::string& id : all) {
    const Task after = Get(manager, id);
    // Only the starting and running tasks of the exact pair may change; every other record must
    // compare equal to its copy taken before the disconnect.
    const bool hit = id == own[TaskState::Starting] || id == own[TaskState::Running];
    SCOPED_TRACE(std::string(ToString(before[id].State)) + " " + before[id].OwnerClientName + "/" +
                 before[id].OwnerInstanceID);
    if (!hit) {
      EXPECT_EQ(after, before[id]);
      continue;
    }
    EXPECT_EQ(after.State, TaskState::Failed);
    EXPECT_EQ(after.ErrorCode, "SESSION_DISCONNECTED");
    EXPECT_EQ(after.ErrorMessage, "Owner session disconnected unexpectedly");
    // The disconnect sets the failure code and message but keeps the phase the task had.
    EXPECT_EQ(after.Phase, before[id].Phase);
    ASSERT_TRUE(after.FailedAt.has_value());
    EXPECT_EQ(*after.FailedAt, after.UpdatedAt);
  }
}

TEST(ManagerParams, CopiesAreIndependentOfTheStoredTask) {
  Manager manager;
  CreateTaskRequest request = Request();
  // The values are raw JSON text; "nested" holds an object with an array, to test that nested
  // values are copied too.
  request.Params.emplace();
  (*request.Params)["nested"] = types::json::RawValue{R"({"a":[1,2]})"};
  (*request.Params)["n"] = types::json::RawValue{"1"};
  // Create takes the request by value, so `request` keeps the original params for the final
  // comparison.
  const std::string id = Create(manager, request);

  Task copy = Get(manager, id);
  ASSERT_TRUE(copy.Params.has_value());
  // Changes to the GetTask copy and, below, to the EnsureOwner copy must not reach the stored
  // task.
  copy.Params->erase("n");
  (*copy.Params)["nested"] = types::json::RawValue{"null"};
  (*copy.Params)["added"] = types::json::RawValue{"true"};

  types::Result<Task> owned = manager.EnsureOwner(id, "wrenfold", "inst-1");
  ASSERT_TRUE(owned.ok());
  owned->Params.reset();

  EXPECT_EQ(Get(manager, id).Params, request.Params);
}

TEST(ManagerParams, DeepCopyKeepsAbsenceAndEveryValue) {
  // Absent stays absent, a present empty map stays present and empty, and editing a copied value
  // leaves the original text.
  EXPECT_FALSE(deepCopyParams(std::nullopt).has_value());

  ParamMap empty = std::map<std::string, types::json::RawValue>{};
  ParamMap emptyCopy = deepCopyParams(empty);
  ASSERT_TRUE(emptyCopy.has_value());
  EXPECT_TRUE(emptyCopy->empty());

  ParamMap original = std::map<std::string, types::json::RawValue>{
      {"list", {"[1,{\"x\":2}]"}}, {"text", {"\"hi\""}}};
  ParamMap copy = deepCopyParams(original);
  EXPECT_EQ(copy, original);
  (*copy)["list"].text = "[]";
  EXPECT_EQ(original->at("list").text, "[1,{\"x\":2}]");
}

TEST(ManagerParams, NumbersSurviveByteForByte) {
  // The parameters as the task API decodes them from a create request.
  const std::string body =
      R"({"clientName":"wrenfold","params":{"tweetId": 1234567890123456789,"huge":1e400,)"
      R"("deep":{"id":98765432109876543210987},"ratio":0.1000000000000000055511151231257827}})";
  CreateTaskRequest request;
  types::json::Fields fields;
  fields.Text("clientName", request.ClientName).RawMap("params", request.Params);
  // Decode returns an error only on failure, so an empty result means the body was read.
  ASSERT_FALSE(types::json::Decode(body, fields).has_value());

  Manager manager;
  const std::string id = Create(manager, request);
  const Task task = Get(manager, id);
  ASSERT_TRUE(task.Params.has_value());
  EXPECT_EQ(task.Params->at("tweetId").text, "1234567890123456789");
  // The leading space before the tweetId value in the body is not part of the stored text.
  EXPECT_EQ(task.Params->at("huge").text, "1e400");

  types::json::Writer writer;
  writer.Map(*task.Params);
  // The writer emits the map's keys in std::map order, so the output is sorted by key with each
  // number written back byte for byte.
  EXPECT_EQ(writer.text(),
            R"({"deep":{"id":98765432109876543210987},"huge":1e400,)"
            R"("ratio":0.1000000000000000055511151231257827,"tweetId":1234567890123456789})");
}

// Eight threads each create and complete 50 tasks under their own instance, check ownership, then
// disconnect that instance. Completed is final, so the disconnect must leave every task completed.
TEST(ManagerConcurrency, ManyThreadsDriveTheirOwnTasksToCompletion) {
  constexpr int kThreads = 8;
  constexpr int kTasksPerThread = 50;
  Manager manager;
  std::vector<std::vector<std::string>> ids(kThreads);
  {
    // The jthreads join when this block ends, before the ids are read; each thread writes only its
    // own element of `ids`, which is never resized.
    std::vector<std::jthread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&manager, &mine = ids[t], t] {
        const std::string instance = "inst-" + std::to_string(t);
        for (int i = 0; i < kTasksPerThread; ++i) {
          const std::string id = CreateIn(manager, TaskState::Completed, Request("wrenfold", instance));
          EXPECT_TRUE(manager.EnsureOwner(id, "wrenfold", instance).ok());
          mine.push_back(id);
        }
        manager.HandleSessionDisconnect("wrenfold", instance);
      });
    }
  }
  std::set<std::string> distinct;
  for (const auto& mine : ids) {
    for (const std::string& id : mine) {
      distinct.insert(id);
      EXPECT_EQ(Get(manager, id).State, TaskState::Completed);
    }
  }
  // 8 times 50 gives 400 distinct ids, so concurrent creation repeated none.
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kTasksPerThread));
}

}  // namespace
}  // namespace task
