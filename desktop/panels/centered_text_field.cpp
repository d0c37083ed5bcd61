/*
 * Makes a frameless line edit with a transparent background whose text sits 8 pixels in from each
 * side and, once there is text, is centred vertically on one line of the font's height. textRect
 * computes that rectangle, and updateTextMargins turns it into text margins. The margins are
 * recomputed on construction, on each text change, each resize and each font change. While the
 * field has focus, a ring is painted on top of the line edit's own drawing.
 */
#include "panels/centered_text_field.hpp"

#include "ui/focus_ring_state.hpp"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>

#include <cmath>

namespace orvanta {

CenteredTextField::CenteredTextField(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  setAutoFillBackground(false);
  QPalette palette = this->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::Base, Qt::transparent);
  }
  setPalette(palette);
  connect(this, &QLineEdit::textChanged, this, [this] { updateTextMargins(); });
  updateTextMargins();
}

QRectF CenteredTextField::textRect(const QSizeF& frame, qreal textHeight, const QRectF& inherited) {
  QRectF rect = inherited;
  if (textHeight > 0) {
    // Centres the measured height: a field 30 tall with text 16 tall gets top 7 and bottom 23.
    rect.setTop((frame.height() - textHeight) / 2);
    rect.setHeight(textHeight);
  }
  rect.setLeft(8);
  // The left edge is 8 and the width is 16 less than the field, so the right edge also ends 8 in
  // from the field's edge.
  rect.setWidth(frame.width() - 16);
  return rect;
}

QRectF CenteredTextField::currentTextRect() const {
  const QMargins margins = textMargins();
  return QRectF(rect()).adjusted(margins.left(), margins.top(), -margins.right(), -margins.bottom());
}

void CenteredTextField::paintEvent(QPaintEvent* event) {
  QLineEdit::paintEvent(event);
  // The ring is drawn after the base painting so that it lies over the text and caret.
  if (!hasFocus()) return;
  QPainter painter(this);
  paintFocusRing(painter, rect(), focusRingRadius);
}

void CenteredTextField::resizeEvent(QResizeEvent* event) {
  updateTextMargins();
  QLineEdit::resizeEvent(event);
}

void CenteredTextField::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange) updateTextMargins();
  QLineEdit::changeEvent(event);
}

void CenteredTextField::updateTextMargins() {
  // An empty text measures no height: the whole field is the inherited
  // rectangle, in which the line edit centres its caret by itself.
  const qreal textHeight = text().isEmpty() ? 0 : QFontMetricsF(font()).height();
  const QRectF wanted = textRect(size(), textHeight, QRectF(rect()));
  const int top = static_cast<int>(std::floor(wanted.top()));
  // Rounding the top down and the bottom up keeps the whole text height inside the margins; for
  // the 30-tall example the bottom margin is 30 minus 23, giving 7.
  const int bottom = height() - static_cast<int>(std::ceil(wanted.bottom()));
  const QMargins margins(8, std::max(top, 0), std::max(width() - static_cast<int>(wanted.right()), 0),
                         std::max(bottom, 0));
  // Nothing is set when the margins are unchanged, so repeated calls from text, size and font
  // changes cost nothing.
  if (margins != textMargins()) setTextMargins(margins);
}

}  // namespace orvanta
