#include "task/engine.hpp"

namespace task {

Engine NewEngine(const std::filesystem::path& tasksDir, std::shared_ptr<const platform::FileSink> sink) {
  return Engine{NewManager(), NewDataStore(tasksDir, sink), NewResultStore(tasksDir, sink),
                std::make_shared<FileWork>()};
}

}  // namespace task
