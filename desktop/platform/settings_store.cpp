#include "platform/settings_store.hpp"

#include <QSettings>

namespace orvanta {
namespace {

QSettings openSettings() { return QSettings(QStringLiteral("Orvanta"), QStringLiteral("Orvanta")); }

}  // namespace

QVariant SettingsStore::value(const QString& key) { return openSettings().value(key); }

std::optional<QByteArray> SettingsStore::data(const QString& key) {
  const QVariant stored = value(key);
  if (stored.typeId() != QMetaType::QByteArray) return std::nullopt;
  return stored.toByteArray();
}

void SettingsStore::setData(const QString& key, const QByteArray& bytes) {
  openSettings().setValue(key, bytes);
}

std::optional<QString> SettingsStore::string(const QString& key) {
  const QVariant stored = value(key);
  if (stored.typeId() != QMetaType::QString) return std::nullopt;
  return stored.toString();
}

void SettingsStore::setString(const QString& key, const QString& text) { openSettings().setValue(key, text); }

qint64 SettingsStore::integer(const QString& key) {
  bool ok = false;
  const qint64 number = value(key).toLongLong(&ok);
  return ok ? number : 0;
}

void SettingsStore::setInteger(const QString& key, qint64 number) { openSettings().setValue(key, number); }

void SettingsStore::remove(const QString& key) { openSettings().remove(key); }

void SettingsStore::restore(const QString& key, const QVariant& value) {
  if (value.isValid()) {
    openSettings().setValue(key, value);
  } else {
    remove(key);
  }
}

bool SettingsStore::synchronize() {
  QSettings settings = openSettings();
  settings.sync();
  return settings.status() == QSettings::NoError;
}

}  // namespace orvanta
