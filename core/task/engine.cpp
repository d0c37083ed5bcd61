#include "task/engine.hpp"

namespace task {

Engine NewEngine(const std::filesystem::path& tasksDir) {
  return Engine{NewManager(), NewDataStore(tasksDir), NewResultStore(tasksDir), std::make_shared<FileWork>()};
}

}  // namespace task
