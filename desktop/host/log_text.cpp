#include "host/log_text.hpp"

#include <QByteArray>

namespace orvanta {

QString cutToBytes(const QString& text, qsizetype maxBytes) {
  // A UTF-16 unit takes at most three UTF-8 bytes: short texts need no
  // encoding to be known to fit.
  if (text.size() <= maxBytes / 3) return text;
  const QByteArray bytes = text.toUtf8();
  if (bytes.size() <= maxBytes) return text;
  qsizetype keep = maxBytes;
  // Back to the start of the character the cut falls in.
  while (keep > 0 && (static_cast<unsigned char>(bytes[keep]) & 0xC0) == 0x80) --keep;
  return QString::fromUtf8(bytes.constData(), keep) + QStringLiteral("\u2026(") + QString::number(bytes.size()) +
         QStringLiteral(" bytes)");
}

QString escapeLineBreaks(const QString& message) {
  if (!message.contains(QLatin1Char('\n')) && !message.contains(QLatin1Char('\r'))) return message;
  QString escaped;
  escaped.reserve(message.size() + 16);
  for (const QChar c : message) {
    if (c == QLatin1Char('\n')) {
      escaped += QStringLiteral("\\n");
    } else if (c == QLatin1Char('\r')) {
      escaped += QStringLiteral("\\r");
    } else {
      escaped += c;
    }
  }
  return escaped;
}

}  // namespace orvanta
