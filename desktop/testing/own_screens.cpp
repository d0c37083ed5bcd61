#include "testing/own_screens.hpp"

#include <QMap>
#include <QtGlobal>

#include <array>

namespace orvanta::testing {
namespace {

constexpr std::array displayVariables{
    "QT_SCALE_FACTOR",   "QT_SCREEN_SCALE_FACTORS",   "QT_FONT_DPI",
    "QT_STYLE_OVERRIDE", "QT_ENABLE_HIGHDPI_SCALING", "QT_SCALE_FACTOR_ROUNDING_POLICY",
};

// Set before main() by the programs that test a scaled or restyled screen.
QMap<QByteArray, QByteArray>& ownDisplayVariables() {
  static QMap<QByteArray, QByteArray> variables;
  return variables;
}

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

bool useOwnDisplayVariable(const char* name, const QByteArray& value) {
  ownDisplayVariables().insert(name, value);
  return true;
}

void pinDisplayVariables() {
  for (const char* name : displayVariables) qunsetenv(name);
  const QMap<QByteArray, QByteArray>& own = ownDisplayVariables();
  for (auto variable = own.cbegin(); variable != own.cend(); ++variable) {
    qputenv(variable.key().constData(), variable.value());
  }
}

}  // namespace orvanta::testing
