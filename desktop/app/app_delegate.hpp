#pragma once
// The application's delegate object and the front end's composition root: it
// owns the one service manager, the menu-bar status item with its quit menu,
// the main window controller and the log-maintenance timer, and builds the
// window over the service manager, which the window hands to each page that
// needs it. At launch it starts the service core and opens the main window;
// it restarts the core whenever the settings page posts
// "RestartWebSocketServer". It lives until the process ends. Main thread
// only.

#include "host/tarnlink_core_manager.hpp"
#include "platform/tray_host.hpp"

#include <QAction>
#include <QIcon>
#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace orvanta {

class BridgeLogger;
class MainWindowController;

class AppDelegate : public QObject {
  Q_OBJECT
public:
  // The menu-bar image's file in the bundle's resources, and the symbol
  // that stands in for it when it is missing.
  static inline const QString menuBarIconFileName = QStringLiteral("MenuBarIcon.svg");
  static inline const QString fallbackSymbolName = QStringLiteral("message.badge");

  // A delegate with a new service manager over the linked core, logging
  // through BridgeLogger::shared(); nothing is started.
  AppDelegate();
  // A delegate whose service manager drives core, logging through logger.
  AppDelegate(TarnlinkCoreInterface& core, BridgeLogger& logger);
  ~AppDelegate() override;

  // The one service manager; never replaced.
  TarnlinkCoreManager& coreServer() { return coreServer_; }

  // The menu-bar item; none until launch has made one.
  TrayHost* statusItem() const { return statusItem_.get(); }
  // The repeating log-maintenance timer; none until launch arms it and
  // again after termination.
  QTimer* logMaintenanceTimer() const { return logMaintenanceTimer_.get(); }
  // The main window's controller over the service manager, made on first
  // use and kept. Closing the window sends the application back to
  // accessory mode once launch has run, and quits it when there is no
  // status area.
  MainWindowController& mainWindowController();
  bool hasMainWindowController() const { return mainWindowController_ != nullptr; }

  // The launch sequence: accessory mode, start the core, queue a
  // maintenance pass, arm the timer, observe restarts and language changes,
  // make the status item and open the main window on the next turn, with
  // the error dialog over it when the core's start could not bind every
  // address or the settings file could not be read (the program then runs
  // on the defaults). The status item is made even without a status area,
  // so that its icon shows once one appears; while there is none the window
  // still opens, and closing it quits.
  void applicationDidFinishLaunching();
  // The application is quitting (by any road: a quit item or button, Ctrl+Q,
  // a signal): the maintenance timer goes, the core's lines logged since the
  // last poll are copied, and the logger's queued lines are written before
  // this returns. The core is left to end with the process.
  void applicationWillTerminate();

  // What a click on the status item (or the launch) asks for: a right click
  // or a Control-click drops the one-item quit menu down; anything else
  // (also no click at all) brings the main window to the front in regular
  // mode.
  void openMainWindow(TrayClick click = TrayClick::none);
  // Stops the core and starts it again from the saved configuration on a
  // later turn, each step announced on standard output.
  void restartWebSocketServer();
  // The status item's tooltip follows the language.
  void handleLanguageChange();
  // For a run on a platform that shows no window (offscreen, without a
  // display): the main window is made (its pages load what they show) but
  // never opened, so nothing is placed or raised for no one to see; the
  // service runs as usual. Before launch.
  void runWithoutWindow() { windowless_ = true; }

  // The status item's image from a resources folder: the menu-bar image
  // drawn as a template (a mask the desktop colours), else the fallback
  // symbol; null when neither can be read.
  static QIcon statusItemImage(const QString& resourcesFolder);

private:
  void startLogMaintenanceTimer();
  void setUpStatusItem();
  void popUpQuitMenu();
  void showMainWindow();
  void showLaunchStartFailure();
  void windowDidClose();
  QString wholeSecondsOfInterval() const;

  // Quits on the next turn; its shortcut Ctrl+Q works in the main window
  // and in the open quit menu.
  std::unique_ptr<QAction> quitAction_;
  std::unique_ptr<TrayHost> statusItem_;
  std::unique_ptr<QTimer> logMaintenanceTimer_;
  std::unique_ptr<MainWindowController> mainWindowController_;
  BridgeLogger& logger_;
  TarnlinkCoreManager coreServer_;
  bool launched_ = false;
  bool windowless_ = false;
  // Why the settings file was not read at launch; none when it was.
  std::optional<QString> settingsFileProblem_;
};

}  // namespace orvanta
