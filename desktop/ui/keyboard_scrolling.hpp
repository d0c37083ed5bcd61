#pragma once
// Scrolling a page from the keyboard.

class QAbstractScrollArea;
class QWidget;

namespace orvanta {

// area scrolls with Page Up and Page Down (a page), Home and End (to either
// end) and the Up and Down arrows (a step), pressed on the area or on any
// control inside it that has no use for the key.
void scrollWithKeys(QAbstractScrollArea& area);

// Scrolls every scroll area that holds control, innermost first, so that
// the whole control shows (its top, when it is taller than the area; its
// left edge, when it is wider), a text view too, not only its cursor's line.
void scrollIntoView(QWidget& control);

}  // namespace orvanta
