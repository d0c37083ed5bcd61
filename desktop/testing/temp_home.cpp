/*
 * Builds a temporary home with config, data and runtime folders, then points HOME, the three XDG
 * variables and QSettings' user-scope paths into it, undoing all of that on destruction. setEnv
 * records each variable's earlier value only the first time it is set, with unset kept as nullopt,
 * so the destructor puts back exactly what was there before.
 */
#include "testing/temp_home.hpp"

#include <QDir>
#include <QSettings>

namespace orvanta::testing {
namespace {

void pointSettingsAt(const QString& folder) {
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
}

}  // namespace

TempHome::TempHome() {
  QDir home(dir_.path());
  for (const char* sub : {".config", ".local/share", "run"}) home.mkpath(QString::fromLatin1(sub));
  // Owner-only access (0700), the mode a runtime folder is expected to have.
  QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  setEnv("HOME", path());
  setEnv("XDG_CONFIG_HOME", configHome());
  setEnv("XDG_DATA_HOME", dataHome());
  setEnv("XDG_RUNTIME_DIR", runtimeDir());
  pointSettingsAt(configHome());
}

TempHome::~TempHome() {
  for (const auto& [name, value] : previous_) {
    if (value) {
      qputenv(name.constData(), *value);
    } else {
      qunsetenv(name.constData());
    }
  }
  // Settings follow the restored XDG_CONFIG_HOME, or .config under the restored home when that
  // variable is unset.
  pointSettingsAt(qEnvironmentVariable("XDG_CONFIG_HOME", QDir::homePath() + QStringLiteral("/.config")));
}

QString TempHome::configHome() const { return file(QStringLiteral(".config")); }
QString TempHome::dataHome() const { return file(QStringLiteral(".local/share")); }
QString TempHome::runtimeDir() const { return file(QStringLiteral("run")); }

void TempHome::setEnv(const char* name, const QString& value) {
  const QByteArray key(name);
  if (!previous_.contains(key)) {
    previous_[key] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
  }
  qputenv(name, value.toUtf8());
}

}  // namespace orvanta::testing
