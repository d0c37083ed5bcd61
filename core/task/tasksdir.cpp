#include "task/tasksdir.hpp"

#include <cstdlib>
#include <string>

#include "platform/files.hpp"
#include "types/format.hpp"

namespace task {
namespace {

std::string Getenv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The folder that holds the application's data.
std::filesystem::path DataHome() {
#ifdef __APPLE__
  return Getenv("HOME") + "/Library/Application Support";
#else
  // Relative values of XDG_DATA_HOME are invalid and ignored.
  const std::filesystem::path xdg = Getenv("XDG_DATA_HOME");
  if (xdg.is_absolute()) return xdg;
  return Getenv("HOME") + "/.local/share";
#endif
}

}  // namespace

std::filesystem::path TasksDir() { return (DataHome() / "Mirexa" / "tasks").lexically_normal(); }

types::Status CheckTaskID(std::string_view taskID) {
  if (platform::IsSafePathComponent(taskID)) return std::nullopt;
  return types::Errorf("invalid task id %q", taskID);
}

}  // namespace task
