#include "platform/settings_store.hpp"

#include "platform/stored_file.hpp"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <system_error>

namespace orvanta {
namespace {

// The settings file is read and written only while it is a regular file
// (or a link to one) of sane size that can be read; otherwise QSettings
// never sees it, since it would open a FIFO and wait for a writer, read a
// huge file whole, replace whatever stands there, or replace a file it
// could not read with what little it knows.
StoredFileCheck checkSettingsFile() {
  StoredFileCheck file = checkStoredFile(SettingsStore::fileName(), SettingsStore::maxFileBytes);
  if (!file.usable()) return file;
  const RegularFileOpen opened = openRegularFile(file.path, O_RDONLY);
  if (opened.outcome != RegularFileOpen::Outcome::opened && opened.outcome != RegularFileOpen::Outcome::missing) {
    file.problem = opened.problem;
  }
  return file;
}

std::unique_ptr<QSettings> openSettings() {
  const StoredFileCheck file = checkSettingsFile();
  if (!file.usable()) return nullptr;
  return std::make_unique<QSettings>(file.path, QSettings::IniFormat);
}

}  // namespace

QString SettingsStore::fileName() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Orvanta/Orvanta.conf");
}

std::optional<QString> SettingsStore::fileProblem() {
  StoredFileCheck file = checkSettingsFile();
  if (file.usable()) return std::nullopt;
  return std::move(file.problem);
}

QVariant SettingsStore::value(const QString& key) {
  const std::unique_ptr<QSettings> settings = openSettings();
  return settings ? settings->value(key) : QVariant();
}

std::optional<QByteArray> SettingsStore::data(const QString& key) {
  const QVariant stored = value(key);
  if (stored.typeId() != QMetaType::QByteArray) return std::nullopt;
  return stored.toByteArray();
}

void SettingsStore::setData(const QString& key, const QByteArray& bytes) { setValue(key, bytes); }

std::optional<QString> SettingsStore::string(const QString& key) {
  const QVariant stored = value(key);
  if (stored.typeId() != QMetaType::QString) return std::nullopt;
  return stored.toString();
}

void SettingsStore::setString(const QString& key, const QString& text) { setValue(key, text); }

qint64 SettingsStore::integer(const QString& key) {
  bool ok = false;
  const qint64 number = value(key).toLongLong(&ok);
  return ok ? number : 0;
}

void SettingsStore::setInteger(const QString& key, qint64 number) { setValue(key, number); }

void SettingsStore::setValue(const QString& key, const QVariant& value) {
  if (const std::unique_ptr<QSettings> settings = openSettings()) settings->setValue(key, value);
}

void SettingsStore::remove(const QString& key) {
  if (const std::unique_ptr<QSettings> settings = openSettings()) settings->remove(key);
}

void SettingsStore::restore(const QString& key, const QVariant& value) {
  if (value.isValid()) {
    setValue(key, value);
  } else {
    remove(key);
  }
}

bool SettingsStore::synchronize() {
  const std::unique_ptr<QSettings> settings = openSettings();
  if (!settings) return false;
  settings->sync();
  return settings->status() == QSettings::NoError;
}

std::optional<QString> SettingsStore::writeProblem() {
  const StoredFileCheck file = checkSettingsFile();
  if (!file.usable()) return file.problem;
  // Each with the system's own reason: the file is replaced through a
  // new file beside it, under a lock file made there.
  const auto refused = [](const QString& path, int mode) -> std::optional<QString> {
    if (::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), mode, AT_EACCESS) == 0 || errno == ENOENT) {
      return std::nullopt;
    }
    return path + QStringLiteral(" cannot be written: ") + QString::fromStdString(std::generic_category().message(errno));
  };
  if (std::optional<QString> problem = refused(file.path, W_OK)) return problem;
  return refused(QFileInfo(file.path).path(), W_OK | X_OK);
}

namespace {

// The whole content of an open regular file, when it is at most maxBytes.
std::optional<QByteArray> readAtMost(int fd, qint64 maxBytes) {
  QByteArray bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) return bytes;
    bytes.append(buffer, count);
    if (bytes.size() > maxBytes) return std::nullopt;
  }
}

std::filesystem::path localPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

bool holds(const std::optional<SettingsStore::FileContent>& now, const SettingsStore::FileContent& content) {
  return now && now->exists == content.exists && now->bytes == content.bytes;
}

}  // namespace

std::optional<SettingsStore::FileContent> SettingsStore::fileContent() {
  const StoredFileCheck file = checkSettingsFile();
  if (!file.usable()) return std::nullopt;
  const RegularFileOpen opened = openRegularFile(file.path, O_RDONLY);
  if (opened.outcome == RegularFileOpen::Outcome::missing) return FileContent{};
  if (!opened.opened()) return std::nullopt;
  std::optional<QByteArray> bytes = readAtMost(opened.fd.get(), maxFileBytes);
  std::error_code failure;
  const std::filesystem::file_time_type modified = std::filesystem::last_write_time(localPath(file.path), failure);
  if (!bytes || failure) return std::nullopt;
  return FileContent{.exists = true, .bytes = std::move(*bytes), .modified = modified};
}

// The time of the last change goes back too: a file that holds what it held
// reads as unchanged, also to the settings' own cache of it, which goes by
// the file's size and time.
bool SettingsStore::putBack(const FileContent& content) {
  const StoredFileCheck now = checkStoredFile(fileName());
  if (!now.usable()) return false;  // something other than a file stands there now: left alone
  const RegularFileOpen opened = openRegularFile(now.path, O_RDONLY);
  const bool present = opened.outcome != RegularFileOpen::Outcome::missing;
  const std::optional<QByteArray> bytes =
      opened.opened() ? readAtMost(opened.fd.get(), content.bytes.size()) : std::nullopt;
  if (present == content.exists && (!present || bytes == content.bytes)) return true;

  if (!content.exists) {
    QFile::remove(now.path);
  } else {
    QSaveFile file(now.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content.bytes) != content.bytes.size() || !file.commit()) {
      return false;
    }
    std::error_code ignored;
    std::filesystem::last_write_time(localPath(now.path), content.modified, ignored);
  }
  return holds(fileContent(), content);
}

}  // namespace orvanta
