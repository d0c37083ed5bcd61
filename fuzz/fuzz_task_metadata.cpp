// The task engine's metadata readers on arbitrary file contents: the input
// store reads metadata.json of a task's input (and with it decides whether
// and which parts can be read), the result store reads the one of a task's
// result for its content type. Both files live in a temporary tasks folder
// that exists for the whole run.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "fuzz_support.hpp"
#include "task/datastore.hpp"
#include "task/resultstore.hpp"

namespace {

namespace fs = std::filesystem;
using fuzzing::Require;

constexpr std::string_view kTaskID = "task_fuzz";
constexpr std::string_view kResultRef = "task-result://task_fuzz/result.bin";
constexpr std::string_view kPartBytes = "part zero";

// A tasks folder with one task whose first input part and whose result are
// on disk; removed when the run ends.
class TasksFolder {
 public:
  TasksFolder()
      : root_(fs::temp_directory_path() / ("tarnlink-fuzz-tasks-" + std::to_string(::getpid()))),
        inputs_(root_),
        results_(root_) {
    fs::create_directories(InputDir());
    fs::create_directories(ResultDir());
    WriteFile(InputDir() / "part_000000", kPartBytes);
    WriteFile(ResultDir() / "result.bin", "result");
  }
  ~TasksFolder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  TasksFolder(const TasksFolder&) = delete;
  TasksFolder& operator=(const TasksFolder&) = delete;

  fs::path InputDir() const { return root_ / kTaskID / "input"; }
  fs::path ResultDir() const { return root_ / kTaskID / "result"; }
  const task::DataStore& inputs() const { return inputs_; }
  const task::ResultStore& results() const { return results_; }

  static void WriteFile(const fs::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    Require(out.good(), "the fuzz input is written to the tasks folder");
  }

 private:
  fs::path root_;
  task::DataStore inputs_;
  task::ResultStore results_;
};

void ReadInput(const TasksFolder& folder) {
  const types::Result<task::InputMetadata> metadata = folder.inputs().GetInputMetadata(kTaskID);
  if (!metadata) return;
  Require(metadata->ReceivedParts == 1, "received parts are counted on disk, not read from the file");
  const types::Result<std::string> first = folder.inputs().ReadInputPart(kTaskID, 0);
  const bool readable = metadata->Sealed && metadata->TotalParts > 0;
  Require(first.ok() == readable, "the first part is readable exactly when the input is sealed with parts");
  if (first) Require(*first == kPartBytes, "the first part reads back as written");
  // Past the declared end, and before the start, nothing is read.
  Require(!folder.inputs().ReadInputPart(kTaskID, metadata->TotalParts).ok(), "no part past the declared total");
  Require(!folder.inputs().ReadInputPart(kTaskID, -1).ok(), "no part before the first");
}

void ReadResult(const TasksFolder& folder) {
  const types::Result<task::ResultContent> result = folder.results().ReadResult(kTaskID, kResultRef);
  Require(result.ok(), "the stored result reads whatever its metadata holds");
  Require(!result->ContentType.empty(), "a stored result always has a content type");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzzing::DiscardLogLines();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TasksFolder folder;
  const std::string_view contents = fuzzing::AsText(data, size);
  TasksFolder::WriteFile(folder.InputDir() / "metadata.json", contents);
  TasksFolder::WriteFile(folder.ResultDir() / "metadata.json", contents);
  ReadInput(folder);
  ReadResult(folder);
  return 0;
}
