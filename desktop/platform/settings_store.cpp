#include "platform/settings_store.hpp"

#include "platform/stored_file.hpp"

#include <QSettings>
#include <QStandardPaths>

#include <fcntl.h>

#include <memory>
#include <optional>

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

}  // namespace orvanta
