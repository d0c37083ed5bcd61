// The main() of every front-end test program: an offscreen QApplication
// (unless a platform is chosen explicitly) in a throw-away home, so that no
// test reads or writes the user's own settings, logs or core configuration.
// It uses the program's interface font, and takes its resources (symbol
// images, API description files, the menu-bar image) from the build's bundle.

#include "platform/folders.hpp"
#include "testing/temp_home.hpp"
#include "ui/fonts.hpp"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  orvanta::testing::TempHome processHome;
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  orvanta::installApplicationFont();
  const orvanta::folders::BundleOverride buildBundle(QStringLiteral(ORVANTA_BUNDLE_DIR));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
