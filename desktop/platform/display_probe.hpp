#pragma once
// Whether the program can show its window at all. On Linux (and the other
// systems whose desktop is X11 or Wayland) a desktop is there when the X
// display named by DISPLAY accepts a connection, or the Wayland socket named
// by WAYLAND_DISPLAY does; without one, Qt would end the program when it
// cannot connect. The program then runs offscreen instead: the service core
// and its REST API as usual, no window. On macOS the desktop is always there.
//
// Looked at before the application object exists, so that the platform can
// still be chosen.

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace orvanta::display {

// What decides it: the environment, as the program was started.
struct Environment {
  QByteArray qpaPlatform;     // QT_QPA_PLATFORM
  QByteArray display;         // DISPLAY
  QByteArray waylandDisplay;  // WAYLAND_DISPLAY
  QByteArray runtimeDir;      // XDG_RUNTIME_DIR
  bool platformArgument = false;  // "-platform" among the arguments

  // The process's own environment and arguments.
  static Environment current(int argc, char** argv);
};

// How a display is reached; the program's own connect to the X server and
// to the Wayland socket, replaced in tests.
struct Probes {
  std::function<bool(const QByteArray& display)> x11Reachable;
  std::function<bool(const QString& socketPath)> waylandReachable;

  static Probes system();
};

// The line that says the program runs offscreen, and why; none when it
// shows its window (a display was reached, or the platform was chosen by
// the user, or this is not an X11/Wayland system). Values from the
// environment are shown with their control characters made visible.
std::optional<QString> offscreenReason(const Environment& environment, const Probes& probes);

// Chooses the offscreen platform for the application about to be created
// when no display is reachable, and prints the line that says so to
// standard error. Call before creating the application.
void runOffscreenWithoutDisplay(int argc, char** argv);

}  // namespace orvanta::display
