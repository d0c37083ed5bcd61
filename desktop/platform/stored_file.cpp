#include "platform/stored_file.hpp"

#include <QFile>

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orvanta {
namespace {

QString kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return QStringLiteral("a FIFO");
  if (S_ISCHR(mode)) return QStringLiteral("a character device");
  if (S_ISBLK(mode)) return QStringLiteral("a block device");
  if (S_ISDIR(mode)) return QStringLiteral("a folder");
  if (S_ISSOCK(mode)) return QStringLiteral("a socket");
  return QStringLiteral("a file of another kind");
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The path a link leads to, every link on the way followed.
std::optional<QString> resolved(const QByteArray& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.constData(), nullptr), &std::free);
  if (real == nullptr) return std::nullopt;
  return QFile::decodeName(real.get());
}

}  // namespace

StoredFileCheck checkStoredFile(const QString& path, std::optional<qint64> maxBytes) {
  const QByteArray name = QFile::encodeName(path);
  struct stat entry {};
  if (::lstat(name.constData(), &entry) != 0) {
    if (errno == ENOENT) return {path, {}};
    return {path, path + QStringLiteral(" cannot be examined: ") + systemError(errno)};
  }
  QString target = path;
  if (S_ISLNK(entry.st_mode)) {
    if (::stat(name.constData(), &entry) != 0) {
      return {path, path + QStringLiteral(" is a link that leads nowhere: ") + systemError(errno)};
    }
    if (!S_ISREG(entry.st_mode)) return {path, path + QStringLiteral(" is a link to ") + kindOf(entry.st_mode)};
    const std::optional<QString> real = resolved(name);
    if (!real) return {path, path + QStringLiteral(" is a link that cannot be followed: ") + systemError(errno)};
    target = *real;
  } else if (!S_ISREG(entry.st_mode)) {
    return {path, path + QStringLiteral(" is ") + kindOf(entry.st_mode) + QStringLiteral(", not a regular file")};
  }
  if (maxBytes && entry.st_size > *maxBytes) {
    return {target, path + QStringLiteral(" is too large (%1 bytes; at most %2)").arg(entry.st_size).arg(*maxBytes)};
  }
  return {target, {}};
}

}  // namespace orvanta
