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

}  // namespace orvanta
