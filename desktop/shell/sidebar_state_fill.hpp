#pragma once
// The fill behind a sidebar row or bottom button, by its state. Main thread
// only.

#include <QColor>

namespace orvanta {

// The soft accent when chosen, a faint shade while hovered, nothing
// otherwise; in the theme in force.
QColor sidebarStateFill(bool selected, bool hovered);

}  // namespace orvanta
