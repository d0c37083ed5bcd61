#pragma once
// The task side of the hub: applies the task events an extension instance
// sends over its session, and the loss of a session, to the task manager.
//
// Each event names a task; the sending session must be the task's owner (the
// same client name and instance id), else the event is logged and dropped.
// "event.task_progress" marks the task running with the event's phase and
// progress, "event.task_completed" completes it with the event's result
// reference, "event.task_failed" fails it with the event's phase, code and
// message, "event.task_cancelled" cancels it with the event's phase. The
// state an event names is not used. An unreadable event, a failed owner check
// and a refused transition each log one "[WS]" line.

#include <memory>
#include <string>
#include <string_view>

#include "types/hub_hooks.hpp"

namespace task {

class Manager;

// Applies one task-event frame of the given type from the session `from`.
void ApplyTaskEvent(Manager& manager, const types::SessionIdentity& from, std::string_view type,
                    const std::string& frame);

// Fails the starting and running tasks the closed session's instance owns.
void ApplySessionClosed(Manager& manager, const types::SessionIdentity& session);

// The hub's hooks bound to one task manager.
types::HubHooks HubHooksFor(std::shared_ptr<Manager> manager);

}  // namespace task
