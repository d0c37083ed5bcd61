/*
 * Builds the detail container's three pages and a placeholder label, all stacked in one grid cell,
 * and picks which one is visible from a conversation's type. Both instance-listing pages get a
 * fetcher taken from coreServer through the helper below. The constructor also subscribes to the
 * default notification center for theme and language changes. display() only toggles visibility
 * and nudges the chosen page, and the two handlers repaint or relabel in place without rebuilding
 * anything.
 */
#include "shell/detail_view_controller.hpp"

#include "consoles/cobaltfin_bot_view_controller.hpp"
#include "consoles/wrenfold_skarn_view_controller.hpp"
#include "host/instances_fetcher.hpp"
#include "panels/instances_panel_view_controller.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/language_manager.hpp"
#include "ui/palette.hpp"
#include "ui/text_color.hpp"
#include "ui/theme_manager.hpp"

#include <QGridLayout>

namespace orvanta {
namespace {

// Lets the initialiser list pass a fetcher even when no service manager is given: a null
// coreServer yields an empty shared pointer instead of being dereferenced.
std::shared_ptr<InstancesFetcher> instancesFetcherOf(const TarnlinkCoreManager* coreServer) {
  return coreServer != nullptr ? coreServer->instancesFetcher() : nullptr;
}

}  // namespace

DetailViewController::DetailViewController(QWidget* parent, TarnlinkCoreManager* coreServer)
    : Panel(parent),
      skarnVC_(new WrenfoldSkarnViewController(this, instancesFetcherOf(coreServer))),
      cobaltfinVC_(new CobaltfinBotViewController(this)),
      placeholderLabel_(new QLabel(this)),
      instancesPanelView_(new InstancesPanelViewController(this, instancesFetcherOf(coreServer))) {
  applyTheme();
  placeholderLabel_->setFont(DSV2::fontTitleMd());
  setTextColor(placeholderLabel_, Palette::secondaryText(0.5));

  // Every page fills the whole container; the placeholder sits centred in
  // the same place. Hidden widgets take no room.
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(placeholderLabel_, 0, 0, Qt::AlignCenter);
  // Each page starts hidden, so until the first display() call only the placeholder is visible in
  // the shared cell.
  for (QWidget* page : {static_cast<QWidget*>(skarnVC_), static_cast<QWidget*>(cobaltfinVC_),
                        static_cast<QWidget*>(instancesPanelView_)}) {
    layout->addWidget(page, 0, 0);
    page->hide();
  }

  auto& center = NotificationCenter::defaultCenter();
  center.addObserver(this, ThemeManager::themeDidChangeNotification, [this](const Notification&) {
    handleThemeChange();
  });
  center.addObserver(this, LanguageManager::languageDidChangeNotification, [this](const Notification&) {
    handleLanguageChange();
  });
  placeholderLabel_->setText(LanguageManager::shared().localized(QStringLiteral("detail.placeholder")));
}

void DetailViewController::display(const Conversation& conversation) {
  const ConversationType type = conversation.type;
  placeholderLabel_->hide();
  skarnVC_->setVisible(type == ConversationType::wrenfold);
  cobaltfinVC_->setVisible(type == ConversationType::cobaltfin);
  instancesPanelView_->setVisible(type == ConversationType::instances);
  // Runs on every switch to the Wrenfold type, not only the first, so coming back to that row
  // resets its selection; likewise the instances panel fetches afresh each time it is shown.
  if (type == ConversationType::wrenfold) skarnVC_->selectDefaultRow();
  if (type == ConversationType::instances) instancesPanelView_->refresh();
}

void DetailViewController::applyTheme() { setBackgroundColor(Palette::page()); }

void DetailViewController::handleThemeChange() {
  applyTheme();
  update();
  // Repaints this container and its direct children only; the pages' own descendants are not
  // visited here.
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->update();
}

void DetailViewController::handleLanguageChange() {
  placeholderLabel_->setText(LanguageManager::shared().localized(QStringLiteral("detail.placeholder")));
}

}  // namespace orvanta
