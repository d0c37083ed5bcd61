#pragma once
// The hooks through which the hub hands on what it does not handle itself,
// task events and session losses, to whoever applies them (the task side),
// so that neither side's folder needs the other's.

#include <functional>
#include <string>
#include <string_view>

namespace types {

// The session a frame came from or that closed: its client name and instance
// id (both empty for a frame from a connection that has not said hello).
struct SessionIdentity {
  std::string clientName;
  std::string instanceID;
};

// What the hub hands on instead of handling itself; neither runs under the
// hub lock. onTaskEvent gets every frame of a task-event type
// ("event.task_progress", "event.task_completed", "event.task_failed",
// "event.task_cancelled") whole, on the connection's strand, before the
// connection's next frame is read. onSessionClosed runs once per closed
// session on its closing path, after its waiting requests were answered and
// before it leaves the session table.
struct HubHooks {
  std::function<void(const SessionIdentity& from, std::string_view type, const std::string& frame)> onTaskEvent;
  std::function<void(const SessionIdentity& session)> onSessionClosed;
};

}  // namespace types
