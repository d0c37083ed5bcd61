/*
 * Decodes UTF-8 strictly or leniently. Both decoders are stateless, so each call decodes its bytes
 * alone, and they keep a leading BOM as a character.
 */
#include "host/utf8_text.hpp"

#include <QStringDecoder>

namespace orvanta {

std::optional<QString> decodeUtf8Strictly(QByteArrayView bytes) {
  QStringDecoder decoder(QStringConverter::Utf8,
                         QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

QString decodeUtf8Leniently(QByteArrayView bytes) {
  QStringDecoder decoder(QStringConverter::Utf8,
                         QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
  return decoder.decode(bytes);
}

qsizetype leadingContinuationBytes(QByteArrayView bytes) {
  // A byte continues a character when its top two bits are 10, and the count stops at 3; for
  // example, the bytes 0x80 0xBF 0x41 give 2.
  qsizetype count = 0;
  while (count < 3 && count < bytes.size() && (static_cast<unsigned char>(bytes[count]) & 0xC0) == 0x80) ++count;
  return count;
}

}  // namespace orvanta
