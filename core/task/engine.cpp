#include "task/engine.hpp"

namespace task {

Engine NewEngine(const std::filesystem::path& tasksDir, std::shared_ptr<const platform::FileSink> sink) {
  // Both stores work in the same task folders, under the same lock per task.
  auto locks = std::make_shared<TaskLocks>();
  return Engine{NewManager(), NewDataStore(tasksDir, sink, locks), NewResultStore(tasksDir, sink, locks),
                std::make_shared<FileWork>()};
}

}  // namespace task
