/*
 * A QLabel that first paints its layer style, fill and inner border, over its whole rect, then
 * lets QLabel draw the text on top. Each style setter repaints.
 */
#include "ui/layer_label.hpp"

#include <QPainter>

namespace orvanta {

LayerLabel::LayerLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void LayerLabel::setLayerStyle(const LayerStyle& style) {
  style_ = style;
  update();
}

void LayerLabel::setBackgroundColor(const QColor& color) {
  style_.background = color;
  update();
}

void LayerLabel::paintEvent(QPaintEvent* event) {
  {
    // This painter ends in its own scope before QLabel opens another on the same widget.
    QPainter painter(this);
    paintLayer(painter, rect(), style_);
  }
  QLabel::paintEvent(event);
}

}  // namespace orvanta
