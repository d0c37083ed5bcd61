/*
 * Keeps every task in one map behind a shared mutex. Reads copy a task out under a shared lock.
 * Every change goes through update, which finds the task under an exclusive lock and runs one
 * transition with the current time. A transition that refuses returns an error Status before
 * touching the task. The input path counts part writes underway so that a failed first part can
 * fall back from receiving_input to created.
 */
#include "task/manager.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <utility>

#include "types/format.hpp"

namespace task {
namespace {

using States = std::initializer_list<TaskState>;

// States from which input may still be taken.
constexpr States kInputStates = {TaskState::Created, TaskState::ReceivingInput};
// States in which the owner works on the task.
constexpr States kActiveStates = {TaskState::Starting, TaskState::Running};
// Every state that is not final.
constexpr States kOpenStates = {TaskState::Created, TaskState::ReceivingInput, TaskState::Ready,
                                TaskState::Starting, TaskState::Running};

bool IsOneOf(TaskState state, States accepted) {
  return std::find(accepted.begin(), accepted.end(), state) != accepted.end();
}

types::Error NotFound(std::string_view taskID) {
  return types::Errorf("task %s not found", taskID);
}

// Refuses a move of `task` to `target` unless its state is one of `accepted`.
types::Status CheckTransition(const Task& task, States accepted, TaskState target) {
  // An empty Status means the move is allowed. The error names both states; for example, a Ready
  // task asked to run gives "invalid state transition: ready -> running".
  if (IsOneOf(task.State, accepted)) return std::nullopt;
  return types::Errorf("invalid state transition: %s -> %s", ToString(task.State), ToString(target));
}

void SetPhaseUnlessEmpty(Task& task, std::string_view phase) {
  if (!phase.empty()) task.Phase = phase;
}

// StartedAt keeps the first time work was seen and is never moved later.
void MarkStartedOnce(Task& task, Time now) {
  if (!task.StartedAt) task.StartedAt = now;
}

// A new task id: "task_" and a random UUID (version 4) from the system's
// random source, one generator per thread.
types::Result<std::string> NewTaskID() {
  // Constructing or drawing from the generator can throw; the catch turns that into an error
  // result, so CreateTask returns it instead of throwing.
  try {
    thread_local boost::uuids::random_generator generator;
    return "task_" + boost::uuids::to_string(generator());
  } catch (const std::exception& failure) {
    return types::Errorf("cannot generate task id: %s", failure.what());
  }
}

// The copy handed to callers outside the manager.
Task CopyOf(const Task& stored) {
  Task copy = stored;
  copy.Params = deepCopyParams(stored.Params);
  return copy;
}

}  // namespace

std::string_view ToString(TaskState state) {
  switch (state) {
    case TaskState::Created: return "created";
    case TaskState::ReceivingInput: return "receiving_input";
    case TaskState::Ready: return "ready";
    case TaskState::Starting: return "starting";
    case TaskState::Running: return "running";
    case TaskState::Completed: return "completed";
    case TaskState::Failed: return "failed";
    case TaskState::Cancelled: return "cancelled";
  }
  // Reached only for a value outside the enumerators, for example one cast from an integer.
  return "unknown";
}

bool IsFinal(TaskState state) { return !IsOneOf(state, kOpenStates); }

ParamMap deepCopyParams(const ParamMap& params) {
  // Each value is its own JSON text, so copying the map copies everything.
  if (!params) return std::nullopt;
  return std::map<std::string, types::json::RawValue>(*params);
}

std::shared_ptr<Manager> NewManager() { return std::make_shared<Manager>(); }

types::Result<Task> Manager::CreateTask(CreateTaskRequest request) {
  std::unique_lock lock(mu);
  // The id is made under the exclusive lock, and a failure here leaves the map unchanged.
  types::Result<std::string> taskID = NewTaskID();
  if (!taskID) return taskID.error();

  const Time now = Clock::now();
  Task task;
  task.TaskID = std::move(*taskID);
  task.TaskKind = std::move(request.TaskKind);
  // Client and instance are stored twice: once as the creator and once as the owner that
  // EnsureOwner and the disconnect handler compare against. This first pair is copied before the
  // request's strings are moved into the owner fields.
  task.ClientName = request.ClientName;
  task.InstanceID = request.InstanceID;
  task.OwnerClientName = std::move(request.ClientName);
  task.OwnerInstanceID = std::move(request.InstanceID);
  task.InputMode = std::move(request.InputMode);
  task.State = TaskState::Created;
  task.Params = std::move(request.Params);
  task.CreatedAt = now;
  task.UpdatedAt = now;
  std::string key = task.TaskID;
  // insert_or_assign would overwrite any task already stored under the same id rather than fail.
  return tasks.insert_or_assign(std::move(key), std::move(task)).first->second;
}

types::Result<Task> Manager::GetTask(std::string_view taskID) const {
  std::shared_lock lock(mu);
  const auto found = tasks.find(taskID);
  if (found == tasks.end()) return NotFound(taskID);
  return CopyOf(found->second);
}

types::Result<Task> Manager::EnsureOwner(std::string_view taskID, std::string_view clientName,
                                         std::string_view instanceID) const {
  std::shared_lock lock(mu);
  const auto found = tasks.find(taskID);
  if (found == tasks.end()) return NotFound(taskID);
  const Task& task = found->second;
  // Both the client name and the instance id must match, so the same client with another instance
  // is refused.
  if (task.OwnerClientName != clientName || task.OwnerInstanceID != instanceID) {
    return types::Errorf("unauthorized: owner mismatch for task %s", taskID);
  }
  return CopyOf(task);
}

template <class Change>
types::Status Manager::update(std::string_view taskID, Change change) {
  // Each change runs under the exclusive lock together with its lookup, so no other change comes
  // between reading and writing the state. A missing task gives NotFound, and the lambda never
  // runs.
  std::unique_lock lock(mu);
  const auto found = tasks.find(taskID);
  if (found == tasks.end()) return NotFound(taskID);
  return change(found->second, Clock::now());
}

types::Status Manager::MarkReceivingInput(std::string_view taskID) {
  return update(taskID, [](Task& task, Time now) -> types::Status {
    if (auto refused = CheckTransition(task, kInputStates, TaskState::ReceivingInput)) return refused;
    task.State = TaskState::ReceivingInput;
    // Each accepted call counts one more part write underway, which FinishInputPart takes back.
    ++task.PartWritesUnderway;
    task.UpdatedAt = now;
    return std::nullopt;
  });
}

types::Status Manager::FinishInputPart(std::string_view taskID, bool stored) {
  return update(taskID, [stored](Task& task, Time now) -> types::Status {
    if (task.PartWritesUnderway > 0) --task.PartWritesUnderway;
    task.PartStored = task.PartStored || stored;
    // Falls back to created only when no part has ever been stored and no write is still underway.
    // For example, a failed first part with nothing else pending goes from count 1 to 0 with
    // PartStored false, so the task returns to created. Once any part is stored, the task stays in
    // receiving_input.
    if (task.State == TaskState::ReceivingInput && !task.PartStored && task.PartWritesUnderway == 0) {
      task.State = TaskState::Created;
      task.UpdatedAt = now;
    }
    return std::nullopt;
  });
}

types::Status Manager::MarkReady(std::string_view taskID, std::string_view inputRef) {
  return update(taskID, [inputRef](Task& task, Time now) -> types::Status {
    if (auto refused = CheckTransition(task, kInputStates, TaskState::Ready)) return refused;
    task.State = TaskState::Ready;
    task.InputRef = inputRef;
    task.UpdatedAt = now;
    return std::nullopt;
  });
}

types::Status Manager::MarkStarting(std::string_view taskID) {
  return update(taskID, [](Task& task, Time now) -> types::Status {
    if (auto refused = CheckTransition(task, {TaskState::Ready}, TaskState::Starting)) return refused;
    task.State = TaskState::Starting;
    task.UpdatedAt = now;
    return std::nullopt;
  });
}

types::Status Manager::MarkRunning(std::string_view taskID, std::string_view phase, double progress) {
  return update(taskID, [phase, progress](Task& task, Time now) -> types::Status {
    // Running is accepted too, so repeated progress events just update the phase and progress.
    if (auto refused = CheckTransition(task, kActiveStates, TaskState::Running)) return refused;
    task.State = TaskState::Running;
    SetPhaseUnlessEmpty(task, phase);
    task.Progress = progress;
    MarkStartedOnce(task, now);
    task.UpdatedAt = now;
    return std::nullopt;
  });
}

types::Status Manager::SetResultRef(std::string_view taskID, std::string_view resultRef) {
  return update(taskID, [resultRef](Task& task, Time now) -> types::Status {
    // Setting a result reference also moves a starting task to running, recording StartedAt as
    // MarkRunning would.
    if (!IsOneOf(task.State, kActiveStates)) {
      return types::Errorf("cannot set resultRef: invalid state %s", ToString(task.State));
    }
    if (task.State == TaskState::Starting) MarkStartedOnce(task, now);
    task.State = TaskState::Running;
    task.ResultRef = resultRef;
    task.UpdatedAt = now;
    return std::nullopt;
  });
}

types::Status Manager::MarkCompleted(std::string_view taskID, std::string_view resultRef) {
  return update(taskID, [resultRef](Task& task, Time now) -> types::Status {
    if (auto refused = CheckTransition(task, kActiveStates, TaskState::Completed)) return refused;
    // A reference set earlier by SetResultRef must match the one the completion names. An empty
    // stored reference accepts whatever comes, including an empty one.
    if (!task.ResultRef.empty() && task.ResultRef != resultRef) {
      return types::Errorf("resultRef mismatch: %s != %s", task.ResultRef, resultRef);
    }
    task.ResultRef = resultRef;
    task.State = TaskState::Completed;
    // The phase is forced to "done" whatever the task's last phase was.
    task.Phase = "done";
    MarkStartedOnce(task, now);
    task.CompletedAt = now;
    task.UpdatedAt = now;
    return std::nullopt;
  });
}

types::Status Manager::MarkFailed(std::string_view taskID, std::string_view phase,
                                  std::string_view errorCode, std::string_view errorMessage) {
  // The lambda captures by reference, and update runs it before returning, while the arguments
  // still exist. Any open state may fail, including created and ready.
  return update(taskID, [&](Task& task, Time now) -> types::Status {
    if (auto refused = CheckTransition(task, kOpenStates, TaskState::Failed)) return refused;
    task.State = TaskState::Failed;
    SetPhaseUnlessEmpty(task, phase);
    task.ErrorCode = errorCode;
    task.ErrorMessage = errorMessage;
    task.FailedAt = now;
    task.UpdatedAt = now;
    return std::nullopt;
  });
}

types::Status Manager::MarkCancelled(std::string_view taskID, std::string_view phase) {
  return update(taskID, [phase](Task& task, Time now) -> types::Status {
    // As with failing, cancelling is allowed from any open state and refused once the task is
    // final.
    if (auto refused = CheckTransition(task, kOpenStates, TaskState::Cancelled)) return refused;
    task.State = TaskState::Cancelled;
    SetPhaseUnlessEmpty(task, phase);
    task.CancelledAt = now;
    task.UpdatedAt = now;
    return std::nullopt;
  });
}

// Unlike the Mark methods, this walks the whole map under one exclusive lock, so all of the
// instance's tasks change together.
void Manager::HandleSessionDisconnect(std::string_view clientName, std::string_view instanceID) {
  std::unique_lock lock(mu);
  const Time now = Clock::now();
  for (auto& [taskID, task] : tasks) {
    if (task.OwnerClientName != clientName || task.OwnerInstanceID != instanceID) continue;
    // Only starting and running tasks fail. Tasks still taking input or ready are left as they
    // are, and the phase is kept.
    if (!IsOneOf(task.State, kActiveStates)) continue;
    task.State = TaskState::Failed;
    task.ErrorCode = "SESSION_DISCONNECTED";
    task.ErrorMessage = "Owner session disconnected unexpectedly";
    task.FailedAt = now;
    task.UpdatedAt = now;
  }
}

}  // namespace task
