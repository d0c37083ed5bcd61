/*
 * Paints a check box itself: a 16-pixel rounded box centred in the widget, filled with the accent
 * colour and a white tick when checked, and filled and outlined from the palette when not. It is
 * drawn at half opacity when disabled. A click anywhere in the widget's rectangle toggles it.
 * focusInEvent passes the focus reason to focusRing_, which paintEvent then asks whether to draw
 * the ring.
 */
#include "panels/check_box.hpp"

#include "ui/focus_ring_state.hpp"
#include "ui/palette.hpp"

#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace orvanta {

CheckBox::CheckBox(QWidget* parent) : QCheckBox(parent) { setCursor(Qt::PointingHandCursor); }

QSize CheckBox::sizeHint() const { return {20, 20}; }

QSize CheckBox::minimumSizeHint() const { return {boxSize, boxSize}; }

bool CheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void CheckBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) painter.setOpacity(0.5);
  const QRectF box((width() - boxSize) / 2.0, (height() - boxSize) / 2.0, boxSize, boxSize);
  QPainterPath shape;
  // The half-pixel inset puts the 1-pixel border on pixel centres so that it stays sharp.
  shape.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  if (isChecked()) {
    painter.fillPath(shape, Palette::accent());
    QPen tick(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(tick);
    const QPointF origin = box.topLeft();
    // The tick's points are offsets from the box's top-left inside the 16-pixel box: (4, 8.5),
    // then (7, 11.5), then (12, 5).
    painter.drawPolyline(QList<QPointF>{origin + QPointF(4, 8.5), origin + QPointF(7, 11.5),
                                        origin + QPointF(12, 5)});
  } else {
    painter.fillPath(shape, Palette::checkBoxFill());
    painter.setPen(QPen(Palette::checkBoxBorder(), 1));
    painter.drawPath(shape);
  }
  if (focusRing_.shown(*this)) {
    // The ring is drawn at full opacity even on a disabled box, 2 pixels outside the box with
    // radius 6.
    painter.setOpacity(1);
    paintFocusRing(painter, box.adjusted(-2, -2, 2, 2), 6);
  }
}

void CheckBox::focusInEvent(QFocusEvent* event) {
  focusRing_.focusIn(event->reason());
  QCheckBox::focusInEvent(event);
}

}  // namespace orvanta
