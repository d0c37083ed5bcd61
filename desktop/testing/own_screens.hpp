#pragma once
// The screens a front-end test program runs on. The test main sets them up on
// Qt's offscreen platform whatever platform the caller's environment names:
// one 1600 × 1000 screen, like a common desktop, unless the program names
// screens of its own before main() makes the application.

#include <QByteArray>

namespace orvanta::testing {

// Makes the program's screens those that configuration (the offscreen
// platform's {"screens": [...]}) describes; for a namespace-scope
// initializer. Returns true.
bool useOwnScreens(const QByteArray& configuration);

// The configuration the test main sets up: the program's own, else the one
// 1600 × 1000 screen.
QByteArray screensConfiguration();

}  // namespace orvanta::testing
