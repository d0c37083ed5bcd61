#include "ui/focus_card.hpp"

#include "ui/accessible_role.hpp"

#include <QFocusEvent>
#include <QPainter>

namespace orvanta {

FocusCard::FocusCard(QWidget* parent) : Panel(parent) {
  setFocusPolicy(Qt::TabFocus);
  // A click does nothing: the card is a named group of what it shows, not a
  // button.
  setAccessibleRole(this, QAccessible::Grouping);
}

void FocusCard::paintEvent(QPaintEvent* event) {
  Panel::paintEvent(event);
  if (!focusRing_.shown(*this)) return;
  QPainter painter(this);
  paintFocusRing(painter, rect(), layerStyle().cornerRadius);
}

void FocusCard::focusInEvent(QFocusEvent* event) {
  focusRing_.focusIn(event->reason());
  Panel::focusInEvent(event);
  update();
}

void FocusCard::focusOutEvent(QFocusEvent* event) {
  Panel::focusOutEvent(event);
  update();
}

}  // namespace orvanta
