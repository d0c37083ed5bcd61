/*
 * Parses a colour written as six hexadecimal digits. The text is trimmed of non-alphanumeric code
 * points at both ends, and the rest is scanned as a hexadecimal number. The result is black unless
 * exactly six characters remain, in which case the low 24 bits become red, green and blue.
 */
#include "ui/color_hex.hpp"

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

#include <cstdint>
#include <limits>

namespace orvanta {
namespace {

bool isAlphanumeric(char32_t codePoint) {
  switch (QChar::category(codePoint)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
      return true;
    default:
      return false;
  }
}

// The text without the non-alphanumeric code points at either end.
QString trimmedToAlphanumerics(QStringView text) {
  // Working in code points keeps surrogate pairs whole while trimming.
  const QList<uint> codePoints = text.toUcs4();
  qsizetype first = 0;
  qsizetype last = codePoints.size();
  while (first < last && !isAlphanumeric(codePoints[first])) ++first;
  while (last > first && !isAlphanumeric(codePoints[last - 1])) --last;
  const auto kept = codePoints.mid(first, last - first);
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size());
}

// Characters as a reader counts them (grapheme clusters): "e" followed by a
// combining accent is one.
qsizetype characterCount(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

int hexDigitValue(QChar c) {
  const char16_t u = c.unicode();
  if (u >= u'0' && u <= u'9') return u - u'0';
  if (u >= u'a' && u <= u'f') return u - u'a' + 10;
  if (u >= u'A' && u <= u'F') return u - u'A' + 10;
  return -1;
}

// Reads a hexadecimal number from the start of text; a value too large for
// 64 bits stays at the largest one.
std::uint64_t scanHex(const QString& text) {
  qsizetype at = 0;
  // An optional 0x or 0X prefix is skipped.
  if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) at = 2;
  std::uint64_t value = 0;
  for (; at < text.size(); ++at) {
    const int digit = hexDigitValue(text[at]);
    // Scanning stops at the first non-hex character, and whatever follows it is ignored.
    if (digit < 0) break;
    // Shifting further would lose the high digits, so the value saturates at the maximum instead.
    if (value > (std::numeric_limits<std::uint64_t>::max() >> 4)) {
      value = std::numeric_limits<std::uint64_t>::max();
    } else {
      value = (value << 4) | static_cast<std::uint64_t>(digit);
    }
  }
  return value;
}

}  // namespace

QColor colorFromHex(QStringView text) {
  const QString digits = trimmedToAlphanumerics(text);
  const std::uint64_t number = scanHex(digits);
  // The count is of graphemes in the trimmed text, not of digits read. "#ff8000" trims to ff8000
  // and gives (255, 128, 0). "0x1234" also has six characters and gives (0, 18, 52). "ff80zz"
  // stops scanning at z and gives (0, 255, 128).
  if (characterCount(digits) != 6) return QColor(0, 0, 0);
  return QColor(static_cast<int>((number >> 16) & 0xFF), static_cast<int>((number >> 8) & 0xFF),
                static_cast<int>(number & 0xFF));
}

QColor colorFromHex(QStringView text, qreal alpha) {
  QColor color = colorFromHex(text);
  // alpha is a fraction from 0 to 1, narrowed to the float that setAlphaF takes.
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

}  // namespace orvanta
