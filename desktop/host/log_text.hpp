#pragma once
// The forms texts take in the log: a value from outside (an id, a name, a
// path, an error text) is cut to a bounded length with a mark of what was
// cut, and a whole message is bounded the same way. Line breaks inside a
// message are written so that they cannot start a new entry by the rule
// every view of outside text follows (escapeControlCharacters in
// ui/grapheme_text).

#include <QByteArrayView>
#include <QString>

namespace orvanta {

// The UTF-8 length a value from outside keeps in a log line.
inline constexpr qsizetype maxOutsideValueBytes = 1024;

// text unchanged when its UTF-8 form is at most maxBytes long; otherwise its
// first maxBytes bytes, cut back to a whole character, followed by
// "…(N bytes)" with N the UTF-8 length of the whole text.
QString cutToBytes(const QString& text, qsizetype maxBytes);
// The cut form of a text whose UTF-8 length is `length`, of which `head`
// holds at least the first maxBytes + 3 bytes (those past maxBytes only tell
// where the character the cut falls in starts).
QString cutUtf8(QByteArrayView head, qsizetype length, qsizetype maxBytes);

// A value from outside as it goes into a log line: cutToBytes at 1024 bytes.
inline QString cutOutsideValue(const QString& value) { return cutToBytes(value, maxOutsideValueBytes); }

}  // namespace orvanta
