/*
 * Decides, on Unix systems other than Apple's, which Qt platform to start with when the user named
 * none. It reads the platform, display and runtime variables and the command line. It then probes
 * the X server through libxcb, the Wayland socket and the installed Wayland plugin, and may set
 * QT_QPA_PLATFORM to wayland or offscreen, with a line on standard error saying why. The probes
 * are function values, so choosePlatform can be run against any answers; on other systems it
 * chooses nothing.
 */
#include "platform/display_probe.hpp"

#include <QGuiApplication>

#include <QDir>
#include <QLibraryInfo>
#include <QStringList>
#include <QtGlobal>

#include <cstdio>
#include <cstring>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#define ORVANTA_X11_OR_WAYLAND 1
#endif

namespace orvanta::display {
namespace {

// Control characters (a line break, an escape sequence) written as \xNN, so
// that a value from the environment shows as what it is.
QString visible(const QByteArray& value) {
  QString text;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    // Backslash is escaped too, so an escape cannot be mistaken for literal text. Bytes of 0x7f
    // and above, including each byte of a UTF-8 character, are written one by one.
    if (byte < 0x20 || byte >= 0x7f || byte == '\\') {
      // Two zero-padded lowercase hex digits: a line feed becomes \x0a.
      text += QStringLiteral("\\x%1").arg(byte, 2, 16, QLatin1Char('0'));
    } else {
      text += QLatin1Char(c);
    }
  }
  return text;
}

#ifdef ORVANTA_X11_OR_WAYLAND

// A connection to the X server, made (and closed) through libxcb as Qt's
// own X11 platform makes it: the display's address, its authorisation and
// the server's answer are all checked. Without libxcb, Qt could not show a
// window on X either.
bool connectsToX11(const QByteArray& display) {
  using Connect = void* (*)(const char*, int*);
  using HasError = int (*)(void*);
  using Disconnect = void (*)(void*);
  // RTLD_LOCAL keeps libxcb's symbols out of the global lookup; with no libxcb the X display
  // counts as unreachable.
  void* library = ::dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  const auto connect = reinterpret_cast<Connect>(::dlsym(library, "xcb_connect"));
  const auto hasError = reinterpret_cast<HasError>(::dlsym(library, "xcb_connection_has_error"));
  const auto disconnect = reinterpret_cast<Disconnect>(::dlsym(library, "xcb_disconnect"));
  bool reached = false;
  // A missing symbol leaves reached false.
  if (connect != nullptr && hasError != nullptr && disconnect != nullptr) {
    void* connection = connect(display.constData(), nullptr);
    // xcb_connect never answers null: a failed connection is an error object.
    reached = connection != nullptr && hasError(connection) == 0;
    if (connection != nullptr) disconnect(connection);
  }
  ::dlclose(library);
  return reached;
}

bool connectsToSocket(const QString& path) {
  const QByteArray name = path.toLocal8Bit();
  sockaddr_un address{};
  // The path must leave room for the terminating zero the zeroed address already holds; an empty
  // or overlong path fails before any socket is made.
  if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
  // SOCK_CLOEXEC keeps the descriptor from passing into programs started later.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // The connection succeeds only when a server listens there; the descriptor is closed either way.
  const bool reached = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return reached;
}

// Qt's Wayland platform comes as plugins of its own ("libqwayland-egl.so",
// "libqwayland-generic.so"), installed apart from Qt itself.
bool hasWaylandPlatform() {
  const QDir platforms(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"));
  // Any file whose name contains qwayland counts as the plugin.
  return !platforms.entryList({QStringLiteral("*qwayland*")}, QDir::Files).isEmpty();
}

#endif

// WAYLAND_DISPLAY names a socket in XDG_RUNTIME_DIR, or gives its whole path.
std::optional<QString> waylandSocketPath(const Environment& environment) {
  const QString name = QString::fromLocal8Bit(environment.waylandDisplay);
  // An absolute name is the socket itself. Otherwise wayland-0 in /run/user/1000 gives
  // /run/user/1000/wayland-0, and no runtime directory gives no path.
  if (name.startsWith(QLatin1Char('/'))) return name;
  if (environment.runtimeDir.isEmpty()) return std::nullopt;
  return QString::fromLocal8Bit(environment.runtimeDir) + QLatin1Char('/') + name;
}

}  // namespace

Environment Environment::current(int argc, char** argv) {
  Environment environment{qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"),
                          qgetenv("XDG_RUNTIME_DIR")};
  // Skips the program name; only -platform or --platform as an argument of its own is recognised.
  for (int i = 1; i < argc; ++i) {
    const QByteArray argument(argv[i]);
    if (argument == "-platform" || argument == "--platform") environment.platformArgument = true;
  }
  return environment;
}

Probes Probes::system() {
#ifdef ORVANTA_X11_OR_WAYLAND
  return {connectsToX11, connectsToSocket, hasWaylandPlatform};
#else
  // Elsewhere every probe answers yes.
  return {[](const QByteArray&) { return true; }, [](const QString&) { return true; }, [] { return true; }};
#endif
}

std::optional<PlatformChoice> choosePlatform(const Environment& environment, const Probes& probes) {
#ifndef ORVANTA_X11_OR_WAYLAND
  Q_UNUSED(environment);
  Q_UNUSED(probes);
  return std::nullopt;
#else
  // A platform the user named, by variable or by argument, is left to Qt.
  if (!environment.qpaPlatform.isEmpty() || environment.platformArgument) return std::nullopt;
  const QByteArray offscreen("offscreen");
  const QString runsOffscreen = QStringLiteral(": Orvanta runs without its window (offscreen)");
  // Without either variable nothing is probed.
  if (environment.display.isEmpty() && environment.waylandDisplay.isEmpty()) {
    return PlatformChoice{offscreen,
                          QStringLiteral("no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)") + runsOffscreen};
  }
  // A reachable X server wins even when Wayland is also set, and Qt keeps its own default.
  if (!environment.display.isEmpty() && probes.x11Reachable(environment.display)) return std::nullopt;
  QStringList tried;
  if (!environment.display.isEmpty()) tried.append(QStringLiteral("DISPLAY=") + visible(environment.display));
  if (!environment.waylandDisplay.isEmpty()) {
    const std::optional<QString> socket = waylandSocketPath(environment);
    QString wayland = QStringLiteral("WAYLAND_DISPLAY=") + visible(environment.waylandDisplay);
    if (socket && probes.waylandReachable(*socket)) {
      // Wayland is chosen only when its socket answers and a plugin is installed; this choice has
      // no line to print.
      if (probes.waylandPlatformInstalled()) return PlatformChoice{"wayland", {}};
      wayland += QStringLiteral(", which Qt has no platform for here");
    }
    tried.append(wayland);
  }
  // For an unreachable DISPLAY=:1 alone, the line reads "no display could be reached (DISPLAY=:1)"
  // followed by the offscreen note.
  return PlatformChoice{offscreen,
                        QStringLiteral("no display could be reached (%1)").arg(tried.join(QStringLiteral("; "))) +
                            runsOffscreen};
#endif
}

void chooseReachablePlatform(int argc, char** argv) {
  // Must run before the QGuiApplication is built, since Qt reads QT_QPA_PLATFORM then.
  const std::optional<PlatformChoice> choice = choosePlatform(Environment::current(argc, argv), Probes::system());
  if (!choice) return;
  qputenv("QT_QPA_PLATFORM", choice->platform);
  // The wayland choice sets the variable silently.
  if (choice->line.isEmpty()) return;
  std::fprintf(stderr, "%s\n", choice->line.toLocal8Bit().constData());
  std::fflush(stderr);
}

bool showsWindows() {
  const QString platform = QGuiApplication::platformName();
  // The minimal platform, like offscreen, shows no windows.
  return platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal");
}

}  // namespace orvanta::display
