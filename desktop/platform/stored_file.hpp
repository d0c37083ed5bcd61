#pragma once
// Files the program keeps its own state in (its settings file, the core's
// configuration file) are read and replaced only when they are what they
// claim to be: a regular file, or a link to one. A FIFO, a device, a folder
// or a socket in their place is left alone, and never opened: opening a FIFO
// blocks until someone writes to it, and replacing a link to a device would
// write over that device. The check looks at the file without opening it.
//
// Files that must be opened to be read (log files, the settings file) are
// opened without blocking and checked on the open descriptor, so nothing
// can stand in for them between the check and the read.

#include <QIODevice>
#include <QString>

#include <optional>
#include <utility>

class QFile;

namespace orvanta {

struct StoredFileCheck {
  // The file to read or replace: the path itself, or the regular file a
  // link at the path leads to (replacing that keeps the link working).
  QString path;
  // Why the file must be left alone; empty when it may be used.
  QString problem;

  bool usable() const { return problem.isEmpty(); }
};

// What the file at path is, for reading or replacing it. A missing file is
// usable (it is created by a write). With maxBytes, a larger regular file is
// not.
StoredFileCheck checkStoredFile(const QString& path, std::optional<qint64> maxBytes = std::nullopt);

// An open descriptor, closed when it goes.
class FileDescriptor {
public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  // Hands the descriptor over to the caller, who closes it.
  int release() { return std::exchange(fd_, -1); }

private:
  int fd_ = -1;
};

struct RegularFileOpen {
  enum class Outcome {
    opened,      // fd is a regular file (or the one a link leads to)
    missing,     // nothing at all stands at the path
    notRegular,  // something else stands there: a FIFO, a device, a folder, a socket, a dangling link
    failed,      // a regular file, or nothing known, that could not be opened (permissions, say)
  };
  Outcome outcome = Outcome::failed;
  FileDescriptor fd;
  // Why it is not opened, naming the path; empty when it is.
  QString problem;
  // The system's error number when open() or a check of the descriptor
  // failed; 0 otherwise.
  int errorNumber = 0;

  bool opened() const { return outcome == Outcome::opened; }
};

// Opens the file at path with accessFlags (O_RDONLY, O_RDWR, O_APPEND ...;
// never O_CREAT) without blocking, and keeps the descriptor only when it is
// a regular file. The descriptor blocks again as usual once opened.
RegularFileOpen openRegularFile(const QString& path, int accessFlags);

// openRegularFile, with the descriptor handed over to file, opened in mode
// (which should match accessFlags): file then owns it and closes it, and
// the outcome's fd holds none. When the file cannot take the descriptor the
// outcome is failed, with Qt's words as the problem.
RegularFileOpen openRegularFile(QFile& file, const QString& path, int accessFlags, QIODevice::OpenMode mode);

}  // namespace orvanta
