/*
 * Draws one sidebar row as a rounded fill behind a centred symbol. The owner calls configure with
 * the row's conversation, applyLook whenever selection, hover or theme changes, and
 * setShowsFocusRing for keyboard focus. Hover changes are reported through onHoverChanged, not
 * stored by the events. The focus ring is the fill's border, so every look change reapplies it.
 */
#include "shell/conversation_cell_view.hpp"

#include "shell/sidebar_state_fill.hpp"
#include "ui/palette.hpp"
#include "ui/symbol_image.hpp"

#include <algorithm>
#include <optional>

namespace orvanta {
namespace {

constexpr int selectionSide = 48;
constexpr int iconSide = 24;
constexpr qreal iconPointSize = 20;

}  // namespace

ConversationCellView::ConversationCellView(QWidget* parent)
    : QWidget(parent), selectionBackgroundView_(new PassthroughView(this)), iconView_(new PassthroughImageView(this)) {
  setMinimumWidth(36);
  selectionBackgroundView_->setCornerRadius(14);
  // The border starts empty; applyFocusRing adds the ring when asked.
  selectionBackgroundView_->setBorder(0, Qt::transparent);
  iconView_->setFixedSize(iconSide, iconSide);
}

QString ConversationCellView::symbolName(ConversationType type) {
  switch (type) {
    case ConversationType::wrenfold: return QStringLiteral("network");
    case ConversationType::cobaltfin: return QStringLiteral("cpu");
    case ConversationType::logs: return QStringLiteral("doc.text.magnifyingglass");
    case ConversationType::instances: return QStringLiteral("antenna.radiowaves.left.and.right");
  }
  // Reached only for a value outside the four enumerators, which yields an empty name.
  return {};
}

void ConversationCellView::setShowsFocusRing(bool shows) {
  showsFocusRing_ = shows;
  applyFocusRing();
}

void ConversationCellView::applyFocusRing() {
  // A 2-pixel accent border when the ring is shown; a zero-width transparent one otherwise.
  selectionBackgroundView_->setBorder(showsFocusRing_ ? 2 : 0, showsFocusRing_ ? Palette::accent() : Qt::transparent);
}

void ConversationCellView::configure(const Conversation& conversation) {
  setAccessibleName(conversation.title);
  std::optional<SymbolImage> symbol = SymbolImage::named(symbolName(conversation.type), conversation.title);
  // When no symbol is found under that name, the icon view gets no image.
  iconView_->setImage(symbol ? std::optional(symbol->withConfiguration(iconPointSize, FontWeight::medium))
                             : std::nullopt);
}

void ConversationCellView::applyLook(bool selected, bool hovered) {
  selectionBackgroundView_->setBackgroundColor(sidebarStateFill(selected, hovered));
  // Accent tint for a selected or hovered row, secondary text colour otherwise.
  iconView_->setTint(selected || hovered ? Palette::accent() : Palette::secondaryText());
  // Reapplied so that the ring's accent follows the theme in force.
  applyFocusRing();
}

void ConversationCellView::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  // The callback is optional; without one, hover changes go unreported.
  if (onHoverChanged) onHoverChanged(true);
}

void ConversationCellView::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (onHoverChanged) onHoverChanged(false);
}

void ConversationCellView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Both centred. The fill is 48 × 48; in a narrower cell (the sidebar's
  // column is 47 wide) it takes the cell's width, so that its rounded
  // corners are never cut off.
  const int fillWidth = std::min(selectionSide, width());
  // In a cell 47 wide and 60 tall, the fill is 47 × 48 at (0, 6) and the icon sits at (11, 18).
  selectionBackgroundView_->setGeometry((width() - fillWidth) / 2, (height() - selectionSide) / 2, fillWidth,
                                        selectionSide);
  iconView_->move((width() - iconSide) / 2, (height() - iconSide) / 2);
}

}  // namespace orvanta
