#pragma once
// UTF-8 decoding: strict (bytes that are not well-formed UTF-8 give no
// text) or lenient (such bytes become replacement characters).

#include <QByteArrayView>
#include <QString>

#include <optional>

namespace orvanta {

// The text of bytes, or none when they are not well-formed UTF-8. A leading
// byte order mark is kept as a character.
std::optional<QString> decodeUtf8Strictly(QByteArrayView bytes);

// The text of bytes, each byte that is not part of well-formed UTF-8 read as
// the replacement character U+FFFD. A leading byte order mark is kept.
QString decodeUtf8Leniently(QByteArrayView bytes);

// How many bytes at the front of bytes continue a character that began
// before them (0 to 3): where a cut into UTF-8 text starts at the next whole
// character.
qsizetype leadingContinuationBytes(QByteArrayView bytes);

}  // namespace orvanta
