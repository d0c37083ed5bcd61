#pragma once
// Colours from hex text: every colour of the front end is written as six
// hexadecimal digits ("#RRGGBB"). Qt's own parsers accept other forms and
// read them differently, so the rule lives here.

#include <QColor>
#include <QStringView>

namespace orvanta {

// An opaque colour from text:
// 1. characters that are not letters, digits or marks (of any script) are
//    removed from both ends, so "#RRGGBB" reads as "RRGGBB";
// 2. the rest is scanned as a hexadecimal number from its start (an optional
//    "0x" or "0X" prefix is skipped; scanning stops at the first character
//    that is not a hex digit; nothing scanned gives 0);
// 3. when the rest is exactly six characters long, its three bytes are red,
//    green and blue; any other length gives black.
// Never fails.
QColor colorFromHex(QStringView text);

// colorFromHex with an alpha (0 to 1) applied.
QColor colorFromHex(QStringView text, qreal alpha);

}  // namespace orvanta
