#include "task/resultstore.hpp"

#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "task/tasksdir.hpp"
#include "types/format.hpp"
#include "types/json.hpp"

namespace task {
namespace fs = std::filesystem;

namespace {

// resultFileName strips exactly this prefix's 14 characters before it splits the rest, and the
// match is case-sensitive.
constexpr std::string_view kReferencePrefix = "task-result://";
constexpr std::string_view kJsonType = "application/json";
constexpr std::string_view kBinaryType = "application/octet-stream";

// Only the exact string selects result.json. "application/json; charset=utf-8" and
// "Application/JSON" both go to result.bin, so they change the file name and the reference too.
std::string_view ResultFileName(std::string_view contentType) {
  return contentType == kJsonType ? "result.json" : "result.bin";
}

std::string EncodeResultMetadata(const ResultMetadata& metadata) {
  types::json::Writer writer({.pretty = true});
  writer.BeginObject()
      .Member("contentType", metadata.ContentType)
      .Member("filename", metadata.Filename)
      .Member("size", metadata.Size)
      .EndObject();
  return writer.text();
}

// Binds the three keys to metadata's fields. A set Status means the text did not decode or a value
// had the wrong type, for example "contentType": 7, and the caller then ignores metadata.
types::Status DecodeResultMetadata(std::string_view text, ResultMetadata& metadata) {
  types::json::Fields fields;
  fields.Text("contentType", metadata.ContentType)
      .Text("filename", metadata.Filename)
      .Int("size", metadata.Size);
  return types::json::Decode(text, fields);
}

// The content type of a stored result: the one in its metadata file, or a
// guess from the file name when that file cannot be read.
std::string ContentTypeOf(const fs::path& resultDir, std::string_view fileName) {
  std::string text;
  // A set status means the metadata file could not be read. The guess then rests on the name
  // alone: result.json reads as JSON and result.bin as octet-stream.
  if (platform::ReadWholeFile(resultDir / "metadata.json", text)) {
    return std::string(fileName.ends_with(".json") ? kJsonType : kBinaryType);
  }
  ResultMetadata metadata;
  // A metadata file that exists but fails to decode, or names an empty type, gives octet-stream
  // even for result.json. A broken file therefore reads differently from a missing one.
  if (DecodeResultMetadata(text, metadata) || metadata.ContentType.empty()) {
    return std::string(kBinaryType);
  }
  // The metadata file describes the last upload. An older file of the other name is read back with
  // the newer upload's type.
  return metadata.ContentType;
}

}  // namespace

// A null taskLocks gets a table of its own, so the lock then excludes only work done through this
// store.
ResultStore::ResultStore(fs::path tasksDir, std::shared_ptr<const platform::FileSink> fileSink,
                         std::shared_ptr<TaskLocks> taskLocks)
    : baseDir(std::move(tasksDir)),
      sink(std::move(fileSink)),
      locks(taskLocks ? std::move(taskLocks) : std::make_shared<TaskLocks>()) {}

std::shared_ptr<ResultStore> NewResultStore(fs::path tasksDir, std::shared_ptr<const platform::FileSink> sink,
                                            std::shared_ptr<TaskLocks> locks) {
  return std::make_shared<ResultStore>(std::move(tasksDir), std::move(sink), std::move(locks));
}

fs::path ResultStore::getTaskDir(std::string_view taskID) const { return baseDir / taskID; }

fs::path ResultStore::getResultDir(std::string_view taskID) const {
  return getTaskDir(taskID) / "result";
}

types::Result<std::string> ResultStore::WriteResult(std::string_view taskID,
                                                    std::string_view contentType,
                                                    std::string_view bytes) {
  // Checked before locking and before any path is built, so an id such as ".." never reaches
  // MakeDirs.
  if (types::Status unsafe = CheckTaskID(taskID)) return *unsafe;
  // The guard lives until the function returns. It covers the folder, the payload and the
  // metadata, so two uploads for one task never interleave their writes.
  const auto lock = locks->LockExclusive(taskID);
  const fs::path resultDir = getResultDir(taskID);
  if (platform::PathStatus failure = platform::MakeDirs(resultDir)) {
    return types::Errorf("failed to create result directory: %w", failure->ToError());
  }
  // Only a file of the same name is replaced. A result.bin from an earlier upload stays beside a
  // new result.json.
  const std::string_view fileName = ResultFileName(contentType);
  if (platform::PathStatus failure =
          platform::WriteWholeFile(resultDir / fileName, bytes, platform::SinkOrSystem(sink))) {
    return types::Errorf("failed to save result payload: %w", failure->ToError());
  }
  // Size is the payload's byte count, for example 5 for "12345".
  const ResultMetadata metadata{std::string(contentType), std::string(fileName),
                                static_cast<std::int64_t>(bytes.size())};
  // The result itself is stored; a metadata file that cannot be written only
  // changes the content type it is read back with.
  (void)platform::WriteWholeFile(resultDir / "metadata.json", EncodeResultMetadata(metadata),
                                 platform::SinkOrSystem(sink));
  return types::Sprintf("task-result://%s/%s", taskID, fileName);
}

// The order of the checks decides which error a bad reference gets: prefix first, then the piece
// count, then the owning task, then the file name.
types::Result<std::string> ResultStore::resultFileName(std::string_view taskID, std::string_view resultRef) const {
  if (types::Status unsafe = CheckTaskID(taskID)) return *unsafe;
  if (!resultRef.starts_with(kReferencePrefix)) {
    return types::Errorf("invalid result reference prefix: %s", resultRef);
  }
  const std::vector<std::string_view> pieces = platform::SplitAtSlashes(resultRef.substr(kReferencePrefix.size()));
  if (pieces.size() != 2) return types::Errorf("invalid result reference format: %s", resultRef);
  const std::string_view refTaskID = pieces[0];
  const std::string_view fileName = pieces[1];
  if (refTaskID != taskID) {
    return types::Errorf("resultRef mismatch: task %s vs associated ref %s", taskID, refTaskID);
  }
  // Refuses "", ".", "..", and names containing a backslash or NUL, so the name cannot point
  // outside the result folder.
  if (!platform::IsSafePathComponent(fileName)) {
    return types::Errorf("invalid result file name %q in reference %s", fileName, resultRef);
  }
  return std::string(fileName);
}

types::Result<ResultFile> ResultStore::OpenResult(std::string_view taskID, std::string_view resultRef) const {
  types::Result<std::string> fileName = resultFileName(taskID, resultRef);
  if (!fileName) return fileName.error();
  const fs::path resultDir = getResultDir(taskID);
  ResultFile result;
  // The file is left open rather than read. The type is looked up only after a successful open,
  // from the metadata as it is at that moment.
  if (platform::PathStatus failure = platform::OpenWholeFile(resultDir / *fileName, result.Content)) {
    // Only a not-found failure is reworded to name the reference. Other failures, such as opening
    // a folder, keep the platform's message.
    if (failure->NotFound()) return types::Errorf("result reference %s is missing from disk", resultRef);
    return failure->ToError();
  }
  result.ContentType = ContentTypeOf(resultDir, *fileName);
  return result;
}

types::Result<ResultContent> ResultStore::ReadResult(std::string_view taskID,
                                                     std::string_view resultRef) const {
  types::Result<std::string> fileName = resultFileName(taskID, resultRef);
  if (!fileName) return fileName.error();
  const fs::path resultDir = getResultDir(taskID);
  ResultContent content;
  // Unlike OpenResult, this copies the whole payload into memory before it returns.
  if (platform::PathStatus failure = platform::ReadWholeFile(resultDir / *fileName, content.Bytes)) {
    if (failure->NotFound()) return types::Errorf("result reference %s is missing from disk", resultRef);
    return failure->ToError();
  }
  content.ContentType = ContentTypeOf(resultDir, *fileName);
  return content;
}

types::Status ResultStore::CleanupTaskResult(std::string_view taskID) {
  // The Status is returned as it is; WriteResult instead unwraps it because it returns a Result.
  if (types::Status unsafe = CheckTaskID(taskID)) return unsafe;
  const auto lock = locks->LockExclusive(taskID);
  // Only the result folder is removed, and the task folder stays. A missing folder gives no
  // failure, as the tests show.
  if (platform::PathStatus failure = platform::RemoveAll(getResultDir(taskID))) return failure->ToError();
  return std::nullopt;
}

}  // namespace task
