#pragma once
// The application's delegate object: it owns the one service manager and is
// how the window and the pages reach it (AppDelegate::shared()->coreServer()).
// Launch publishes it as the shared delegate; it lives until the process ends.

#include "host/tarnlink_core_manager.hpp"
#include "platform/tray_host.hpp"

#include <QObject>
#include <QTimer>

#include <atomic>
#include <memory>

namespace orvanta {

class AppDelegate : public QObject {
  Q_OBJECT
public:
  // A delegate with a new service manager over the linked core; nothing is
  // started.
  AppDelegate();
  // A delegate whose service manager drives core and logs through log.
  AppDelegate(TarnlinkCoreInterface& core, TarnlinkCoreManager::LogAppend log);
  ~AppDelegate() override;

  // The published delegate; null before launch published one. Any thread.
  static AppDelegate* shared();
  // Publishes delegate as the shared one; done once, at launch, on the main
  // thread. A delegate stops being shared when it is destroyed.
  static void setShared(AppDelegate* delegate);

  // The one service manager; never replaced.
  TarnlinkCoreManager& coreServer() { return coreServer_; }

  // The menu-bar item; none until launch has made one.
  TrayHost* statusItem() const { return statusItem_.get(); }
  // The repeating log-maintenance timer; none until launch arms it.
  QTimer* logMaintenanceTimer() const { return logMaintenanceTimer_.get(); }

private:
  std::unique_ptr<TrayHost> statusItem_;
  std::unique_ptr<QTimer> logMaintenanceTimer_;
  TarnlinkCoreManager coreServer_;

  static std::atomic<AppDelegate*> shared_;
};

}  // namespace orvanta
