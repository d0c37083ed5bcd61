#pragma once
// Texts from outside (an extension's name, id, version; a path; a line of
// the log) as they are shown, by one rule wherever they appear: on the
// cards, in the picker, in tooltips, in what assistive technology reads, in
// alerts, in the log panel and in the log file.
//
// A text is cut by the characters a reader sees (grapheme clusters: a base
// character with its combining marks, or a surrogate pair, counts once), and
// every character that could end a line or turn the direction of what
// follows it, and every character that shows as nothing, is written as
// visible text, so that outside text can never pass for the program's own
// lines, show reversed, or pass for another text that reads the same. A
// character keeps at most a few of its combining marks, so that no text
// costs more to lay out than a plain one of its length. Cutting looks only
// at the head of a text (and at the end of the character it stops in), so
// a text of any length costs no more than the part that is kept.

#include <QString>
#include <QStringView>

namespace orvanta {

// The characters of a text from outside that are ever measured or shown; a
// longer text is cut there.
inline constexpr qsizetype shownCharacters = 4096;

// What one character keeps of the code points that follow its first: at
// most shownPartsPerCharacter of them (the longest emoji sequence has 9),
// and of those at most shownMarksPerCharacter combining marks (letters of
// every script need fewer). What it loses is replaced by "…(+N marks)", N
// the number of code points it lost.
inline constexpr int shownPartsPerCharacter = 10;
inline constexpr int shownMarksPerCharacter = 4;

// The characters an accessible name or description keeps of a text as it
// is shown: as many as an instance card's pills show at their fixed width.
inline constexpr qsizetype readCharacters = 44;

// How a text's format characters (Unicode's general category Cf: the zero
// width space U+200B, the word joiner U+2060, the byte order mark U+FEFF,
// the Arabic letter mark U+061C, the joiners, the soft hyphen, tags...)
// show. Either way they are written as escapes ("\u200b", "\U000e0041"),
// with the exceptions below.
enum class OutsideText {
  // An id, a client name, a version, a path, an error, a line of the log:
  // every format character is written as an escape, and so is every other
  // character that shows as nothing (the remaining default-ignorable code
  // points: variation selectors, the combining grapheme joiner, the Hangul
  // fillers), so that two ids never read the same.
  id,
  // A name someone gave (an instance's name): a zero width joiner or non
  // joiner (U+200D, U+200C) between two visible characters stays, as emoji
  // sequences and some scripts need it; every other format character is
  // written as an escape.
  name,
};

// The first count characters of text; the whole text when it holds no more
// than count. A character of more than 16 units (a base with many marks)
// may end the head early; one so long that nothing else fits is cut inside,
// after its base and as many marks as fit, never to an empty text. Nothing
// is escaped or thinned: this measures texts already shown.
QString leadingCharacters(QStringView text, qsizetype count);

// The head of text as it is kept for showing, not yet escaped: its first
// count characters, each with at most the code points given above and
// "…(+N marks)" where it lost some. No character that starts past 16 units
// per character asked for is taken. cut, when given, is set when the text
// goes on past that head. Looks at the head and at the code points of the
// last character taken, nothing further.
QString keptCharacters(QStringView text, qsizetype count, bool* cut = nullptr);

// text with every character that could end a line, that a terminal or
// viewer would act on, or that shows as nothing, written as visible text, so
// that one text stays one line wherever it is read and reads as what it
// holds: a line feed as the two characters "\n", a carriage return as "\r",
// the other C0 controls and DEL as "\x" and two lower-case hex digits
// ("\x0b", "\x1b", "\x7f"), the C1 controls, the Unicode line and paragraph
// separators, a lone half of a surrogate pair and the format characters
// (the bidirectional controls among them, which would show the rest of the
// line reversed or moved) as "\u" and four ("\u0085", "\u2028", "\u202e",
// "\u200b"), one past U+FFFF as "\U" and eight ("\U000e0041"); what else
// kind asks for (above) likewise. Every character keeps at most the code
// points given above. A tab stays as it is: it moves along the line and
// never ends it. A backslash stays as it is too, so the escapes cannot be
// read back unambiguously, but no text can start a new line. A text without
// such characters is returned unchanged.
QString escapeControlCharacters(const QString& text, OutsideText kind = OutsideText::id);

// The text as it may be shown: its first count characters as keptCharacters
// keeps them, written visibly as escapeControlCharacters writes them, and
// "…" after them where that cut something off. Cut once: a view shows what
// this gives and cuts it no further than its room needs.
QString shownText(QStringView text, qsizetype count = shownCharacters, OutsideText kind = OutsideText::id);
// A name as it may be shown: shownText by the rule for names.
inline QString shownName(QStringView text, qsizetype count = shownCharacters) {
  return shownText(text, count, OutsideText::name);
}

// What assistive technology is given of a text shownText made: the text
// when it holds at most count characters, else its first count - 1 and "…".
QString readText(const QString& shown, qsizetype count = readCharacters);

// A shown text as it looks: without the joiners a name keeps and the other
// characters that show as nothing, every blank a plain space. Two texts that
// differ only by such characters give the same.
QString lookOf(QStringView shown);

}  // namespace orvanta
