#pragma once
// The main window's root view: the fixed 72-pixel sidebar on the left and,
// on the right, either the detail container (a sidebar row is chosen) or
// the settings page (the settings button was clicked). Every time the view
// appears it selects the sidebar's first row again, so reopening the window
// shows the Wrenfold console. Main thread only.

#include "shell/sidebar_view_controller.hpp"
#include "ui/panel.hpp"

#include <QStackedWidget>

namespace orvanta {

class BridgeLogger;
class DetailViewController;
class SettingsViewController;
class TarnlinkCoreManager;

class ConversationsSplitViewController : public Panel, public SidebarViewControllerDelegate {
  Q_OBJECT
public:
  // Builds the sidebar, the detail container (with its pages) and the
  // settings page, in that order; the detail container fills the
  // right-hand slot. The pages reach the service manager through
  // coreServer (none without it) and log through logger (the process's
  // without it).
  explicit ConversationsSplitViewController(QWidget* parent = nullptr, TarnlinkCoreManager* coreServer = nullptr,
                                            BridgeLogger* logger = nullptr);

  SidebarViewController* sidebarViewController() const { return sidebarViewController_; }
  DetailViewController* detailViewController() const { return detailViewController_; }
  SettingsViewController* settingsViewController() const { return settingsViewController_; }
  // The page in the right-hand slot: the detail container or the settings
  // page.
  QWidget* detailItem() const { return detailSlot_->currentWidget(); }

  // SidebarViewControllerDelegate
  void sidebarViewController(SidebarViewController& sidebar, const Conversation& conversation) override;
  void sidebarViewControllerDidSelectSettings(SidebarViewController& sidebar) override;

protected:
  void showEvent(QShowEvent* event) override;

private:
  void applyTheme();
  void selectFirstRow();

  SidebarViewController* const sidebarViewController_;
  DetailViewController* const detailViewController_;
  SettingsViewController* const settingsViewController_;
  QStackedWidget* const detailSlot_;
};

}  // namespace orvanta
