/*
 * Keeps the table of per-task lock entries behind mu, counting each guard that holds or waits on
 * an entry and erasing the entry when that count falls back to zero.
 */
#include "task/tasklocks.hpp"

namespace task {

// The count is raised under mu before the guard locks the entry, so another guard's release cannot
// erase an entry that someone is still waiting on.
std::shared_ptr<TaskLocks::Entry> TaskLocks::acquire(std::string_view taskID) {
  std::lock_guard guard(mu);
  auto found = entries.find(taskID);
  if (found == entries.end()) found = entries.emplace(std::string(taskID), std::make_shared<Entry>()).first;
  ++found->second->users;
  return found->second;
}

void TaskLocks::release(const std::string& taskID, const std::shared_ptr<Entry>& entry) {
  std::lock_guard guard(mu);
  // The guard calls this only after unlocking. It still holds its own shared_ptr, so the erased
  // entry stays alive until the guard is destroyed.
  if (--entry->users == 0) entries.erase(taskID);
}

std::size_t TaskLocks::Size() const {
  std::lock_guard guard(mu);
  return entries.size();
}

}  // namespace task
