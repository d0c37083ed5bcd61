/*
 * Keeps a LayerStyle and paints it over the whole widget rect. Each setter changes part of the
 * style and schedules a repaint.
 */
#include "ui/panel.hpp"

#include <QPainter>

namespace orvanta {

Panel::Panel(QWidget* parent) : QWidget(parent) {}

void Panel::setLayerStyle(const LayerStyle& style) {
  style_ = style;
  update();
}

void Panel::setBackgroundColor(const QColor& color) {
  style_.background = color;
  update();
}

void Panel::setCornerRadius(qreal radius) {
  style_.cornerRadius = radius;
  update();
}

void Panel::setBorder(qreal width, const QColor& color) {
  style_.borderWidth = width;
  style_.borderColor = color;
  update();
}

// Only the layer is painted here; child widgets draw themselves over it.
void Panel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintLayer(painter, rect(), style_);
}

}  // namespace orvanta
