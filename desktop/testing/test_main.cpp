// The main() of every front-end test program: an offscreen QApplication
// (unless a platform is chosen explicitly) in a throw-away home, so that no
// test reads or writes the user's own settings, logs or core configuration.

#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  orvanta::testing::TempHome processHome;
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
