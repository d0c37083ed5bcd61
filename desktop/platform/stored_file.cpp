/*
 * Checks and opens the files that hold stored state so that only regular files, or links leading
 * to one, are used. checkStoredFile inspects the path with lstat and, for a link, stat and
 * realpath, without opening it; it returns the path to read or replace along with a problem
 * string. openRegularFile opens with O_NONBLOCK so that a FIFO cannot stall the call, checks the
 * open descriptor with fstat, and then clears O_NONBLOCK; openRefused explains a failed open()
 * afterwards. FileDescriptor closes whatever it holds. The QFile overload releases the descriptor
 * only after the QFile has accepted it.
 */
#include "platform/stored_file.hpp"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvanta {
namespace {

// Names a non-regular entry's kind for a problem message. Every caller passes a mode that is
// neither a link nor a regular file, so neither case is tested here.
QString kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
  if (S_ISCHR(mode)) return QStringLiteral("a character device");
  if (S_ISBLK(mode)) return QStringLiteral("a block device");
  if (S_ISDIR(mode)) return QStringLiteral("a folder");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket");
  return QStringLiteral("a file of another kind");
}

// The system's error text, decoded from the local 8-bit encoding; it is used only inside messages.
QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The path a link leads to, every link on the way followed.
std::optional<QString> resolved(const QByteArray& path) {
  // With a null buffer, realpath allocates its result with malloc, which is why free is the
  // deleter. On failure it returns null and sets errno, which the caller then reports.
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.constData(), nullptr), &std::free);
  if (real == nullptr) return std::nullopt;
  return QFile::decodeName(real.get());
}

}  // namespace

StoredFileCheck checkStoredFile(const QString& path, std::optional<qint64> maxBytes) {
  const QByteArray name = QFile::encodeName(path);
  struct stat entry {};
  // lstat sees a link itself rather than what it leads to, so links can be handled separately
  // below.
  if (::lstat(name.constData(), &entry) != 0) {
    // Only ENOENT from lstat means nothing stands at the path, not even a dangling link. That
    // counts as usable, because a write creates the file at the given path.
    if (errno == ENOENT) return {path, {}};
    return {path, path + QStringLiteral(" cannot be examined: ") + systemError(errno)};
  }
  QString target = path;
  if (S_ISLNK(entry.st_mode)) {
    // stat follows every link on the way; a dangling link fails here.
    if (::stat(name.constData(), &entry) != 0) {
      return {path, path + QStringLiteral(" is a link that leads nowhere: ") + systemError(errno)};
    }
    // From here on, entry describes the link's target, so the size test below measures the target.
    // For example, a link to a 10-byte file with maxBytes 9 is too large.
    if (!S_ISREG(entry.st_mode)) return {path, path + QStringLiteral(" is a link to ") + kindOf(entry.st_mode)};
    const std::optional<QString> real = resolved(name);
    if (!real) return {path, path + QStringLiteral(" is a link that cannot be followed: ") + systemError(errno)};
    // Replacing the canonical target rather than the link leaves the link in place and still
    // pointing at the new contents.
    target = *real;
  } else if (!S_ISREG(entry.st_mode)) {
    return {path, path + QStringLiteral(" is ") + kindOf(entry.st_mode) + QStringLiteral(", not a regular file")};
  }
  // With a 10-byte file, maxBytes 10 passes and maxBytes 9 gives "is too large (10 bytes; at most
  // 9)". The result keeps the target path but carries a problem, so it is not usable.
  if (maxBytes && entry.st_size > *maxBytes) {
    return {target, path + QStringLiteral(" is too large (%1 bytes; at most %2)").arg(entry.st_size).arg(*maxBytes)};
  }
  return {target, {}};
}

// The self-check keeps a self-move from closing its own descriptor. Otherwise the held descriptor
// is closed first, and other is left empty at -1.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// -1 is the empty state left by the default constructor, by moves and by release; only values of 0
// or more are closed.
FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

namespace {

// Builds a refusal whose fd stays empty. errorNumber stays 0 unless a failing system call supplied
// one.
RegularFileOpen notOpened(RegularFileOpen::Outcome outcome, QString problem, int errorNumber = 0) {
  RegularFileOpen result;
  result.outcome = outcome;
  result.problem = std::move(problem);
  result.errorNumber = errorNumber;
  return result;
}

// Why open() refused path: a kind of file that is no regular one (a folder,
// a FIFO without a reader, a socket, a link that leads nowhere), nothing at
// all, or a regular file it may not open.
RegularFileOpen openRefused(const QString& path, const QByteArray& name, int error) {
  using Outcome = RegularFileOpen::Outcome;
  struct stat entry {};
  // After open() follows links, ENOENT means either nothing at all or a dangling link; lstat tells
  // the two apart.
  if (error == ENOENT) {
    if (::lstat(name.constData(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
      return notOpened(Outcome::notRegular, path + QStringLiteral(" is a link that leads nowhere"));
    }
    return notOpened(Outcome::missing, path + QStringLiteral(" does not exist"));
  }
  // For any other error, stat explains refusals caused by the kind of entry. For example, EISDIR
  // for a folder opened for writing, or ENXIO for a FIFO opened write-only under O_NONBLOCK with
  // no reader.
  if (::stat(name.constData(), &entry) == 0 && !S_ISREG(entry.st_mode)) {
    return notOpened(Outcome::notRegular,
                     path + QStringLiteral(" is ") + kindOf(entry.st_mode) + QStringLiteral(", not a regular file"));
  }
  // A regular file, or an entry stat could not examine, that open() still refused: the error
  // number is passed on.
  return notOpened(Outcome::failed, path + QStringLiteral(" cannot be opened: ") + systemError(error), error);
}

}  // namespace

RegularFileOpen openRegularFile(const QString& path, int accessFlags) {
  using Outcome = RegularFileOpen::Outcome;
  const QByteArray name = QFile::encodeName(path);
  // O_CREAT is stripped so that a missing file is reported instead of created. O_NONBLOCK lets
  // opening a FIFO return at once instead of waiting for the other end. O_CLOEXEC keeps the
  // descriptor out of any program started with exec.
  FileDescriptor fd(::open(name.constData(), (accessFlags & ~O_CREAT) | O_NONBLOCK | O_CLOEXEC));
  // errno is read at once, before another call can change it.
  if (!fd.isOpen()) return openRefused(path, name, errno);
  struct stat opened {};
  // fstat checks the very object that was opened, so replacing the path after open() cannot change
  // the answer. On every early return, fd's destructor closes the descriptor.
  if (::fstat(fd.get(), &opened) != 0) {
    return notOpened(Outcome::failed, path + QStringLiteral(" cannot be examined: ") + systemError(errno), errno);
  }
  // A FIFO opened read-only succeeds under O_NONBLOCK and is refused here instead.
  if (!S_ISREG(opened.st_mode)) {
    return notOpened(Outcome::notRegular,
                     path + QStringLiteral(" is ") + kindOf(opened.st_mode) + QStringLiteral(", not a regular file"));
  }
  const int flags = ::fcntl(fd.get(), F_GETFL);
  // Only O_NONBLOCK is cleared, so other status flags such as O_APPEND are kept; later reads and
  // writes block as usual.
  if (flags == -1 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) == -1) {
    return notOpened(Outcome::failed, path + QStringLiteral(" cannot be opened: ") + systemError(errno), errno);
  }
  RegularFileOpen result;
  result.outcome = Outcome::opened;
  // Moved into the result so that the descriptor outlives the local's destructor.
  result.fd = std::move(fd);
  return result;
}

RegularFileOpen openRegularFile(QFile& file, const QString& path, int accessFlags, QIODevice::OpenMode mode) {
  // Every check happens in the first overload; on refusal the QFile is never touched.
  RegularFileOpen opened = openRegularFile(path, accessFlags);
  if (!opened.opened()) return opened;
  // AutoCloseHandle makes the QFile close the descriptor when it closes. If the QFile refuses,
  // opened.fd still owns the descriptor and closes it on return.
  if (!file.open(opened.fd.get(), mode, QFileDevice::AutoCloseHandle)) {
    return notOpened(RegularFileOpen::Outcome::failed, path + QStringLiteral(" cannot be opened: ") + file.errorString());
  }
  // Released only after the QFile has accepted it, so exactly one owner ever closes it.
  opened.fd.release();
  return opened;
}

}  // namespace orvanta
