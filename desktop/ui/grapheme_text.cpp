#include "ui/grapheme_text.hpp"

#include <QStringView>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace orvanta {
namespace {

// Where the count-th character of text ends, looking only at text's head:
// boundaries are found in a window that starts a little larger than count
// and doubles while it holds fewer characters, never past limit units. A
// window's last unit may split a character, so its end counts only when it
// is the text's end. Returns the end of the last whole character found; when
// not even the first character ends within limit units (a letter with
// thousands of marks), the end of the window, inside that character, so that
// a text is never cut to nothing.
qsizetype endOfCharacters(QStringView text, qsizetype count, qsizetype limit) {
  qsizetype window = std::min(text.size(), count * 2 + 16);
  while (true) {
    // A surrogate pair is never split: its halves alone read as other classes.
    if (window < text.size() && text[window - 1].isHighSurrogate()) ++window;
    const bool whole = window >= text.size();
    const QStringView head = text.first(window);
    QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, head.data(), head.size());
    qsizetype end = 0;
    qsizetype taken = 0;
    for (qsizetype next = boundaries.toNextBoundary(); next > 0 && taken < count; next = boundaries.toNextBoundary()) {
      if (next == head.size() && !whole) break;
      end = next;
      ++taken;
    }
    if (taken == count || whole) return end;
    if (window >= limit) return end > 0 ? end : window;
    window = std::min({text.size(), window * 2, limit});
  }
}

}  // namespace

QString leadingCharacters(QStringView text, qsizetype count) {
  if (count <= 0) return {};
  if (text.size() <= count) return text.toString();
  // A character of more than 16 units (a base with many marks) is rare; a
  // text made of such giants is cut at the last whole one within 16 units
  // per character asked for.
  const qsizetype end = endOfCharacters(text, count, count * 16 + 16);
  return text.first(end).toString();
}

QString shownText(QStringView text) {
  const QString head = leadingCharacters(text, shownCharacters);
  return head.size() < text.size() ? head + QStringLiteral("\u2026") : head;
}

}  // namespace orvanta
