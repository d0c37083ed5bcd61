#pragma once
// Tooltips for text from outside (an extension's name, id, version): shown
// literally, bounded, and laid out so that they stay on the screen.

#include <QString>

namespace orvanta {

// The tooltip of a text as shownText made it (bounded, on one line), escaped
// as rich text, since Qt reads every tooltip as rich text when it looks like
// markup. The text is broken into lines no wider than two thirds of the
// screen (at a blank where there is one, else between two characters, so
// even a name without a blank wraps), and lines beyond what the screen's
// height holds are left out, the last one shown ending in "…". Being rich
// text, it is no accessible description: a widget that has it gets the
// shown text itself as that.
QString plainToolTip(const QString& shownText);

}  // namespace orvanta
