#pragma once
// The platform's standard animation timing curves, as cubic Bézier curves
// from (0, 0) to (1, 1).

#include <QEasingCurve>

namespace orvanta {

// Control points (0.42, 0) and (1, 1).
QEasingCurve easeIn();
// Control points (0, 0) and (0.58, 1).
QEasingCurve easeOut();
// Control points (0.42, 0) and (0.58, 1).
QEasingCurve easeInEaseOut();

}  // namespace orvanta
