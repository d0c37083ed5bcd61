#pragma once
// Fills, borders, corner radii and shadows, painted by hand: the look that
// the design gives a view's "layer". Shadows are painted, never made with
// graphics effects, so that they survive a parent that fades.

#include <QColor>
#include <QPointF>
#include <QRectF>

class QPainter;

namespace orvanta {

struct LayerStyle {
  QColor background = Qt::transparent;
  // Larger than half the shorter side draws a pill.
  qreal cornerRadius = 0;
  qreal borderWidth = 0;
  QColor borderColor = Qt::transparent;
};

struct ShadowStyle {
  QColor color = Qt::black;
  qreal opacity = 0;  // 0 draws no shadow
  qreal radius = 0;   // the blur radius
  QPointF offset{0, 0};  // positive y casts it downwards

  bool visible() const { return opacity > 0 && color.alpha() > 0; }
};

// The corner radius actually drawn for a rectangle: at most half its
// shorter side.
qreal effectiveCornerRadius(const QRectF& rect, qreal cornerRadius);

// Fills rect with the style's background, then draws its border inside rect.
void paintLayer(QPainter& painter, const QRectF& rect, const LayerStyle& style);

// How far a shadow reaches beyond its shape, on every side.
int shadowReach(const ShadowStyle& shadow);

// Paints the blurred shadow of a rounded rectangle. The painter must be able
// to draw shadowReach() beyond shape.
void paintShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, const ShadowStyle& shadow);

}  // namespace orvanta
