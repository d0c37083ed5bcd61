#pragma once
// The forms texts take in the log: a value from outside (an id, a name, a
// path, an error text) is cut to a bounded length with a mark of what was
// cut, a whole message is bounded the same way, and line breaks inside a
// message are written so that they cannot start a new entry.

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

// message with every character that could end a line, or that a terminal or
// viewer would act on, written as visible text, so that one message stays
// one line wherever it is read: a line feed as the two characters "\n", a
// carriage return as "\r", the other C0 controls and DEL as "\x" and two
// lower-case hex digits ("\x0b", "\x1b", "\x7f"), the C1 controls and the
// Unicode line and paragraph separators as "\u" and four ("\u0085",
// "\u2028", "\u2029"), and so are the bidirectional embeddings, overrides
// and isolates (U+202A to U+202E, U+2066 to U+2069: "\u202e"), which would
// show the rest of the line reversed or moved. A tab stays as it is: it moves along the line and
// never ends it. A backslash stays as it is too, so the escapes cannot be
// read back unambiguously, but no message can start a new line.
// A message without such characters is returned unchanged.
QString escapeControlCharacters(const QString& message);

}  // namespace orvanta
