#include "platform/folders.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace orvanta::folders {

QString home() { return QDir::homePath(); }

QString applicationSupport() {
  const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (!location.isEmpty()) return location;
  return home() + QStringLiteral("/Library/Application Support");
}

QString bundlePathFor(const QString& executableDir) {
  const QString dir = QDir::cleanPath(executableDir);
  if (dir.endsWith(QStringLiteral("/Contents/MacOS"))) {
    return QDir::cleanPath(dir + QStringLiteral("/../.."));
  }
  return dir;
}

QString bundlePath() { return bundlePathFor(QCoreApplication::applicationDirPath()); }

QString resourcesPath(const QString& bundle) { return bundle + QStringLiteral("/Contents/Resources"); }

}  // namespace orvanta::folders
