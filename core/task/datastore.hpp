#pragma once
// The input store: per task, numbered input parts written one by one, then
// sealed with their declared totals, then read back part by part.
//
// Layout under the tasks folder:
//   <task id>/input/part_NNNNNN   one part, raw bytes ("part_%06d" of the index)
//   <task id>/input/metadata.json the input metadata, written when sealed
// Each file is written whole or not at all, under ".<name>.tmp" until it is
// complete, so a write that fails (a full disk) leaves nothing behind.
// A task id must be one folder name (not empty, ".", ".." and without "/",
// "\" or NUL); any other id is refused before the file system is touched.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "task/tasklocks.hpp"
#include "types/error.hpp"

namespace task {

// The input metadata file's content.
struct InputMetadata {
  std::int64_t TotalParts = 0;     // "totalParts": declared at sealing
  std::int64_t ReceivedParts = 0;  // "receivedParts": counted afresh at every read
  bool Sealed = false;             // "sealed"
  std::int64_t TotalBytes = 0;     // "totalBytes": declared at sealing, not checked
  std::string ContentType;         // "contentType": declared at sealing

  bool operator==(const InputMetadata&) const = default;
};

class DataStore {
 public:
  // Files are written through `sink`; nullptr: the system's. `locks` is the
  // table of per-task locks the store shares with the result store of the
  // same tasks folder; nullptr: a table of its own.
  explicit DataStore(std::filesystem::path tasksDir, std::shared_ptr<const platform::FileSink> sink = nullptr,
                     std::shared_ptr<TaskLocks> locks = nullptr);
  DataStore(const DataStore&) = delete;
  DataStore& operator=(const DataStore&) = delete;

  // Stores one part (replacing an earlier upload of the same index) unless the
  // input is sealed. Indexes are not range-checked. A first part that cannot
  // be written leaves no input folder, so sealing still fails as for a task
  // with no part.
  types::Status WriteInputPart(std::string_view taskID, std::int64_t partIndex, std::string_view bytes);
  // Seals the input with the declared totals; an input already sealed is
  // returned as it is. Fails when no part was ever written.
  types::Result<InputMetadata> SealInput(std::string_view taskID, std::int64_t totalParts,
                                         std::int64_t totalBytes, std::string_view contentType);
  types::Result<InputMetadata> GetInputMetadata(std::string_view taskID) const;
  // One part of a sealed input.
  types::Result<std::string> ReadInputPart(std::string_view taskID, std::int64_t partIndex) const;
  // One part of a sealed input opened, without reading a byte of it: what the
  // read-back sends from. A part replaced or removed once it is open is still
  // sent whole. Its failures are ReadInputPart's.
  types::Result<platform::FileContent> OpenInputPart(std::string_view taskID, std::int64_t partIndex) const;
  // Deletes the task's input folder; a missing folder is no error.
  types::Status CleanupTaskInput(std::string_view taskID);

 private:
  // None of these takes a lock; their callers hold the task's.
  std::filesystem::path getTaskDir(std::string_view taskID) const;
  std::filesystem::path getInputDir(std::string_view taskID) const;
  std::filesystem::path getPartPath(std::string_view taskID, std::int64_t partIndex) const;
  std::filesystem::path getMetaPath(std::string_view taskID) const;
  types::Status ensureTaskDir(std::string_view taskID) const;
  // Removes the input folder when it is empty, then the task folder when that is.
  void forgetEmptyInputNoLock(std::string_view taskID) const;
  std::int64_t countPartsNoLock(std::string_view taskID) const;
  // The metadata file as written (fresh metadata when there is none),
  // without counting the parts: what the part operations need.
  types::Result<InputMetadata> readMetadataFileNoLock(std::string_view taskID) const;
  // The metadata with `ReceivedParts` counted afresh from the input folder.
  types::Result<InputMetadata> getInputMetadataNoLock(std::string_view taskID) const;
  types::Status writeInputMetadataNoLock(std::string_view taskID, const InputMetadata& metadata) const;
  // Why part `partIndex` cannot be read now: an input not sealed, an index
  // out of its bounds, metadata that cannot be read; nullopt when it can.
  types::Status checkPartReadableNoLock(std::string_view taskID, std::int64_t partIndex) const;
  // The error of a part that could not be read (or opened).
  static types::Error partReadError(std::string_view taskID, std::int64_t partIndex,
                                    const platform::PathError& failure);

  const std::filesystem::path baseDir;
  const std::shared_ptr<const platform::FileSink> sink;
  // One reader-writer lock per task, held for the whole of each operation on
  // that task's input, file work included: part writes, sealing and deletion
  // exclusively, metadata and part reads shared. Operations on different
  // tasks never wait for each other. The result store takes the same lock
  // while it makes or deletes the task's result folder, so the task folder a
  // failed first part removes is never one a result is being written into.
  const std::shared_ptr<TaskLocks> locks;
};

// An input store rooted at the tasks folder.
std::shared_ptr<DataStore> NewDataStore(std::filesystem::path tasksDir,
                                        std::shared_ptr<const platform::FileSink> sink = nullptr,
                                        std::shared_ptr<TaskLocks> locks = nullptr);

}  // namespace task
