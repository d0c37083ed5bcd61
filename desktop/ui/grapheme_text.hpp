#pragma once
// Texts from outside (an extension's name, id, version; a path; a line of
// the log) as they are shown, by one rule wherever they appear: on the
// cards, in the picker, in tooltips, in what assistive technology reads, in
// alerts, in the log panel and in the log file.
//
// A text is cut by the characters a reader sees (grapheme clusters: a base
// character with its combining marks, or a surrogate pair, counts once), and
// every character that could end a line or turn the direction of what
// follows it is written as visible text, so that outside text can never
// pass for the program's own lines or show reversed. Cutting looks only at
// the head of a text, so a text of any length costs no more than the part
// that is kept.

#include <QString>
#include <QStringView>

namespace orvanta {

// The characters of a text from outside that are ever measured or shown; a
// longer text is cut there.
inline constexpr qsizetype shownCharacters = 4096;

// The first count characters of text; the whole text when it holds no more
// than count. A character of more than 16 units (a base with many marks)
// may end the head early; one so long that nothing else fits is cut inside,
// after its base and as many marks as fit, never to an empty text.
QString leadingCharacters(QStringView text, qsizetype count);

// text with every character that could end a line, or that a terminal or
// viewer would act on, written as visible text, so that one text stays one
// line wherever it is read: a line feed as the two characters "\n", a
// carriage return as "\r", the other C0 controls and DEL as "\x" and two
// lower-case hex digits ("\x0b", "\x1b", "\x7f"), the C1 controls and the
// Unicode line and paragraph separators as "\u" and four ("\u0085",
// "\u2028", "\u2029"), and so are the bidirectional controls (the marks
// U+061C, U+200E and U+200F, the embeddings and overrides U+202A to U+202E,
// the isolates U+2066 to U+2069: "\u202e"), which would show the rest of
// the line reversed or moved. A tab stays as it is: it moves along the line
// and never ends it. A backslash stays as it is too, so the escapes cannot
// be read back unambiguously, but no text can start a new line. A text
// without such characters is returned unchanged.
QString escapeControlCharacters(const QString& text);

// The text as it may be shown: its first count characters with their
// controls written visibly (escapeControlCharacters), and "…" after them
// where that cut something off. Cut once: a view shows what this gives and
// cuts it no further than its room needs.
QString shownText(QStringView text, qsizetype count = shownCharacters);

}  // namespace orvanta
