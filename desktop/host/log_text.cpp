#include "host/log_text.hpp"

#include <QByteArray>

#include <algorithm>

namespace orvanta {

QString cutToBytes(const QString& text, qsizetype maxBytes) {
  // A UTF-16 unit takes at most three UTF-8 bytes: short texts need no
  // encoding to be known to fit.
  if (text.size() <= maxBytes / 3) return text;
  const QByteArray bytes = text.toUtf8();
  if (bytes.size() <= maxBytes) return text;
  return cutUtf8(bytes, bytes.size(), maxBytes);
}

QString cutUtf8(QByteArrayView head, qsizetype length, qsizetype maxBytes) {
  qsizetype keep = maxBytes;
  // Back to the start of the character the cut falls in.
  while (keep > 0 && keep < head.size() && (static_cast<unsigned char>(head[keep]) & 0xC0) == 0x80) --keep;
  return QString::fromUtf8(head.first(std::min(keep, head.size()))) + QStringLiteral("\u2026(") +
         QString::number(length) + QStringLiteral(" bytes)");
}

namespace {

// The bidirectional embeddings, overrides and isolates: each turns the
// direction of the text after it, so a value holding one shows the rest of
// its line reversed or moved.
bool isBidiControl(char16_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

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

QString escapeControlCharacters(const QString& message) {
  const auto first = std::find_if(message.begin(), message.end(), [](QChar c) { return needsEscape(c.unicode()); });
  if (first == message.end()) return message;
  QString escaped;
  escaped.reserve(message.size() + 16);
  escaped.append(QStringView(message.begin(), first));
  for (auto it = first; it != message.end(); ++it) {
    if (needsEscape(it->unicode())) {
      appendEscaped(escaped, it->unicode());
    } else {
      escaped += *it;
    }
  }
  return escaped;
}

}  // namespace orvanta
