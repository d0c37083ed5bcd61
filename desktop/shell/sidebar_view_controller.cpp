/*
 * Builds the sidebar rail from three localized rows, a table that shows them, a title tooltip and
 * three bottom buttons. It recolours or rebuilds these parts when the theme or language
 * notifications arrive. Row selection flows from the table's selectionDidChange to
 * tableViewSelectionDidChange, which restyles the cells and tells the delegate. The settings
 * button takes the selection away from the rows and is marked itself. Cell hover reaches
 * cellHoverChanged through each cell's onHoverChanged callback, which restyles that cell and
 * places the tooltip beside it in the window's coordinates.
 */
#include "shell/sidebar_view_controller.hpp"

#include "ui/fonts.hpp"
#include "ui/language_manager.hpp"
#include "ui/layer_style.hpp"
#include "ui/palette.hpp"
#include "ui/shadow_underlay.hpp"
#include "ui/symbol_image.hpp"
#include "ui/text_color.hpp"
#include "ui/theme_manager.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QToolTip>
#include <QUrl>

#include <optional>

#include <algorithm>

namespace orvanta {
namespace {

// Layout of the rail.
constexpr int tableInset = 12;
constexpr int tableTop = 16;
constexpr int buttonInset = 10;
constexpr int buttonHeight = 36;
constexpr int buttonSpacing = 10;
constexpr int bottomInset = 12;
constexpr qreal buttonSymbolPointSize = 18;
constexpr int tooltipPadding = 6;
constexpr int tooltipGap = 74;

}  // namespace

SidebarViewController::SidebarViewController(QWidget* parent)
    : Panel(parent),
      hoverTooltipContainer_(new Panel(this)),
      hoverTooltipLabel_(new QLabel(hoverTooltipContainer_)),
      tableView_(new SidebarTableView(this)),
      rightDivider_(new Panel(this)),
      settingsButton_(new SidebarBottomButton(this)),
      helpButton_(new SidebarBottomButton(this)),
      quitButton_(new SidebarBottomButton(this)) {
  // Conversations are loaded first: configureTable reloads the table from them and configureCell
  // indexes them by row.
  loadConversations();
  styleView();
  configureTable();
  configureButtons();
  // Laid out once here; resizeEvent redoes it for every later size.
  layOut();
  auto& center = NotificationCenter::defaultCenter();
  center.addObserver(this, ThemeManager::themeDidChangeNotification, [this](const Notification&) {
    handleThemeChange();
  });
  center.addObserver(this, LanguageManager::languageDidChangeNotification, [this](const Notification&) {
    handleLanguageChange();
  });
}

void SidebarViewController::loadConversations() {
  struct Row {
    ConversationType type;
    const char* title;
    const char* subtitle;
    const char* preview;
  };
  static constexpr Row rows[] = {
      {ConversationType::wrenfold, "sidebar.wrenfold.title", "sidebar.wrenfold.subtitle", "sidebar.wrenfold.preview"},
      {ConversationType::cobaltfin, "sidebar.cobaltfin.title", "sidebar.cobaltfin.subtitle",
       "sidebar.cobaltfin.preview"},
      {ConversationType::instances, "sidebar.instances.title", "sidebar.instances.subtitle",
       "sidebar.instances.preview"},
  };
  conversations_.clear();
  for (const Row& row : rows) {
    // Every load makes fresh ids, so a language change replaces the rows' ids as well as their
    // text.
    conversations_.append(Conversation{QUuid::createUuid(), row.type, localized(row.title), localized(row.subtitle),
                                       localized(row.preview), localized("common.now")});
  }
}

void SidebarViewController::styleView() {
  applyViewColors();
  hoverTooltipContainer_->setCornerRadius(8);
  ShadowUnderlay::attach(hoverTooltipContainer_, ShadowStyle{Qt::black, 0.12, 8, QPointF(0, 3)}, 8);
  // Lets the pointer pass through the tooltip to whatever lies under it.
  hoverTooltipContainer_->setAttribute(Qt::WA_TransparentForMouseEvents);
  hoverTooltipLabel_->setFont(systemFont(14, FontWeight::medium));
  hoverTooltipContainer_->hide();
}

void SidebarViewController::applyViewColors() {
  setBackgroundColor(Palette::page());
  rightDivider_->setBackgroundColor(Palette::line());
  hoverTooltipContainer_->setBackgroundColor(Palette::raised());
  hoverTooltipContainer_->setBorder(1, Palette::border());
  setTextColor(hoverTooltipLabel_, Palette::primaryText());
  // The bottom buttons' tooltips (and every other stock tooltip) in the
  // row tooltip's colours and type.
  QPalette tips = QToolTip::palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    tips.setColor(group, QPalette::ToolTipBase, Palette::raised());
    tips.setColor(group, QPalette::ToolTipText, Palette::primaryText());
    tips.setColor(group, QPalette::Window, Palette::raised());
    tips.setColor(group, QPalette::WindowText, Palette::primaryText());
    tips.setColor(group, QPalette::Dark, Palette::border());
    tips.setColor(group, QPalette::Shadow, Palette::border());
  }
  QToolTip::setPalette(tips);
  QToolTip::setFont(hoverTooltipLabel_->font());
}

void SidebarViewController::configureTable() {
  connect(tableView_, &SidebarTableView::selectionDidChange, this, [this] {
    nameTable();
    // The table's name is refreshed before the handler runs, so it names the new row.
    tableViewSelectionDidChange();
  });
  reloadTable();
}

void SidebarViewController::configureButtons() {
  const QColor secondaryDefault = Palette::secondaryText();
  const QColor accent = Palette::accent();
  configureButton(settingsButton_, QStringLiteral("gearshape"), QStringLiteral("Settings"), secondaryDefault, accent);
  configureButton(helpButton_, QStringLiteral("questionmark.circle"), QStringLiteral("Help"), secondaryDefault, accent);
  // Quit uses the error colour, dimmed to 0.8 at rest and full on hover.
  configureButton(quitButton_, QStringLiteral("power"), QStringLiteral("Quit"), Palette::error(0.8), Palette::error());
  // The English descriptions above go only to the symbol images; the shown tooltips and names come
  // from applyButtonToolTips, so they follow the language.
  applyButtonToolTips();
  connect(settingsButton_, &QPushButton::clicked, this, [this] { showSettingsMenu(); });
  connect(helpButton_, &QPushButton::clicked, this, [this] { openHelpWebsite(); });
  connect(quitButton_, &QPushButton::clicked, this, [this] { quitApplication(); });
}

void SidebarViewController::configureButton(SidebarBottomButton* button, const QString& symbol,
                                            const QString& description, const QColor& defaultColor,
                                            const QColor& hoverColor) {
  std::optional<SymbolImage> image = SymbolImage::named(symbol, description);
  // When named yields nothing, the button is left without an image.
  button->setImage(image ? std::optional(image->withConfiguration(buttonSymbolPointSize, FontWeight::medium))
                         : std::nullopt);
  button->setCornerRadius(10);
  // Reached with Tab; a click does not take the keyboard.
  button->setFocusPolicy(Qt::TabFocus);
  // Each setter reapplies the look, so the button is coloured before it is ever shown.
  button->setDefaultColor(defaultColor);
  button->setHoverColor(hoverColor);
}

void SidebarViewController::applyButtonToolTips() {
  // The tooltip's text also names the button for assistive technology.
  const std::pair<SidebarBottomButton*, const char*> keys[] = {
      {settingsButton_, "settings.title"}, {helpButton_, "app.help"}, {quitButton_, "app.quit"}};
  for (const auto& [button, key] : keys) {
    button->setToolTip(localized(key));
    button->setAccessibleName(localized(key));
  }
  // Called here so that a language change also renames the table.
  nameTable();
}

// For assistive technology the row list reads as the row the keyboard is on
// (the selected one, else the first).
void SidebarViewController::nameTable() {
  // No selection (-1) reads as row 0; the size check keeps an empty list from being indexed.
  const int row = std::max(tableView_->selectedRow(), 0);
  if (row < static_cast<int>(conversations_.size())) tableView_->setAccessibleName(conversations_[row].title);
}

void SidebarViewController::layOut() {
  const int w = QWidget::width();
  const int h = QWidget::height();
  rightDivider_->setGeometry(w - 1, 0, 1, h);
  // Example with 72 by 600: the buttons are 52 wide, quit sits at y 552, help at 506 and settings
  // at 460. The table runs from x 12 to 59, clear of the divider at x 71, and is 460 - 12 - 16 =
  // 432 high.
  const int buttonWidth = w - 2 * buttonInset;
  const int quitTop = h - bottomInset - buttonHeight;
  const int helpTop = quitTop - buttonSpacing - buttonHeight;
  const int settingsTop = helpTop - buttonSpacing - buttonHeight;
  quitButton_->setGeometry(buttonInset, quitTop, buttonWidth, buttonHeight);
  helpButton_->setGeometry(buttonInset, helpTop, buttonWidth, buttonHeight);
  settingsButton_->setGeometry(buttonInset, settingsTop, buttonWidth, buttonHeight);
  const int tableLeft = tableInset;
  const int tableRight = (w - 1) - tableInset;
  tableView_->setGeometry(tableLeft, tableTop, tableRight - tableLeft, settingsTop - tableInset - tableTop);
}

void SidebarViewController::resizeEvent(QResizeEvent* event) {
  Panel::resizeEvent(event);
  layOut();
}

void SidebarViewController::hideEvent(QHideEvent* event) {
  Panel::hideEvent(event);
  clearHover();
}

void SidebarViewController::clearHover() {
  // Every row index below numberOfRows has a view, so viewAtRow is not null here.
  for (int row = 0; row < tableView_->numberOfRows(); ++row) tableView_->viewAtRow(row)->setHovered(false);
  restyleVisibleCells();
  for (SidebarBottomButton* button : {settingsButton_, helpButton_, quitButton_}) button->setHovered(false);
  hideTooltip();
}

void SidebarViewController::reloadTable() {
  // The factory is only called for rows the table does not yet have.
  tableView_->reloadData(
      static_cast<int>(conversations_.size()),
      [] { return new ConversationCellView; },
      [this](int row, ConversationCellView* cell) { configureCell(row, cell); });
}

void SidebarViewController::configureCell(int row, ConversationCellView* cell) {
  // reloadData deletes cells when the count shrinks, so the callback checks the guarded pointer
  // and ignores hovers from a deleted cell.
  const QPointer<ConversationCellView> weakCell(cell);
  cell->onHoverChanged = [this, weakCell](bool hovered) {
    if (weakCell) cellHoverChanged(weakCell, hovered);
  };
  cell->configure(conversations_[row]);
  // Keeps the cell's current hover, so a reload during hovering does not drop it.
  cell->applyLook(row == tableView_->selectedRow(), cell->isHovered());
}

void SidebarViewController::restyleVisibleCells() {
  for (int row = 0; row < tableView_->numberOfRows(); ++row) {
    ConversationCellView* cell = tableView_->viewAtRow(row);
    cell->applyLook(row == tableView_->selectedRow(), cell->isHovered());
  }
}

void SidebarViewController::cellHoverChanged(ConversationCellView* cell, bool hovered) {
  cell->setHovered(hovered);
  const int row = tableView_->rowForView(cell);
  // A cell no longer in the table gets row -1 and is never styled as selected.
  cell->applyLook(row >= 0 && row == tableView_->selectedRow(), hovered);
  if (!hovered) {
    hideTooltip();
    return;
  }
  // Leaving is handled above even for a stray cell; only a row with a conversation gets a tooltip.
  if (row < 0 || row >= conversations_.size()) return;
  const QRect rowRect = tableView_->rectOfRow(row);
  // Example: row 1 spans y 58 to 116 in the table; the table starts at 16, so in the sidebar it
  // spans 74 to 132 and the tooltip is centred on 103.
  const QRectF inSidebar(tableView_->mapTo(this, rowRect.topLeft()), QSizeF(rowRect.size()));
  showTooltip(conversations_[row].title, inSidebar.center().y());
}

void SidebarViewController::showTooltip(const QString& title, qreal y) {
  QWidget* content = window();
  if (content == this) return;  // not inside a window
  if (hoverTooltipContainer_->parentWidget() != content) {
    // The tooltip is moved into the top-level window so it can draw outside the narrow rail and
    // over the pages beside it.
    hoverTooltipContainer_->setParent(content);
  }
  hoverTooltipLabel_->setText(title);
  hoverTooltipLabel_->adjustSize();
  const QSize label = hoverTooltipLabel_->size();
  // x 74 lies two pixels past the edge of a 72-wide rail, mapped into window coordinates.
  const QPoint anchor = mapTo(content, QPoint(tooltipGap, 0));
  // Centres the padded box on y: a label 20 high gives a box 32 high whose top is 16 above y.
  const qreal top = anchor.y() + y - (label.height() + 2.0 * tooltipPadding) / 2;
  hoverTooltipContainer_->setGeometry(anchor.x(), qRound(top), label.width() + 2 * tooltipPadding,
                                      label.height() + 2 * tooltipPadding);
  hoverTooltipLabel_->move(tooltipPadding, tooltipPadding);
  hoverTooltipContainer_->show();
  // Raised above its siblings in the window so no page covers it.
  hoverTooltipContainer_->raise();
}

void SidebarViewController::hideTooltip() { hoverTooltipContainer_->hide(); }

void SidebarViewController::tableViewSelectionDidChange() {
  restyleVisibleCells();
  const int row = tableView_->selectedRow();
  // A cleared selection stops here: the delegate hears nothing and the settings mark is left as it
  // is.
  if (row < 0 || row >= conversations_.size()) return;
  settingsButton_->setSelectedNode(false);
  // setSelectedNode does not restyle, so the look is reapplied by hand.
  settingsButton_->applyLook();
  if (delegate_ != nullptr) delegate_->sidebarViewController(*this, conversations_[row]);
}

void SidebarViewController::showSettingsMenu() {
  // Clearing emits selectionDidChange, whose handler returns early for -1, so settings is marked
  // only here.
  tableView_->deselectAll();
  restyleVisibleCells();
  settingsButton_->setSelectedNode(true);
  settingsButton_->applyLook();
  // The delegate is told on every click, even when settings was already marked.
  if (delegate_ != nullptr) delegate_->sidebarViewControllerDidSelectSettings(*this);
}

void SidebarViewController::openHelpWebsite() {
  const QUrl address(helpWebsiteAddress, QUrl::StrictMode);
  // An address that fails strict parsing opens nothing.
  if (!address.isValid()) return;
  QDesktopServices::openUrl(address);
}

void SidebarViewController::quitApplication() { QCoreApplication::quit(); }

void SidebarViewController::handleThemeChange() {
  applyViewColors();
  // The buttons keep the tints given at configuration; only their fills follow the new theme.
  settingsButton_->applyLook();
  helpButton_->applyLook();
  quitButton_->applyLook();
  for (int row = 0; row < tableView_->numberOfRows(); ++row) {
    ConversationCellView* cell = tableView_->viewAtRow(row);
    // Each cell is reconfigured from its conversation, then restyled with the current selection
    // and hover.
    cell->configure(conversations_[row]);
    cell->applyLook(row == tableView_->selectedRow(), cell->isHovered());
  }
  update();
}

void SidebarViewController::handleLanguageChange() {
  loadConversations();
  applyButtonToolTips();
  // The tooltip's text is in the old language, so it stays hidden until the next hover.
  hideTooltip();
  // With the row count unchanged, reloadData reuses every cell and keeps the selection without
  // announcing it, so the delegate is not told.
  reloadTable();
}

}  // namespace orvanta
