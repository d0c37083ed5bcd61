#pragma once
// Where the front end finds its folders: the user's home, the per-user
// application data folder ("Application Support"), and the bundle-shaped
// folder the program runs from (Orvanta.app/Contents/MacOS/orvanta, with its
// files in Orvanta.app/Contents/Resources).

#include <QString>

#include <optional>

namespace orvanta::folders {

// The user's home folder.
QString home();

// The per-user application data folder: ~/.local/share (or $XDG_DATA_HOME)
// on Linux, ~/Library/Application Support on macOS; home +
// "/Library/Application Support" when the system names none.
QString applicationSupport();

// The bundle folder of a program whose executable lives in
// executableDir: the folder two levels up when executableDir ends in
// "Contents/MacOS", else executableDir itself.
QString bundlePathFor(const QString& executableDir);

// The running program's bundle folder, or the one a BundleOverride names.
QString bundlePath();

// Makes bundlePath() name another bundle while it lives: tests read the
// resources of the build's bundle, or of a folder of their own. Main thread
// only.
class BundleOverride {
public:
  explicit BundleOverride(const QString& bundle);
  ~BundleOverride();
  BundleOverride(const BundleOverride&) = delete;
  BundleOverride& operator=(const BundleOverride&) = delete;

private:
  std::optional<QString> previous_;
};

// The bundle's resource folder: bundle + "/Contents/Resources".
QString resourcesPath(const QString& bundle);

}  // namespace orvanta::folders
