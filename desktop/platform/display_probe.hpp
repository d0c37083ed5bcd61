#pragma once
// Whether the program can show its window at all. On Linux (and the other
// systems whose desktop is X11 or Wayland) a desktop is there when the X
// display named by DISPLAY accepts a connection, or the Wayland socket named
// by WAYLAND_DISPLAY does; without one, Qt would end the program when it
// cannot connect. The program then runs offscreen instead: the service core
// and its REST API as usual, no window. (Where only a Wayland display
// answers, the program asks for Qt's Wayland platform, which Qt would try
// only after X.) On macOS the desktop is always there.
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

// How a display is reached, and whether Qt can use a Wayland one: the
// program's own connect to the X server and to the Wayland socket, and a
// look for Qt's Wayland platform; replaced in tests.
struct Probes {
  std::function<bool(const QByteArray& display)> x11Reachable;
  std::function<bool(const QString& socketPath)> waylandReachable;
  std::function<bool()> waylandPlatformInstalled;

  static Probes system();
};

// The platform the application must be created on, and the line that says
// why when it is the offscreen one.
struct PlatformChoice {
  QByteArray platform;
  QString line;

  bool operator==(const PlatformChoice&) const = default;
};

// None when Qt's own choice shows the window: an X display answers, or the
// user chose a platform, or this is not an X11/Wayland system. The Wayland
// platform when only a Wayland display answers (Qt would otherwise try X
// first); the offscreen one, with its line, when no display can be reached
// (or only a Wayland one that this Qt cannot use). Values from the
// environment are shown with their control characters made visible.
std::optional<PlatformChoice> choosePlatform(const Environment& environment, const Probes& probes);

// Chooses the platform for the application about to be created (through
// QT_QPA_PLATFORM), and prints the line that says it runs offscreen to
// standard error. Call before creating the application.
void chooseReachablePlatform(int argc, char** argv);

// Whether the application's platform puts windows on a screen: false on
// the offscreen and minimal platforms, which draw only into memory, where
// there is no status area, no window to raise, no window manager to tell
// sizes to. Call once the application exists.
bool showsWindows();

}  // namespace orvanta::display
