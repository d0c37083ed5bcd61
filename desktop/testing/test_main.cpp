// The main() of every front-end test program: an offscreen QApplication on a
// 1600 × 1000 screen (or the program's own, testing/own_screens.hpp) in a
// throw-away home, so that no test reads or writes the user's own settings,
// logs or core configuration.
// It uses the program's interface font, and takes its resources (symbol
// images, API description files, the menu-bar image) from the build's bundle.

#include "platform/folders.hpp"
#include "testing/own_screens.hpp"
#include "testing/temp_home.hpp"
#include "ui/fonts.hpp"
#include "ui/key_holds.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>

namespace {

// The offscreen platform on the program's screens (testing/own_screens.hpp),
// described in a file in home; a program's own QT_SCALE_FACTOR scales them as
// on a real display.
QByteArray offscreenPlatform(const orvanta::testing::TempHome& home) {
  const QString path = home.file(QStringLiteral("offscreen-screen.json"));
  QFile config(path);
  const QByteArray screens = orvanta::testing::screensConfiguration();
  if (!config.open(QIODevice::WriteOnly) || config.write(screens) != screens.size()) return "offscreen";
  return "offscreen:configfile=" + QFile::encodeName(path);
}

}  // namespace

int main(int argc, char** argv) {
  orvanta::testing::TempHome processHome;
  // The screens are part of what the tests check (window sizes and places,
  // pictures), so they are these whatever platform the caller's environment
  // names (QT_QPA_PLATFORM=offscreen is a common setting for headless runs).
  qputenv("QT_QPA_PLATFORM", offscreenPlatform(processHome));
  // Likewise their scale, font resolution and style.
  orvanta::testing::pinDisplayVariables();
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  orvanta::installApplicationFont();
  orvanta::KeyHolds::watchApplication();
  const orvanta::folders::BundleOverride buildBundle(QStringLiteral(ORVANTA_BUNDLE_DIR));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
