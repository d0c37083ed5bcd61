/*
 * POSIX file helpers built on a FileDescriptor that closes on every early return. ReadToEnd is the
 * one read loop behind ReadWholeFile, the fallback in OpenWholeFile and the bounded
 * ReadRegularFile. Writes go to a temporary name in the same folder and are renamed over the file
 * only after the write and close succeed. Each failure becomes a PathError carrying the operation,
 * the path and errno.
 */
#include "platform/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "types/format.hpp"

namespace platform {
namespace fs = std::filesystem;

namespace {

// Reads errno at the call, so it must come straight after the failing system call.
PathError LastError(std::string op, const fs::path& path) {
  return PathError{std::move(op), path, std::error_code(errno, std::generic_category())};
}

// Owns one open file descriptor.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  // The destructor ignores close's result; Close is for callers that need it.
  ~FileDescriptor() { Close(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Hands the descriptor over, no longer owned.
  int Release() { return std::exchange(fd_, -1); }
  // Closes now and reports whether that worked; later calls do nothing.
  bool Close() {
    if (fd_ < 0) return true;
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0;
  }

 private:
  int fd_;
};

bool IsDirectory(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The largest size_t, so the bound check in ReadToEnd never rejects on its own.
constexpr std::size_t kUnbounded = static_cast<std::size_t>(-1);

// Reads from `fd` to its end into `contents`; more than `maxBytes` fails
// with EFBIG once the byte after them has been read.
PathStatus ReadToEnd(const FileDescriptor& fd, const fs::path& file, std::string& contents,
                     std::size_t maxBytes = kUnbounded) {
  contents.clear();
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(fd.get(), buffer, sizeof buffer);
    // A read of 0 bytes is the end of the file and ends successfully.
    if (count == 0) return std::nullopt;
    if (count > 0) {
      // Subtracting instead of adding cannot overflow, because contents never exceeds maxBytes.
      // Example: maxBytes 16 with 10 bytes held rejects a read of 7, since 7 > 6.
      if (static_cast<std::size_t>(count) > maxBytes - contents.size()) {
        contents.clear();
        return PathError{"read", file, std::make_error_code(std::errc::file_too_large)};
      }
      contents.append(buffer, static_cast<std::size_t>(count));
    } else if (errno != EINTR) {
      return LastError("read", file);
    }
  }
}

}  // namespace

types::Error PathError::ToError() const {
  return types::Errorf("%s %s: %s", op, path.string(), code.message());
}

PathStatus ReadWholeFile(const fs::path& file, std::string& contents) {
  // O_CLOEXEC keeps the descriptor out of programs started by exec.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return LastError("open", file);
  return ReadToEnd(fd, file, contents);
}

OpenFile::~OpenFile() {
  if (fd_ >= 0) ::close(fd_);
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

long OpenFile::ReadAt(std::uint64_t offset, void* into, std::size_t size) const {
  for (;;) {
    // pread leaves the descriptor's offset untouched, so reads at different offsets on one
    // OpenFile do not disturb each other.
    const ssize_t count = ::pread(fd_, into, size, static_cast<off_t>(offset));
    if (count >= 0 || errno != EINTR) return count;
  }
}

std::uint64_t FileContent::size() const {
  if (const auto* file = std::get_if<OpenFile>(&value)) return file->size();
  return std::get<std::string>(value).size();
}

PathStatus OpenWholeFile(const fs::path& file, FileContent& contents) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return LastError("open", file);
  struct stat info {};
  // A regular file of size 0 is read as well: the kernel's own files (under
  // /proc) say 0 and give their text when read.
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    // Release passes ownership to OpenFile, so the FileDescriptor no longer closes it.
    contents.value = OpenFile(fd.Release(), static_cast<std::uint64_t>(info.st_size));
    return std::nullopt;
  }
  std::string bytes;
  // A failed fstat also lands here, reading the file like ReadWholeFile.
  if (PathStatus failure = ReadToEnd(fd, file, bytes)) return failure;
  contents.value = std::move(bytes);
  return std::nullopt;
}

PathStatus ReadRegularFile(const fs::path& file, std::string& contents, std::size_t maxBytes) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return LastError("open", file);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return LastError("stat", file);
  // FIFOs, devices and folders fail here, before any byte is read.
  if (!S_ISREG(info.st_mode)) return PathError{"open", file, std::make_error_code(std::errc::invalid_argument)};
  if (static_cast<std::uintmax_t>(info.st_size) > maxBytes) {
    return PathError{"open", file, std::make_error_code(std::errc::file_too_large)};
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  // Switches back to blocking reads once the file is known to be regular.
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return LastError("fcntl", file);
  return ReadToEnd(fd, file, contents, maxBytes);
}

long FileSink::Write(int fd, const void* data, std::size_t size) const { return ::write(fd, data, size); }

const FileSink& SystemFileSink() {
  static const FileSink sink;
  return sink;
}

fs::path TemporaryNameFor(const fs::path& file) {
  // The temporary file sits in the same folder, because rename cannot move a file to another file
  // system.
  return file.parent_path() / ("." + file.filename().string() + ".tmp");
}

PathStatus WriteWholeFile(const fs::path& file, std::string_view contents, const FileSink& sink) {
  // A folder in the file's place fails as opening it for writing would.
  if (IsDirectory(file)) return PathError{"open", file, std::make_error_code(std::errc::is_a_directory)};
  const fs::path temporary = TemporaryNameFor(file);
  // O_TRUNC drops whatever an earlier failed write left under the temporary name.
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  // The error names the target file, not the temporary one.
  if (!fd.valid()) return LastError("open", file);
  PathStatus failure;
  while (!failure && !contents.empty()) {
    const long count = sink.Write(fd.get(), contents.data(), contents.size());
    if (count >= 0) {
      // A short write only advances past what was written, and the loop sends the rest.
      contents.remove_prefix(static_cast<std::size_t>(count));
    } else if (errno != EINTR) {
      failure = LastError("write", file);
    }
  }
  // Close can report a failed write, so its result counts too.
  if (!failure && !fd.Close()) failure = LastError("close", file);
  if (!failure && ::rename(temporary.c_str(), file.c_str()) != 0) failure = LastError("rename", file);
  // Runs on any failure, including a failed rename, so no temporary file is left behind.
  if (failure) ::unlink(temporary.c_str());
  return failure;
}

PathStatus MakeDirs(const fs::path& dir) {
  struct stat info {};
  // An existing path ends the recursion without touching its parents.
  if (::stat(dir.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return std::nullopt;
    return PathError{"mkdir", dir, std::make_error_code(std::errc::not_a_directory)};
  }
  const fs::path parent = dir.parent_path();
  // Stops at the root, whose parent is itself, and at a relative path's first component, whose
  // parent is empty.
  if (!parent.empty() && parent != dir) {
    if (PathStatus failure = MakeDirs(parent)) return failure;
  }
  if (::mkdir(dir.c_str(), 0755) == 0) return std::nullopt;
  if (errno == EEXIST && IsDirectory(dir)) return std::nullopt;  // made meanwhile by another thread
  return LastError("mkdir", dir);
}

PathStatus RemoveAll(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) return PathError{"remove", path, ec};
  return std::nullopt;
}

// rmdir fails on a folder that still holds entries, and that failure is ignored.
void RemoveIfEmpty(const fs::path& dir) { ::rmdir(dir.c_str()); }

bool IsSafePathComponent(std::string_view name) {
  using namespace std::string_view_literals;
  // The sv literal keeps the NUL inside the set; a plain C string would end just before it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\\0"sv) == std::string_view::npos;
}

}  // namespace platform
