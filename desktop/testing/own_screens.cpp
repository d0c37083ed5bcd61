#include "testing/own_screens.hpp"

namespace orvanta::testing {
namespace {

// Set before main() by the programs with screens of their own.
QByteArray& ownScreens() {
  static QByteArray configuration;
  return configuration;
}

}  // namespace

bool useOwnScreens(const QByteArray& configuration) {
  ownScreens() = configuration;
  return true;
}

QByteArray screensConfiguration() {
  if (!ownScreens().isEmpty()) return ownScreens();
  // Like a common desktop (the offscreen platform's own default screen is
  // smaller than the main window).
  return R"({"screens": [{"name": "test-screen", "x": 0, "y": 0, "width": 1600, "height": 1000, )"
         R"("logicalDpi": 96, "logicalBaseDpi": 96}]})";
}

}  // namespace orvanta::testing
