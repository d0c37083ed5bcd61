/*
 * Keeps each task's input parts as files under the tasks folder, then seals them with declared
 * totals in a JSON metadata file and serves them back one part at a time. Every public operation
 * checks the id, takes the task's lock from the shared table and then calls NoLock helpers. Part
 * writes, sealing and deletion take the lock exclusively; metadata reads and part reads take it
 * shared. The helpers build paths as baseDir/<id>/input/... and do the file work through platform
 * calls, writing through the sink. ReceivedParts is never taken from the file: each metadata read
 * lists the folder and counts it again.
 */
#include "task/datastore.hpp"

#include <fmt/format.h>

#include <system_error>
#include <utility>

#include "platform/files.hpp"
#include "task/tasksdir.hpp"
#include "types/format.hpp"
#include "types/json.hpp"

namespace task {
namespace fs = std::filesystem;

namespace {

// One prefix names parts and decides what counts as a part, so the two always agree.
constexpr std::string_view kPartPrefix = "part_";

std::string EncodeInputMetadata(const InputMetadata& metadata) {
  // Field names match those DecodeInputMetadata binds, so a sealed file reads back into the same
  // struct.
  types::json::Writer writer({.pretty = true});
  writer.BeginObject()
      .Member("totalParts", metadata.TotalParts)
      .Member("receivedParts", metadata.ReceivedParts)
      .Member("sealed", metadata.Sealed)
      .Member("totalBytes", metadata.TotalBytes)
      .Member("contentType", metadata.ContentType)
      .EndObject();
  return writer.text();
}

types::Status DecodeInputMetadata(std::string_view text, InputMetadata& metadata) {
  // Each field is bound by reference to a member of `metadata`, which Decode fills; Decode's error
  // text is passed on unchanged.
  types::json::Fields fields;
  fields.Int("totalParts", metadata.TotalParts)
      .Int("receivedParts", metadata.ReceivedParts)
      .Flag("sealed", metadata.Sealed)
      .Int("totalBytes", metadata.TotalBytes)
      .Text("contentType", metadata.ContentType);
  return types::json::Decode(text, fields);
}

bool IsPartEntry(const fs::directory_entry& entry) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is not treated as a folder. An
  // entry whose status cannot be read is not a folder either, and it counts when its name matches.
  const bool isFolder = fs::is_directory(entry.symlink_status(ec));
  // Case-sensitive: "part_x" and "part_" count, "Part_000009" and a folder named "part_dir" do
  // not.
  return !isFolder && entry.path().filename().string().starts_with(kPartPrefix);
}

}  // namespace

DataStore::DataStore(fs::path tasksDir, std::shared_ptr<const platform::FileSink> fileSink,
                     std::shared_ptr<TaskLocks> taskLocks)
    : baseDir(std::move(tasksDir)),
      sink(std::move(fileSink)),
      locks(taskLocks ? std::move(taskLocks) : std::make_shared<TaskLocks>()) {}

std::shared_ptr<DataStore> NewDataStore(fs::path tasksDir, std::shared_ptr<const platform::FileSink> sink,
                                        std::shared_ptr<TaskLocks> locks) {
  return std::make_shared<DataStore>(std::move(tasksDir), std::move(sink), std::move(locks));
}

// No check here; every public caller runs CheckTaskID first, so `taskID` is a single folder name.
fs::path DataStore::getTaskDir(std::string_view taskID) const { return baseDir / taskID; }

fs::path DataStore::getInputDir(std::string_view taskID) const { return getTaskDir(taskID) / "input"; }

fs::path DataStore::getPartPath(std::string_view taskID, std::int64_t partIndex) const {
  // The width is a minimum, not a cut: 7 gives part_000007, 1234567 gives part_1234567, and -1
  // gives part_-00001 because the sign takes one of the six places.
  return getInputDir(taskID) / fmt::format("{}{:06d}", kPartPrefix, partIndex);
}

fs::path DataStore::getMetaPath(std::string_view taskID) const {
  return getInputDir(taskID) / "metadata.json";
}

types::Status DataStore::ensureTaskDir(std::string_view taskID) const {
  // Creates the task folder and the input folder as needed; a file where the task folder belongs
  // fails with mkdir's error.
  if (platform::PathStatus failure = platform::MakeDirs(getInputDir(taskID))) return failure->ToError();
  return std::nullopt;
}

std::int64_t DataStore::countPartsNoLock(std::string_view taskID) const {
  std::error_code ec;
  std::int64_t count = 0;
  // Iteration stops at the first error. Any error, including a missing input folder, gives 0 and
  // never a partial count, and 0 is the right count for a task no part was written to.
  for (fs::directory_iterator entry(getInputDir(taskID), ec), end; !ec && entry != end;
       entry.increment(ec)) {
    if (IsPartEntry(*entry)) ++count;
  }
  return ec ? 0 : count;
}

types::Result<InputMetadata> DataStore::readMetadataFileNoLock(std::string_view taskID) const {
  InputMetadata metadata;
  std::string text;
  if (platform::PathStatus failure = platform::ReadWholeFile(getMetaPath(taskID), text)) {
    // A missing metadata file is no error and leaves fresh metadata: not sealed, all zeros. Other
    // read failures are returned.
    if (!failure->NotFound()) return failure->ToError();
  } else if (types::Status invalid = DecodeInputMetadata(text, metadata)) {
    return *invalid;
  }
  return metadata;
}

types::Result<InputMetadata> DataStore::getInputMetadataNoLock(std::string_view taskID) const {
  types::Result<InputMetadata> metadata = readMetadataFileNoLock(taskID);
  // Replaces whatever receivedParts the file held with the count on disk now.
  if (metadata) metadata->ReceivedParts = countPartsNoLock(taskID);
  return metadata;
}

types::Status DataStore::writeInputMetadataNoLock(std::string_view taskID,
                                                  const InputMetadata& metadata) const {
  if (platform::PathStatus failure = platform::WriteWholeFile(getMetaPath(taskID), EncodeInputMetadata(metadata),
                                                              platform::SinkOrSystem(sink))) {
    return failure->ToError();
  }
  return std::nullopt;
}

types::Status DataStore::WriteInputPart(std::string_view taskID, std::int64_t partIndex,
                                        std::string_view bytes) {
  // The id is checked before the lock and the folder, so a refused id creates nothing on disk.
  if (types::Status unsafe = CheckTaskID(taskID)) return unsafe;
  // The lock is held from the sealed check through the file write. A seal therefore cannot land
  // between them, and a racing writer either lands before the seal or is refused.
  const auto lock = locks->LockExclusive(taskID);
  if (types::Status failure = ensureTaskDir(taskID)) return failure;
  types::Result<InputMetadata> metadata = readMetadataFileNoLock(taskID);
  // Unreadable metadata refuses the write before any part file is touched.
  if (!metadata) return metadata.error();
  if (metadata->Sealed) {
    return types::Errorf("task %s input is already sealed and cannot receive new parts", taskID);
  }
  if (platform::PathStatus failure =
          platform::WriteWholeFile(getPartPath(taskID, partIndex), bytes, platform::SinkOrSystem(sink))) {
    // Only empty folders are removed, so a folder that already holds earlier parts stays as it is.
    forgetEmptyInputNoLock(taskID);
    return types::Errorf("failed to write part %d to storage: %w", partIndex, failure->ToError());
  }
  return std::nullopt;
}

// An input folder holding nothing is one no part was ever written to; left
// behind by a failed first part, it would let the input be sealed. Removing
// it, and the task folder when that is empty then, leaves the task's files
// as if the write had never been tried.
void DataStore::forgetEmptyInputNoLock(std::string_view taskID) const {
  // The input folder goes first, so that the task folder can be empty when its turn comes.
  platform::RemoveIfEmpty(getInputDir(taskID));
  platform::RemoveIfEmpty(getTaskDir(taskID));
}

types::Result<InputMetadata> DataStore::SealInput(std::string_view taskID, std::int64_t totalParts,
                                                  std::int64_t totalBytes,
                                                  std::string_view contentType) {
  if (types::Status unsafe = CheckTaskID(taskID)) return *unsafe;
  // Exclusive, so the count taken below cannot miss a part write that is still in progress.
  const auto lock = locks->LockExclusive(taskID);
  types::Result<InputMetadata> metadata = getInputMetadataNoLock(taskID);
  // An already sealed input comes back with its first totals, and the file is left untouched.
  if (!metadata || metadata->Sealed) return metadata;
  metadata->TotalParts = totalParts;
  metadata->TotalBytes = totalBytes;
  metadata->ContentType = contentType;
  metadata->Sealed = true;
  // The input folder is never created here, so when no part was ever written the metadata file
  // cannot be opened and the seal fails. The stored receivedParts is the count at sealing; later
  // reads count again.
  if (types::Status failure = writeInputMetadataNoLock(taskID, *metadata)) return *failure;
  return metadata;
}

types::Result<InputMetadata> DataStore::GetInputMetadata(std::string_view taskID) const {
  if (types::Status unsafe = CheckTaskID(taskID)) return *unsafe;
  // Shared: metadata reads run alongside each other and alongside part reads, but never during a
  // write, a seal or a deletion.
  const auto lock = locks->LockShared(taskID);
  return getInputMetadataNoLock(taskID);
}

types::Status DataStore::checkPartReadableNoLock(std::string_view taskID, std::int64_t partIndex) const {
  // Reads the file without counting, because only Sealed and TotalParts are needed here.
  types::Result<InputMetadata> metadata = readMetadataFileNoLock(taskID);
  if (!metadata) return metadata.error();
  if (!metadata->Sealed) {
    return types::Errorf("task %s input is not sealed (cannot read parts until sealed)", taskID);
  }
  // The bounds are 0 ≤ index < TotalParts. With TotalParts 5, indexes 5 and -1 are refused, while
  // 4 passes here even if it was never written and then fails at the read as missing.
  if (partIndex < 0 || partIndex >= metadata->TotalParts) {
    return types::Errorf("task %s partIndex %d is out of bounds (total parts expected %d)", taskID,
                         partIndex, metadata->TotalParts);
  }
  return std::nullopt;
}

types::Error DataStore::partReadError(std::string_view taskID, std::int64_t partIndex,
                                      const platform::PathError& failure) {
  // An in-bounds part absent from disk gets its own message; any other failure wraps the file
  // error with %w.
  if (failure.NotFound()) {
    return types::Errorf("task %s part %d is catastrophically missing from disk", taskID, partIndex);
  }
  return types::Errorf("failed to read task %s part %d from storage: %w", taskID, partIndex, failure.ToError());
}

types::Result<std::string> DataStore::ReadInputPart(std::string_view taskID,
                                                    std::int64_t partIndex) const {
  if (types::Status unsafe = CheckTaskID(taskID)) return *unsafe;
  // The shared lock lasts through the whole read, so a deletion waits until the bytes are in.
  const auto lock = locks->LockShared(taskID);
  if (types::Status refused = checkPartReadableNoLock(taskID, partIndex)) return *refused;
  std::string bytes;
  if (platform::PathStatus failure = platform::ReadWholeFile(getPartPath(taskID, partIndex), bytes)) {
    return partReadError(taskID, partIndex, *failure);
  }
  return bytes;
}

types::Result<platform::FileContent> DataStore::OpenInputPart(std::string_view taskID,
                                                              std::int64_t partIndex) const {
  if (types::Status unsafe = CheckTaskID(taskID)) return *unsafe;
  const auto lock = locks->LockShared(taskID);
  if (types::Status refused = checkPartReadableNoLock(taskID, partIndex)) return *refused;
  platform::FileContent part;
  // Only the check and the opening happen under the lock; `part` is read later by whoever sends
  // it, after the lock is released.
  if (platform::PathStatus failure = platform::OpenWholeFile(getPartPath(taskID, partIndex), part)) {
    return partReadError(taskID, partIndex, *failure);
  }
  return part;
}

types::Status DataStore::CleanupTaskInput(std::string_view taskID) {
  if (types::Status unsafe = CheckTaskID(taskID)) return unsafe;
  // Exclusive, so it waits for any part read or write of the task that is in progress. Only the
  // input folder goes; the task folder and the result stay.
  const auto lock = locks->LockExclusive(taskID);
  if (platform::PathStatus failure = platform::RemoveAll(getInputDir(taskID))) return failure->ToError();
  return std::nullopt;
}

}  // namespace task
