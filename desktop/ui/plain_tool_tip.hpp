#pragma once
// Tooltips for text from outside (an extension's name, id, version): shown
// literally, bounded, and wrapping so they stay on screen.

#include <QString>

namespace orvanta {

// The tooltip of text: its first shownCharacters characters (with "…" where
// cut), escaped as rich text, since Qt reads every tooltip as rich text when
// it looks like markup. A run of characters without a blank gets a place to
// wrap (a zero-width space) every toolTipBreakEvery characters, so even a name
// without one blank wraps instead of running past the screen's edge.
QString plainToolTip(const QString& text);

inline constexpr int toolTipBreakEvery = 40;

}  // namespace orvanta
