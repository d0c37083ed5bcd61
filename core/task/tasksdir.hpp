#pragma once
// Where the task stores keep their folders, and which task ids may name one.

#include <filesystem>
#include <string_view>

#include "types/error.hpp"

namespace task {

// The tasks folder, from the environment:
//   macOS: "$HOME/Library/Application Support/Mirexa/tasks"
//   elsewhere: "Mirexa/tasks" under $XDG_DATA_HOME when that is an absolute
//   path, else under "$HOME/.local/share".
// An unset HOME counts as empty. The folder is not created here; the stores
// create folders as they write.
std::filesystem::path TasksDir();

// Refuses a task id that could not be used as one folder name.
types::Status CheckTaskID(std::string_view taskID);

}  // namespace task
