#pragma once
// File-system helpers shared by the core: whole-file reads and writes, folder
// creation and recursive deletion, each failing with a PathError that names the
// operation and the path, and the check that keeps a name to one component
// inside a folder.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "types/error.hpp"

namespace platform {

// A failed file-system operation: "<op> <path>: <reason>".
struct PathError {
  std::string op;
  std::filesystem::path path;
  std::error_code code;

  bool NotFound() const { return code == std::errc::no_such_file_or_directory; }
  types::Error ToError() const;
};

using PathStatus = std::optional<PathError>;

// Reads the whole file into `contents`.
PathStatus ReadWholeFile(const std::filesystem::path& file, std::string& contents);

struct FileContent;

// A regular file open for reading, read at any offset without a shared
// position, closed when it goes. Its size is the one it had when it was
// opened; a file replaced (renamed over) or removed meanwhile is still the
// one read, whole.
class OpenFile {
 public:
  OpenFile() = default;
  ~OpenFile();
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  bool is_open() const noexcept { return fd_ >= 0; }
  std::uint64_t size() const noexcept { return size_; }
  // Reads at most `size` bytes at `offset` into `into`, as pread(2) does
  // (retried when a signal interrupts it): the count read, 0 at the end of
  // the file, -1 with errno set.
  long ReadAt(std::uint64_t offset, void* into, std::size_t size) const;

 private:
  friend PathStatus OpenWholeFile(const std::filesystem::path& file, FileContent& contents);
  OpenFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// What ReadWholeFile gives, for a caller that passes it on: a regular file
// opened and left open, to be read as it is sent, or the bytes of anything
// else that opens (a device, a FIFO), read whole at once.
struct FileContent {
  std::variant<std::string, OpenFile> value;

  std::uint64_t size() const;
};

// Opens `file` as ReadWholeFile does (a FIFO waits for its writer) and, for a
// regular file that says it holds bytes, reads nothing: a file of 40 GiB
// costs a descriptor. Anything else (a device, a FIFO, a folder, a file of
// size 0, such as the kernel's own that give their text only when read) is
// read whole into memory as ReadWholeFile reads it, so every failure is
// ReadWholeFile's, with its text ("open", or "read" as for a folder); only
// an open file's read errors come later, as it is read.
PathStatus OpenWholeFile(const std::filesystem::path& file, FileContent& contents);

// Reads the whole file like ReadWholeFile, but only a regular file of at most
// `maxBytes`: the open never waits (a FIFO, a device), anything else fails
// with EINVAL, and a larger file with EFBIG, found by its size before any
// byte is read and again while reading, so a file that grows meanwhile
// costs no more than `maxBytes` either.
PathStatus ReadRegularFile(const std::filesystem::path& file, std::string& contents, std::size_t maxBytes);
// Where whole-file writes put their bytes: the system's write(2). Tests hand
// a store a sink of their own, such as a disk that runs out of space.
class FileSink {
 public:
  virtual ~FileSink() = default;
  // Like write(2): the count of bytes written, or -1 with errno set.
  virtual long Write(int fd, const void* data, std::size_t size) const;
};

// The system's sink, the one every store uses unless it is given another.
const FileSink& SystemFileSink();
// `sink`, or the system's when it is null.
inline const FileSink& SinkOrSystem(const std::shared_ptr<const FileSink>& sink) {
  return sink ? *sink : SystemFileSink();
}

// Writes `contents` as the whole file (mode 0644), replacing an existing one,
// whole or not at all: the bytes go to TemporaryNameFor(file) first, which is
// renamed to `file` once written and closed, and removed when anything fails.
// Callers writing the same file at once must hold a lock of their own.
PathStatus WriteWholeFile(const std::filesystem::path& file, std::string_view contents,
                          const FileSink& sink = SystemFileSink());

// The name a write of `file` uses until it is whole: "." + its name + ".tmp",
// in the same folder.
std::filesystem::path TemporaryNameFor(const std::filesystem::path& file);
// Creates `dir` and its missing parents (mode 0755); an existing folder is fine.
PathStatus MakeDirs(const std::filesystem::path& dir);
// Deletes `path` with everything below it; a missing path is fine.
PathStatus RemoveAll(const std::filesystem::path& path);
// Deletes the folder `dir` only when it holds nothing; whether it did is
// not reported.
void RemoveIfEmpty(const std::filesystem::path& dir);

// Whether `name` names exactly one entry inside a folder: not empty, not "."
// or "..", and free of "/", "\" and NUL.
bool IsSafePathComponent(std::string_view name);

}  // namespace platform
