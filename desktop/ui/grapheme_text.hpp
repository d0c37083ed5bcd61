#pragma once
// Texts cut by the characters a reader sees (grapheme clusters): a base
// character with its combining marks, or a surrogate pair, counts once.

#include <QString>

namespace orvanta {

// The first count characters of text; the whole text when it holds no more
// than count.
QString leadingCharacters(const QString& text, qsizetype count);

}  // namespace orvanta
