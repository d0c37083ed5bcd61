/*
 * Keeps a hovered flag and a selected flag and turns them into the button's look: the fill comes
 * from sidebarStateFill, and the symbol takes the hover colour when either flag is set.
 */
#include "shell/sidebar_bottom_button.hpp"

#include "shell/sidebar_state_fill.hpp"
#include "ui/palette.hpp"

namespace orvanta {

SidebarBottomButton::SidebarBottomButton(QWidget* parent)
    : FlatButton(QString(), parent),
      defaultColor_(Palette::primaryText()),
      hoverColor_(Palette::accent()) {}

void SidebarBottomButton::setDefaultColor(const QColor& color) {
  defaultColor_ = color;
  applyLook();
}

void SidebarBottomButton::setHoverColor(const QColor& color) {
  hoverColor_ = color;
  applyLook();
}

// setSelectedNode does not call this, so whoever changes that flag must; selection alone also
// keeps the hover tint after the pointer leaves.
void SidebarBottomButton::applyLook() {
  setBackgroundColor(sidebarStateFill(isSelectedNode_, isHovered_));
  setTint(isSelectedNode_ || isHovered_ ? hoverColor_ : defaultColor_);
}

void SidebarBottomButton::setHovered(bool hovered) {
  isHovered_ = hovered;
  applyLook();
}

void SidebarBottomButton::enterEvent(QEnterEvent* event) {
  setHovered(true);
  FlatButton::enterEvent(event);
}

void SidebarBottomButton::leaveEvent(QEvent* event) {
  setHovered(false);
  FlatButton::leaveEvent(event);
}

}  // namespace orvanta
