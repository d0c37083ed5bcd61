// Orvanta: the menu-bar application that runs the Tarnlink service core and
// its window. One copy runs per user; SIGINT, SIGTERM and SIGHUP quit it
// like its quit item. Without a display it can reach, it runs offscreen: the
// service core and the REST API as usual, no window.

#include "app/app_delegate.hpp"
#include "app/single_instance.hpp"
#include "app/termination_signals.hpp"
#include "platform/display_probe.hpp"
#include "platform/large_blocks.hpp"
#include "platform/version.hpp"
#include "ui/fonts.hpp"
#include "ui/key_holds.hpp"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
  orvanta::returnLargeBlocksToTheSystem();
  orvanta::display::chooseReachablePlatform(argc, argv);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Orvanta"));
  QApplication::setApplicationVersion(QString::fromLatin1(orvanta::version::shortVersionString));
  // The program lives in the menu bar; closing its window does not end it.
  QApplication::setQuitOnLastWindowClosed(false);

  orvanta::SingleInstance singleInstance(orvanta::SingleInstance::defaultPaths());
  switch (singleInstance.claim()) {
    case orvanta::SingleInstance::Role::running:
      break;
    case orvanta::SingleInstance::Role::handedOff:
      return 0;
    case orvanta::SingleInstance::Role::unreachable:
      std::fputs("Orvanta is already running but did not answer; try again in a moment.\n", stderr);
      return 1;
  }

  orvanta::installApplicationFont();
  orvanta::KeyHolds::watchApplication();
  orvanta::AppDelegate delegate;
  if (!orvanta::display::showsWindows()) delegate.runWithoutWindow();
  QObject::connect(&singleInstance, &orvanta::SingleInstance::activateRequested, &delegate,
                   [&delegate] { delegate.openMainWindow(); });
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate, &orvanta::AppDelegate::applicationWillTerminate);
  const orvanta::TerminationSignals quitOnSignals([] { QCoreApplication::quit(); });

  delegate.applicationDidFinishLaunching();
  return QApplication::exec();
}
