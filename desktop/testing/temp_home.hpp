#pragma once
// A fresh, empty user home for one test: HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME and XDG_RUNTIME_DIR point into a temporary folder, and the
// stored settings live there too. The previous values come back when it is
// destroyed. Use it on the main thread, around everything the test does.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <optional>

namespace orvanta::testing {

class TempHome {
public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  // The home folder.
  QString path() const { return dir_.path(); }
  // A path below the home folder.
  QString file(const QString& relative) const { return dir_.filePath(relative); }

  QString configHome() const;
  QString dataHome() const;
  QString runtimeDir() const;

private:
  void setEnv(const char* name, const QString& value);

  QTemporaryDir dir_;
  std::map<QByteArray, std::optional<QByteArray>> previous_;
};

}  // namespace orvanta::testing
