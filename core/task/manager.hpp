#pragma once
// The task manager: the in-memory table of tasks and their state machine.
//
// Every operation takes the task id first, looks the task up under the
// manager's lock and either applies one transition or returns an error whose
// text is one of the fixed messages below. Nothing is kept on disk and nothing
// is logged here; the cleaner purges old tasks.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "types/error.hpp"
#include "types/json.hpp"

namespace task {

using Clock = std::chrono::system_clock;
using Time = Clock::time_point;

enum class TaskState {
  Created,         // "created": no input accepted yet
  ReceivingInput,  // "receiving_input": at least one input part accepted
  Ready,           // "ready": input sealed, waiting to be started
  Starting,        // "starting": start requested, the command goes to the owner
  Running,         // "running": the owner reported progress or stored a result
  Completed,       // "completed" (final)
  Failed,          // "failed" (final)
  Cancelled,       // "cancelled" (final)
};

// The state's text: "created", "receiving_input", ... "cancelled".
std::string_view ToString(TaskState state);
// Completed, failed and cancelled tasks never change again.
bool IsFinal(TaskState state);

// The caller's parameters, absent or an object whose values are kept as the
// caller wrote them (numbers keep their exact digits).
using ParamMap = std::optional<std::map<std::string, types::json::RawValue>>;

// The task record.
struct Task {
  std::string TaskID;           // "task_" and a random UUID; the table key
  std::string TaskKind;         // job kind given at creation
  std::string ClientName;       // client name given at creation
  std::string InstanceID;       // instance id given at creation
  std::string OwnerClientName;  // = ClientName, never changed; every owner check reads it
  std::string OwnerInstanceID;  // = InstanceID, never changed
  std::string InputMode;        // named at creation, not interpreted
  TaskState State = TaskState::Created;
  std::string Phase;     // current stage; "done" on completion
  double Progress = 0;   // last progress reported, unchanged
  std::string InputRef;  // "task-store://<task id>" once ready
  std::string ResultRef; // "task-result://..." of a stored result or of the completion
  std::string ErrorCode;
  std::string ErrorMessage;
  ParamMap Params;
  Time CreatedAt;
  Time UpdatedAt;  // moment of the last change; the cleaner measures ages from it
  std::optional<Time> StartedAt;  // first moment running or completed
  std::optional<Time> CompletedAt;
  std::optional<Time> FailedAt;
  std::optional<Time> CancelledAt;
  // How the task's input parts fare, for FinishInputPart: writes accepted by
  // MarkReceivingInput that have not finished yet, and whether one stored
  // its part.
  int PartWritesUnderway = 0;
  bool PartStored = false;

  bool operator==(const Task&) const = default;
};

// The argument of Manager::CreateTask.
struct CreateTaskRequest {
  std::string ClientName;
  std::string InstanceID;
  std::string TaskKind;
  std::string InputMode;
  ParamMap Params;
};

// A copy of the parameters: absent stays absent, otherwise a new map with the
// same keys and values, so changing the copy never changes the stored task.
ParamMap deepCopyParams(const ParamMap& params);

class Cleaner;

class Manager {
 public:
  Manager() = default;
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  // Stores a new "created" task and returns it. Nothing is validated; the only
  // failure is a system random source that cannot give a new id.
  types::Result<Task> CreateTask(CreateTaskRequest request);

  // A copy of the task.
  types::Result<Task> GetTask(std::string_view taskID) const;
  // A copy of the task when the given client name and instance id are exactly
  // its owner's.
  types::Result<Task> EnsureOwner(std::string_view taskID, std::string_view clientName,
                                  std::string_view instanceID) const;

  // Accepts one more input part for writing; FinishInputPart says how the
  // write went.
  types::Status MarkReceivingInput(std::string_view taskID);
  // Ends a part write MarkReceivingInput accepted. When it failed and no
  // part of the task was ever stored nor is still being written, the task
  // holds no input and is created again.
  types::Status FinishInputPart(std::string_view taskID, bool stored);
  types::Status MarkReady(std::string_view taskID, std::string_view inputRef);
  types::Status MarkStarting(std::string_view taskID);
  types::Status MarkRunning(std::string_view taskID, std::string_view phase, double progress);
  types::Status SetResultRef(std::string_view taskID, std::string_view resultRef);
  types::Status MarkCompleted(std::string_view taskID, std::string_view resultRef);
  types::Status MarkFailed(std::string_view taskID, std::string_view phase,
                           std::string_view errorCode, std::string_view errorMessage);
  types::Status MarkCancelled(std::string_view taskID, std::string_view phase);

  // Fails the starting and running tasks owned by exactly this client name and
  // instance id; other tasks are left alone.
  void HandleSessionDisconnect(std::string_view clientName, std::string_view instanceID);

 private:
  // The cleaner walks and purges the table itself, under `mu`.
  friend class Cleaner;

  // Runs `change` on the task under the exclusive lock, with one instant
  // taken for the whole call; an unknown id is refused first.
  template <class Change>
  types::Status update(std::string_view taskID, Change change);

  mutable std::shared_mutex mu;
  std::map<std::string, Task, std::less<>> tasks;
};

// A manager with an empty table.
std::shared_ptr<Manager> NewManager();

}  // namespace task
