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

namespace {

// The bidirectional controls: each turns the direction of the text after
// it, so a value holding one shows the rest of its line reversed or moved.
bool isBidiControl(char16_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool needsEscape(char16_t c) {
  if (c == u'\t') return false;
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isBidiControl(c);
}

void appendEscaped(QString& out, char16_t c) {
  static constexpr char hex[] = "0123456789abcdef";
  if (c == u'\n') {
    out += QStringLiteral("\\n");
  } else if (c == u'\r') {
    out += QStringLiteral("\\r");
  } else if (c <= 0x7F) {
    out += QStringLiteral("\\x");
    out += QLatin1Char(hex[c >> 4]);
    out += QLatin1Char(hex[c & 0xF]);
  } else {
    out += QStringLiteral("\\u");
    for (int shift = 12; shift >= 0; shift -= 4) out += QLatin1Char(hex[(c >> shift) & 0xF]);
  }
}

}  // namespace

QString escapeControlCharacters(const QString& text) {
  const auto first = std::find_if(text.begin(), text.end(), [](QChar c) { return needsEscape(c.unicode()); });
  if (first == text.end()) return text;
  QString escaped;
  escaped.reserve(text.size() + 16);
  escaped.append(QStringView(text.begin(), first));
  for (auto it = first; it != text.end(); ++it) {
    if (needsEscape(it->unicode())) {
      appendEscaped(escaped, it->unicode());
    } else {
      escaped += *it;
    }
  }
  return escaped;
}

QString shownText(QStringView text, qsizetype count) {
  const QString head = leadingCharacters(text, count);
  const QString shown = escapeControlCharacters(head);
  return head.size() < text.size() ? shown + QStringLiteral("\u2026") : shown;
}

}  // namespace orvanta
