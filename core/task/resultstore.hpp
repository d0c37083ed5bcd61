#pragma once
// The result store: one result per task with its content type, and the
// reference ("task-result://<task id>/<file name>") through which it is read.
//
// Layout under the tasks folder:
//   <task id>/result/result.json  the result when its type is exactly "application/json"
//   <task id>/result/result.bin   the result of any other type
//   <task id>/result/metadata.json
// Each file is written whole or not at all, under ".<name>.tmp" until it is
// complete. Two uploads for one task at once are written one after the other
// (a lock per task held only while writing), so the files stay whole and the
// metadata belongs to the one written last. The lock is the one the input
// store takes for the same task: the task folder is made and written into
// while no failed first part can remove it.
// Task ids and result file names must be one folder or file name (not empty,
// ".", ".." and without "/", "\" or NUL); others are refused before the file
// system is touched.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "task/tasklocks.hpp"
#include "types/error.hpp"

namespace task {

// The result metadata file's content.
struct ResultMetadata {
  std::string ContentType;  // "contentType": the content type of the upload
  std::string Filename;     // "filename": "result.json" or "result.bin"
  std::int64_t Size = 0;    // "size": byte length of the result
};

// A stored result as read back.
struct ResultContent {
  std::string Bytes;
  std::string ContentType;
};

// A stored result opened to be sent: the file left open (platform::OpenWholeFile),
// so that a result replaced or removed meanwhile is still sent whole.
struct ResultFile {
  platform::FileContent Content;
  std::string ContentType;
};

class ResultStore {
 public:
  // Files are written through `sink`; nullptr: the system's. `locks` is the
  // table of per-task locks shared with the input store of the same tasks
  // folder; nullptr: a table of its own.
  explicit ResultStore(std::filesystem::path tasksDir, std::shared_ptr<const platform::FileSink> sink = nullptr,
                       std::shared_ptr<TaskLocks> locks = nullptr);
  ResultStore(const ResultStore&) = delete;
  ResultStore& operator=(const ResultStore&) = delete;

  // Stores the result and returns its reference. A file of the other name
  // from an earlier upload stays.
  types::Result<std::string> WriteResult(std::string_view taskID, std::string_view contentType,
                                         std::string_view bytes);
  // Opens the result that `resultRef` names, which must belong to `taskID`,
  // without reading a byte of it: what the download sends from. Its failures
  // are ReadResult's.
  types::Result<ResultFile> OpenResult(std::string_view taskID, std::string_view resultRef) const;
  // Reads the result that `resultRef` names, which must belong to `taskID`.
  types::Result<ResultContent> ReadResult(std::string_view taskID, std::string_view resultRef) const;
  // Deletes the task's result folder; a missing folder is no error.
  types::Status CleanupTaskResult(std::string_view taskID);

 private:
  std::filesystem::path getTaskDir(std::string_view taskID) const;
  std::filesystem::path getResultDir(std::string_view taskID) const;
  // The result file's name in `resultRef`, once the reference is checked.
  types::Result<std::string> resultFileName(std::string_view taskID, std::string_view resultRef) const;

  const std::filesystem::path baseDir;
  const std::shared_ptr<const platform::FileSink> sink;
  // One lock per task, held exclusively while the result folder is made and
  // a result and its metadata are written (two uploads at once must not share
  // a file's temporary name), and while the folder is deleted.
  const std::shared_ptr<TaskLocks> locks;
};

// A result store rooted at the tasks folder.
std::shared_ptr<ResultStore> NewResultStore(std::filesystem::path tasksDir,
                                            std::shared_ptr<const platform::FileSink> sink = nullptr,
                                            std::shared_ptr<TaskLocks> locks = nullptr);

}  // namespace task
