/*
 * Lays out the main panel: a fixed-width sidebar on the left and, on the right, a stack showing
 * either the conversation detail or the settings. As the sidebar's delegate, it brings the detail
 * page forward and displays a chosen row, or brings settings forward when they are chosen. On each
 * show not started by the window system, it selects the first row through runOnMainQueue. It
 * repaints its background whenever the theme-change notification arrives.
 */
#include "shell/conversations_split_view_controller.hpp"

#include "panels/settings_view_controller.hpp"
#include "platform/main_queue.hpp"
#include "shell/detail_view_controller.hpp"
#include "ui/palette.hpp"
#include "ui/theme_manager.hpp"

#include <QHBoxLayout>
#include <QPointer>
#include <QShowEvent>

namespace orvanta {

ConversationsSplitViewController::ConversationsSplitViewController(QWidget* parent, TarnlinkCoreManager* coreServer,
                                                                   BridgeLogger* logger)
    : Panel(parent),
      sidebarViewController_(new SidebarViewController(this)),
      detailViewController_(new DetailViewController(this, coreServer)),
      settingsViewController_(new SettingsViewController(this, coreServer, logger)),
      detailSlot_(new QStackedWidget(this)) {
  // Sets the background before the first show; the theme observer below applies it again on each
  // change.
  applyTheme();
  sidebarViewController_->setDelegate(this);
  // The sidebar keeps its width whatever the window's; the right-hand slot
  // takes the rest.
  sidebarViewController_->setFixedWidth(SidebarViewController::railWidth);
  detailSlot_->addWidget(detailViewController_);
  detailSlot_->addWidget(settingsViewController_);
  // The detail page is the one shown first.
  detailSlot_->setCurrentWidget(detailViewController_);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(sidebarViewController_);
  // A stretch of 1 gives the slot all the width beyond the sidebar's fixed width.
  layout->addWidget(detailSlot_, 1);

  NotificationCenter::defaultCenter().addObserver(this, ThemeManager::themeDidChangeNotification,
                                                  [this](const Notification&) {
                                                    applyTheme();
                                                    update();
                                                  });
}

void ConversationsSplitViewController::applyTheme() { setBackgroundColor(Palette::window()); }

void ConversationsSplitViewController::sidebarViewController(SidebarViewController&, const Conversation& conversation) {
  // The page switches only when needed, but the conversation is displayed either way.
  if (detailItem() != detailViewController_) detailSlot_->setCurrentWidget(detailViewController_);
  detailViewController_->display(conversation);
}

void ConversationsSplitViewController::sidebarViewControllerDidSelectSettings(SidebarViewController&) {
  // Choosing settings while they are already shown does nothing.
  if (detailItem() == settingsViewController_) return;
  detailSlot_->setCurrentWidget(settingsViewController_);
}

void ConversationsSplitViewController::showEvent(QShowEvent* event) {
  Panel::showEvent(event);
  // Restoring a minimised window is not a new appearance.
  if (event->spontaneous()) return;
  runOnMainQueue(this, [this] { selectFirstRow(); });
}

void ConversationsSplitViewController::selectFirstRow() {
  SidebarTableView* table = sidebarViewController_->tableView();
  const bool hasRows = !sidebarViewController_->conversations().isEmpty();
  // With no rows, nothing is selected or displayed, but the visible cells are still restyled.
  if (hasRows) table->selectRow(0);
  sidebarViewController_->restyleVisibleCells();
  if (hasRows) detailViewController_->display(sidebarViewController_->conversations().first());
}

}  // namespace orvanta
