#include "panels/eliding_label.hpp"

#include "ui/grapheme_text.hpp"
#include "ui/plain_tool_tip.hpp"

#include <QEvent>
#include <QFontMetrics>

namespace orvanta {

ElidingLabel::ElidingLabel(const QString& shownText, QWidget* parent, const QString& wholeText)
    : QLabel(parent), shown_(shownText), whole_(wholeText.isEmpty() ? shownText : wholeText) {
  setTextFormat(Qt::PlainText);
  // Read as it is, cut as a pill cuts it: without a description, assistive
  // technology would read the tooltip, which is rich text, and without a
  // name, whatever the label's width lets it show.
  setAccessibleName(readText(shown_));
  setAccessibleDescription(readText(whole_));
  setTextInteractionFlags(Qt::NoTextInteraction);
  setWordWrap(false);
  // As wide as the layout gives it, whatever the text's own width.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  elide();
}

// The tooltip is laid out only when it is asked for, so a page of long
// names costs no layout of their tooltips.
bool ElidingLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) setToolTip(plainToolTip(whole_));
  return QLabel::event(event);
}

QSize ElidingLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidingLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidingLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange) elide();
}

void ElidingLabel::showEvent(QShowEvent* event) {
  QLabel::showEvent(event);
  elide();
}

// Cut only once shown, at the width the layout gave; before that the label
// holds the kept text. Only a head of the text that surely fills the room
// (a character is at least a pixel or two wide) is measured.
void ElidingLabel::elide() {
  const int room = contentsRect().width();
  if (!isVisible() || room <= 0) {
    setText(shown_);
    return;
  }
  QString head = leadingCharacters(shown_, room / 2 + 8);
  if (head.size() < shown_.size()) head += QChar(0x2026);
  setText(QFontMetrics(font()).elidedText(head, Qt::ElideRight, room));
}

}  // namespace orvanta
