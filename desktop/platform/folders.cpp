/*
 * Derives the front end's folders from Qt's standard paths and the executable's folder. A
 * process-wide bundle path override is set and restored by BundleOverride's constructor and
 * destructor.
 */
#include "platform/folders.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <utility>

namespace orvanta::folders {
namespace {

// Set only by BundleOverride, on the main thread.
std::optional<QString>& bundleOverride() {
  static std::optional<QString> bundle;
  return bundle;
}

}  // namespace

QString home() { return QDir::homePath(); }

QString applicationSupport() {
  const QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  if (!location.isEmpty()) return location;
  return home() + QStringLiteral("/Library/Application Support");
}

QString bundlePathFor(const QString& executableDir) {
  const QString dir = QDir::cleanPath(executableDir);
  if (dir.endsWith(QStringLiteral("/Contents/MacOS"))) {
    // For example, "/opt/Orvanta.app/Contents/MacOS/" is first cleaned of its trailing slash so
    // the suffix matches, then becomes "/opt/Orvanta.app".
    return QDir::cleanPath(dir + QStringLiteral("/../.."));
  }
  return dir;
}

QString bundlePath() {
  return bundleOverride().value_or(bundlePathFor(QCoreApplication::applicationDirPath()));
}

// std::exchange installs the new bundle and keeps the old value, so nested overrides restore in
// reverse order.
BundleOverride::BundleOverride(const QString& bundle) : previous_(std::exchange(bundleOverride(), bundle)) {}

BundleOverride::~BundleOverride() { bundleOverride() = previous_; }

QString resourcesPath(const QString& bundle) { return bundle + QStringLiteral("/Contents/Resources"); }

}  // namespace orvanta::folders
