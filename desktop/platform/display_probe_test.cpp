// Whether the program runs offscreen: without any display named, or when
// none of the displays named can be reached, and never when the user chose
// a platform; the real probes against a socket that listens and an X display
// that is not there.

#include "platform/display_probe.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocalServer>
#include <QStringList>
#include <QTemporaryDir>

namespace orvanta::display {
namespace {

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)

// Probes that reach only what the case lists, and record what they were
// asked.
struct RecordedProbes {
  QByteArrayList reachableDisplays;
  QStringList reachableSockets;
  QByteArrayList askedDisplays;
  QStringList askedSockets;

  Probes probes() {
    return {[this](const QByteArray& display) {
              askedDisplays.append(display);
              return reachableDisplays.contains(display);
            },
            [this](const QString& socket) {
              askedSockets.append(socket);
              return reachableSockets.contains(socket);
            }};
  }
};

TEST(DisplayProbeTest, RunsOffscreenOnlyWhenNoDisplayNamedCanBeReached) {
  const QString offscreen = ": Orvanta runs without its window (offscreen)";
  struct Case {
    const char* name;
    Environment environment;
    QByteArrayList reachableDisplays;
    QStringList reachableSockets;
    std::optional<QString> expected;
  };
  const Case cases[] = {
      {"nothing named", {}, {}, {}, "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)" + offscreen},
      {"an X display that answers", {.display = ":43"}, {":43"}, {}, std::nullopt},
      {"an X display that does not answer", {.display = ":43"}, {}, {},
       "no display could be reached (DISPLAY=:43)" + offscreen},
      {"a Wayland socket in the runtime folder", {.waylandDisplay = "wayland-0", .runtimeDir = "/run/user/7"}, {},
       {"/run/user/7/wayland-0"}, std::nullopt},
      {"a Wayland socket by its whole path", {.waylandDisplay = "/tmp/w/sock"}, {}, {"/tmp/w/sock"}, std::nullopt},
      {"a Wayland name without a runtime folder", {.waylandDisplay = "wayland-0"}, {}, {"wayland-0"},
       "no display could be reached (WAYLAND_DISPLAY=wayland-0)" + offscreen},
      {"X gone, Wayland there",
       {.display = ":43", .waylandDisplay = "wayland-0", .runtimeDir = "/run/user/7"}, {}, {"/run/user/7/wayland-0"},
       std::nullopt},
      {"both gone", {.display = ":43", .waylandDisplay = "wayland-0", .runtimeDir = "/run/user/7"}, {}, {},
       "no display could be reached (DISPLAY=:43, WAYLAND_DISPLAY=wayland-0)" + offscreen},
      {"a name holding control characters", {.display = ":4\n3\x1b[2J"}, {}, {},
       "no display could be reached (DISPLAY=:4\\x0a3\\x1b[2J)" + offscreen},
      {"a platform chosen in the environment", {.qpaPlatform = "xcb"}, {}, {}, std::nullopt},
      {"a platform chosen by argument", {.platformArgument = true}, {}, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordedProbes recorded{c.reachableDisplays, c.reachableSockets, {}, {}};
    const std::optional<QString> reason = offscreenReason(c.environment, recorded.probes());
    EXPECT_EQ(reason, c.expected) << reason.value_or("none").toStdString();
  }
}

TEST(DisplayProbeTest, TheArgumentsNameAChosenPlatform) {
  char program[] = "orvanta";
  char platform[] = "-platform";
  char name[] = "offscreen";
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
  ASSERT_TRUE(server.listen(socket));
  EXPECT_TRUE(probes.waylandReachable(socket));
  EXPECT_FALSE(probes.waylandReachable(folder.filePath("wayland-gone")));

  // A display number nobody serves.
  int number = 4093;
  while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))) ++number;
  EXPECT_FALSE(probes.x11Reachable(":" + QByteArray::number(number)));
}

#else

TEST(DisplayProbeTest, TheDesktopIsAlwaysThere) {
  EXPECT_EQ(offscreenReason({}, Probes::system()), std::nullopt);
}

#endif

}  // namespace
}  // namespace orvanta::display
