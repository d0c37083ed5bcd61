/*
 * Turns task-event frames from hub sessions into task manager transitions. ApplyTaskEvent picks
 * the event type and its three log lines. ApplyEvent then decodes the frame, checks that the
 * sender owns the task and makes one manager call; a failure at any of these steps logs one line
 * and stops. HubHooksFor binds both entry points to a manager that the hooks keep alive.
 */
#include "task/hub_adapter.hpp"

#include <utility>

#include "platform/log.hpp"
#include "task/manager.hpp"
#include "types/message.hpp"

namespace task {
namespace {

// The three log formats for one event type, in the order ApplyEvent uses them: decode failure,
// owner check failure, refused change.
struct TaskEventLines {
  std::string_view unreadable;
  std::string_view ownerCheckFailed;
  std::string_view rejected;
};

// `apply` gets the decoded payload and returns a Status that holds an error only when the manager
// refused the change; an empty one logs nothing.
template <class Event, class Apply>
void ApplyEvent(Manager& manager, const std::string& frame, const types::SessionIdentity& from,
                const TaskEventLines& lines, Apply apply) {
  types::Result<types::Message<Event>> message = types::DecodeMessage<Event>(frame);
  if (!message) {
    // Text taken from the frame or the error goes through CutForLog before it is logged.
    platform::Logf(lines.unreadable, types::CutForLog(message.error().Message()));
    return;
  }
  const Event& event = message->Payload;
  // EnsureOwner serves only as a pass or fail check here; the task copy it returns is dropped.
  if (types::Result<Task> owner = manager.EnsureOwner(event.TaskID, from.clientName, from.instanceID); !owner) {
    platform::Logf(lines.ownerCheckFailed, types::CutForLog(event.TaskID), types::CutForLog(from.clientName),
                   types::CutForLog(from.instanceID), types::CutForLog(owner.error().Message()));
    return;
  }
  if (types::Status failure = apply(manager, event)) {
    platform::Logf(lines.rejected, types::CutForLog(event.TaskID), types::CutForLog(failure->Message()));
  }
}

}  // namespace

void ApplyTaskEvent(Manager& manager, const types::SessionIdentity& from, std::string_view type,
                    const std::string& frame) {
  // A type matching none of the four names is ignored without a log line, even when the frame's
  // own type field names a task event.
  if (type == types::TypeTaskProgress) {
    ApplyEvent<types::TaskProgressEvent>(
        manager, frame, from,
        {"[WS] invalid task progress event: %v",
         "[WS] task progress owner check failed: taskId=%s client=%s instance=%s err=%v",
         "[WS] task progress rejected: taskId=%s state update failed: %v"},
        [](Manager& m, const types::TaskProgressEvent& e) { return m.MarkRunning(e.TaskID, e.Phase, e.Progress); });
  } else if (type == types::TypeTaskCompleted) {
    ApplyEvent<types::TaskCompletedEvent>(
        manager, frame, from,
        {"[WS] invalid task completed event: %v",
         "[WS] task completed owner check failed: taskId=%s client=%s instance=%s err=%v",
         "[WS] task completed event rejected: taskId=%s err=%v"},
        [](Manager& m, const types::TaskCompletedEvent& e) { return m.MarkCompleted(e.TaskID, e.ResultRef); });
  } else if (type == types::TypeTaskFailed) {
    ApplyEvent<types::TaskFailedEvent>(
        manager, frame, from,
        {"[WS] invalid task failed event: %v",
         "[WS] task failed owner check failed: taskId=%s client=%s instance=%s err=%v",
         "[WS] task failed event rejected: taskId=%s err=%v"},
        [](Manager& m, const types::TaskFailedEvent& e) {
          return m.MarkFailed(e.TaskID, e.Phase, e.ErrorCode, e.ErrorMessage);
        });
  } else if (type == types::TypeTaskCancelled) {
    ApplyEvent<types::TaskCancelledEvent>(
        manager, frame, from,
        {"[WS] invalid task cancelled event: %v",
         "[WS] task cancelled owner check failed: taskId=%s client=%s instance=%s err=%v",
         "[WS] task cancelled event rejected: taskId=%s err=%v"},
        [](Manager& m, const types::TaskCancelledEvent& e) { return m.MarkCancelled(e.TaskID, e.Phase); });
  }
}

void ApplySessionClosed(Manager& manager, const types::SessionIdentity& session) {
  manager.HandleSessionDisconnect(session.clientName, session.instanceID);
}

// Each hook captures its own copy of the shared pointer, so the manager lives as long as either
// hook does.
types::HubHooks HubHooksFor(std::shared_ptr<Manager> manager) {
  return types::HubHooks{
      .onTaskEvent =
          [manager](const types::SessionIdentity& from, std::string_view type, const std::string& frame) {
            ApplyTaskEvent(*manager, from, type, frame);
          },
      .onSessionClosed = [manager](const types::SessionIdentity& session) {
        ApplySessionClosed(*manager, session);
      },
  };
}

}  // namespace task
