#pragma once
// task::Engine, the task side of one start of the core: the task manager, the
// input and result stores rooted at one tasks folder, and the threads their
// file work runs on. The service assembly builds one per start and hands it
// to the REST side; the hub reaches the manager through its hooks.

#include <filesystem>
#include <memory>

#include "task/datastore.hpp"
#include "task/filework.hpp"
#include "task/manager.hpp"
#include "task/resultstore.hpp"

namespace task {

struct Engine {
  std::shared_ptr<Manager> manager;
  std::shared_ptr<DataStore> dataStore;
  std::shared_ptr<ResultStore> resultStore;
  std::shared_ptr<FileWork> files;
};

// An empty manager, both stores rooted at `tasksDir` (not created here) and
// running file threads.
// Task files are written through `sink`; nullptr: the system's.
Engine NewEngine(const std::filesystem::path& tasksDir, std::shared_ptr<const platform::FileSink> sink = nullptr);

}  // namespace task
