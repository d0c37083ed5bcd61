#pragma once
// The colour a label (or any widget) draws its text in.

#include <QColor>

class QWidget;

namespace orvanta {

// Sets it for every colour group and for window, editor and button text.
void setTextColor(QWidget* widget, const QColor& color);
QColor textColor(const QWidget* widget);

}  // namespace orvanta
