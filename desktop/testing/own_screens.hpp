#pragma once
// The screens a front-end test program runs on. The test main sets them up on
// Qt's offscreen platform whatever platform the caller's environment names:
// one 1600 × 1000 screen, like a common desktop, unless the program names
// screens of its own before main() makes the application. The same goes for
// the variables that scale or restyle what is drawn on them (a developer's
// QT_SCALE_FACTOR=2, say): the test main clears them, and a program that
// tests a scaled screen names its own value.

#include <QByteArray>

namespace orvanta::testing {

// Makes the program's screens those that configuration (the offscreen
// platform's {"screens": [...]}) describes; for a namespace-scope
// initializer. Returns true.
bool useOwnScreens(const QByteArray& configuration);

// The configuration the test main sets up: the program's own, else the one
// 1600 × 1000 screen.
QByteArray screensConfiguration();

// Makes the display variable `name` (one of those pinDisplayVariables()
// clears) `value` in this program; for a namespace-scope initializer.
// Returns true.
bool useOwnDisplayVariable(const char* name, const QByteArray& value);

// Clears the variables of the environment that scale or restyle the screens
// (QT_SCALE_FACTOR, QT_SCREEN_SCALE_FACTORS, QT_FONT_DPI, QT_STYLE_OVERRIDE,
// QT_ENABLE_HIGHDPI_SCALING, QT_SCALE_FACTOR_ROUNDING_POLICY) and sets those
// the program named; for the test main, before it makes the application.
void pinDisplayVariables();

}  // namespace orvanta::testing
