/*
 * Builds the three standard timing curves, each a single cubic Bézier segment from (0, 0) to (1,
 * 1); they differ only in their two control points.
 */
#include "ui/animation.hpp"

#include <QPointF>

namespace orvanta {
namespace {

QEasingCurve bezier(QPointF first, QPointF second) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(first, second, QPointF(1, 1));
  return curve;
}

}  // namespace

QEasingCurve easeIn() { return bezier({0.42, 0}, {1, 1}); }
QEasingCurve easeOut() { return bezier({0, 0}, {0.58, 1}); }
QEasingCurve easeInEaseOut() { return bezier({0.42, 0}, {0.58, 1}); }

}  // namespace orvanta
