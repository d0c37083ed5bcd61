// The main() of every front-end test program: an offscreen QApplication
// (unless a platform is chosen explicitly) in a throw-away home, so that no
// test reads or writes the user's own settings, logs or core configuration.
// It uses the program's interface font, and draws symbols and reads the API
// description files from the build's bundle.

#include "consoles/api_docs.hpp"
#include "testing/temp_home.hpp"
#include "ui/fonts.hpp"
#include "ui/symbol_image.hpp"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  orvanta::testing::TempHome processHome;
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  orvanta::installApplicationFont();
  const orvanta::SymbolImage::BundleOverride buildBundle(QStringLiteral(ORVANTA_BUNDLE_DIR));
  const orvanta::apidocs::BundleOverride descriptionFiles(QStringLiteral(ORVANTA_BUNDLE_DIR));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
