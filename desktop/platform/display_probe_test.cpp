// Which platform the program asks Qt for: offscreen without any display
// named, or when none of the displays named can be reached (or only a
// Wayland one Qt has no platform for here), Wayland when only a Wayland
// display answers, and Qt's own choice when an X display answers or the
// user chose a platform; the real probes against a socket that listens and
// an X display that is not there.

#include "platform/display_probe.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocalServer>
#include <QStringList>
#include <QTemporaryDir>

namespace orvanta::display {
namespace {

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)

// Probes that reach only what the case lists.
struct ListedProbes {
  // Both lists are matched by exact string, so a socket entry must be the full path that
  // choosePlatform builds, for example "/run/user/7/wayland-0" from the runtime folder plus
  // WAYLAND_DISPLAY.
  QByteArrayList reachableDisplays;
  QStringList reachableSockets;
  // Defaults to true, so most cases test reachability alone; setting it false checks that a
  // reachable socket without Qt's Wayland platform still leads to offscreen.
  bool waylandPlatform = true;

  // The lambdas capture this, so the returned Probes must not outlive the ListedProbes; here each
  // one is used only within its own choosePlatform call.
  Probes probes() const {
    return {[this](const QByteArray& display) { return reachableDisplays.contains(display); },
            [this](const QString& socket) { return reachableSockets.contains(socket); },
            [this] { return waylandPlatform; }};
  }
};

TEST(DisplayProbeTest, ChoosesAPlatformThatCanBeReached) {
  const QString offscreen = ": Orvanta runs without its window (offscreen)";
  // Every offscreen line is the reason followed by this suffix, so a case needs to give only the
  // reason.
  const auto offscreenWith = [&](const QString& why) { return PlatformChoice{"offscreen", why + offscreen}; };
  const PlatformChoice wayland{"wayland", {}};
  struct Case {
    const char* name;
    Environment environment;
    // Aggregate order is displays, sockets, platform flag: {{":43"}} reaches only that X display,
    // and {{}, {path}} reaches only that socket.
    ListedProbes reachable;
    std::optional<PlatformChoice> expected;
  };
  // In the case without a runtime folder, the bare name "wayland-0" is listed as reachable yet the
  // result is offscreen. A relative name with no runtime folder must not be looked up as it
  // stands. Control bytes and bytes past ASCII are expected as \xNN escapes, one per byte, while
  // printable characters such as "[2J" stay as they are.
  const Case cases[] = {
      {"nothing named", {}, {}, offscreenWith("no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)")},
      {"an X display that answers", {.display = ":43"}, {{":43"}}, std::nullopt},
      {"an X display that does not answer", {.display = ":43"}, {}, offscreenWith("no display could be reached (DISPLAY=:43)")},
      {"a Wayland socket in the runtime folder", {.waylandDisplay = "wayland-0", .runtimeDir = "/run/user/7"},
       {{}, {"/run/user/7/wayland-0"}}, wayland},
      {"a Wayland socket by its whole path", {.waylandDisplay = "/tmp/w/sock"}, {{}, {"/tmp/w/sock"}}, wayland},
      {"a Wayland display Qt has no platform for",
       {.waylandDisplay = "wayland-0", .runtimeDir = "/run/user/7"}, {{}, {"/run/user/7/wayland-0"}, false},
       offscreenWith("no display could be reached (WAYLAND_DISPLAY=wayland-0, which Qt has no platform for here)")},
      {"a Wayland name without a runtime folder", {.waylandDisplay = "wayland-0"}, {{}, {"wayland-0"}},
       offscreenWith("no display could be reached (WAYLAND_DISPLAY=wayland-0)")},
      {"X there, Wayland too", {.display = ":43", .waylandDisplay = "wayland-0", .runtimeDir = "/run/user/7"},
       {{":43"}, {"/run/user/7/wayland-0"}}, std::nullopt},
      {"X gone, Wayland there", {.display = ":43", .waylandDisplay = "wayland-0", .runtimeDir = "/run/user/7"},
       {{}, {"/run/user/7/wayland-0"}}, wayland},
      {"both gone", {.display = ":43", .waylandDisplay = "wayland-0", .runtimeDir = "/run/user/7"}, {},
       offscreenWith("no display could be reached (DISPLAY=:43; WAYLAND_DISPLAY=wayland-0)")},
      {"a name holding control characters", {.display = ":4\n3\x1b[2J"}, {},
       offscreenWith("no display could be reached (DISPLAY=:4\\x0a3\\x1b[2J)")},
      {"a name holding C1 controls and other bytes past ASCII", {.display = ":4\xc2\x9b" "2J\xff"}, {},
       offscreenWith("no display could be reached (DISPLAY=:4\\xc2\\x9b2J\\xff)")},
      {"a platform chosen in the environment", {.qpaPlatform = "xcb"}, {}, std::nullopt},
      {"a platform chosen by argument", {.platformArgument = true}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the failing case in the test output.
    SCOPED_TRACE(c.name);
    const std::optional<PlatformChoice> choice = choosePlatform(c.environment, c.reachable.probes());
    // On a mismatch this prints the platform and line that were chosen, or "Qt's own" for nullopt.
    EXPECT_EQ(choice, c.expected) << (choice ? choice->platform.toStdString() + " " + choice->line.toStdString()
                                             : std::string("Qt's own"));
  }
}

// Only the "-platform" flag counts; the value "offscreen" appearing alone does not.
TEST(DisplayProbeTest, TheArgumentsNameAChosenPlatform) {
  char program[] = "orvanta";
  char platform[] = "-platform";
  char name[] = "offscreen";
  // Both argv arrays end in nullptr as main's does, and argc counts only the entries before it.
  char* withPlatform[] = {program, platform, name, nullptr};
  char* without[] = {program, name, nullptr};
  EXPECT_TRUE(Environment::current(3, withPlatform).platformArgument);
  EXPECT_FALSE(Environment::current(2, without).platformArgument);
}

TEST(DisplayProbeTest, TheSystemProbesConnectForReal) {
  const Probes probes = Probes::system();
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const QString socket = folder.filePath("wayland-test");
  QLocalServer server;
  // A QLocalServer listening in a temporary folder is a Unix socket that accepts, so the real
  // probe must connect to it and fail on a path nobody listens on.
  ASSERT_TRUE(server.listen(socket));
  EXPECT_TRUE(probes.waylandReachable(socket));
  EXPECT_FALSE(probes.waylandReachable(folder.filePath("wayland-gone")));

  // A display number nobody serves.
  int number = 4093;
  while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) ++number;
  // The loop left number at the first display from 4093 up with no socket in /tmp/.X11-unix, so
  // connecting must fail.
  EXPECT_FALSE(probes.x11Reachable(":" + QByteArray::number(number)));
}

#else

// Outside the X11/Wayland branch, even an empty environment gives nullopt, so Qt's own platform is
// used.
TEST(DisplayProbeTest, TheDesktopIsAlwaysThere) {
  EXPECT_EQ(choosePlatform({}, Probes::system()), std::nullopt);
}

#endif

}  // namespace
}  // namespace orvanta::display
