#include "consoles/copyable_text_field.hpp"

#include "ui/accessible_role.hpp"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace orvanta {
namespace {

// A press and release further apart than this is a drag (a selection), not a
// click.
constexpr int clickSlop = 4;
constexpr qreal focusRingRadius = 6;

}  // namespace

CopyableTextField::CopyableTextField(QWidget* parent) : QLabel(parent) {
  // It acts as a button: pressing it copies, as a click does.
  setAccessibleRole(this, QAccessible::Button, [this] { emit clicked(); });
  setTextFormat(Qt::RichText);
  setWordWrap(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Reached with Tab, where Return, Enter or Space copy it; a click selects
  // or copies without taking the keyboard.
  setFocusPolicy(Qt::TabFocus);
  setAutoFillBackground(false);
  // Its height follows its width (heightForWidth); a floor at the height
  // of its text wrapped for its preferred width would hold a column of such
  // fields taller than its content wherever they are wider than that.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CopyableTextField::setStyledText(const StyledText& text) {
  plainText_ = text.text();
  setText(text.toHtml());
}

void CopyableTextField::keyPressEvent(QKeyEvent* event) {
  const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
  const int key = event->key();
  if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
    focusRing_.keyUsed();
    update();
    emit clicked();
    return;
  }
  // Page keys and arrows go on to the page's scroll area.
  event->ignore();
}

void CopyableTextField::focusInEvent(QFocusEvent* event) {
  focusRing_.focusIn(event->reason());
  QLabel::focusInEvent(event);
  update();
}

void CopyableTextField::focusOutEvent(QFocusEvent* event) {
  QLabel::focusOutEvent(event);
  update();
}

void CopyableTextField::paintEvent(QPaintEvent* event) {
  QLabel::paintEvent(event);
  if (!focusRing_.shown(*this)) return;
  QPainter painter(this);
  paintFocusRing(painter, rect(), focusRingRadius);
}

void CopyableTextField::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressedAt_ = event->position().toPoint();
  QLabel::mousePressEvent(event);
}

void CopyableTextField::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = event->button() == Qt::LeftButton && pressedAt_ &&
                     (event->position().toPoint() - *pressedAt_).manhattanLength() <= clickSlop;
  pressedAt_.reset();
  QLabel::mouseReleaseEvent(event);
  if (click) emit clicked();
}

}  // namespace orvanta
