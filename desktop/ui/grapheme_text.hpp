#pragma once
// Texts cut by the characters a reader sees (grapheme clusters): a base
// character with its combining marks, or a surrogate pair, counts once.
// Cutting looks only at the head of a text, so a text of any length costs
// no more than the part that is kept.

#include <QString>
#include <QStringView>

namespace orvanta {

// The characters of a text from outside (an extension's name, id, version)
// that are ever measured or shown; a longer text is cut there.
inline constexpr qsizetype shownCharacters = 4096;

// The first count characters of text; the whole text when it holds no more
// than count. A character of more than 16 units (a base with many marks)
// may end the head early; one so long that nothing else fits is cut inside,
// after its base and as many marks as fit, never to an empty text.
QString leadingCharacters(QStringView text, qsizetype count);

// The text as it may be shown: its first shownCharacters characters, with
// "…" after them where that cut something off.
QString shownText(QStringView text);

}  // namespace orvanta
