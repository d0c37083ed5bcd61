#include "consoles/copyable_text_field.hpp"

#include <QMouseEvent>

namespace orvanta {
namespace {

// A press and release further apart than this is a drag (a selection), not a
// click.
constexpr int clickSlop = 4;

}  // namespace

CopyableTextField::CopyableTextField(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::RichText);
  setWordWrap(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setAutoFillBackground(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void CopyableTextField::setStyledText(const StyledText& text) {
  plainText_ = text.text();
  setText(text.toHtml());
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
