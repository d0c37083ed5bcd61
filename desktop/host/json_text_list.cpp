/*
 * Parses a JSON array of strings in one forward pass over the raw bytes, cutting each string to
 * maxBytes while it is read. TextListReader holds a cursor into the bytes and a buffer for the
 * current string. read walks the array grammar and calls readText for each element. readText
 * passes plain byte runs and decoded escapes through keepBytes, which stops storing a few bytes
 * past the bound but keeps counting the whole length; finishedText then decodes the buffer whole
 * or hands it to cutUtf8. Any syntax error, or anything after the closing bracket, gives none for
 * the whole list.
 */
#include "host/json_text_list.hpp"

#include "host/log_text.hpp"

#include <QByteArray>
#include <QString>

#include <algorithm>

namespace orvanta {
namespace {

// A hex digit's value, or -1, which readHex4 takes as a refusal.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-8 form of a code point (below 0x110000, no surrogate) in `out`;
// its length.
int encodeUtf8(char32_t code, char* out) {
  // Worked examples: U+00E9 takes the two-byte branch, 0xE9 >> 6 = 3 and 0xE9 & 0x3F = 0x29,
  // giving C3 A9; U+1F600 takes four bytes, F0 9F 98 80.
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  if (code < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code >> 18));
  out[1] = static_cast<char>(0x80 | ((code >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code & 0x3F));
  return 4;
}

class TextListReader {
public:
  // at_ and end_ point into json's bytes, so the view must outlive the reader; readJsonTextList
  // keeps the reader a temporary for that reason.
  TextListReader(QByteArrayView json, qsizetype maxBytes) : at_(json.begin()), end_(json.end()), maxBytes_(maxBytes) {}

  std::optional<QStringList> read() {
    QStringList texts;
    skipSpace();
    // "[]" ends here with an empty list; "[,]" and "[\"a\",]" fail because readText requires an
    // opening quote after '[' or ','.
    if (!take('[')) return std::nullopt;
    skipSpace();
    if (!take(']')) {
      do {
        skipSpace();
        std::optional<QString> text = readText();
        if (!text) return std::nullopt;
        texts.append(std::move(*text));
        skipSpace();
      } while (take(','));
      if (!take(']')) return std::nullopt;
    }
    skipSpace();
    // Trailing content such as "[\"a\"] x" refuses the whole input.
    if (at_ != end_) return std::nullopt;
    return texts;
  }

private:
  // Only the four JSON whitespace bytes are skipped.
  void skipSpace() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) ++at_;
  }
  bool take(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }

  // Bytes beyond the bound are counted, not kept (a few more are kept, so
  // that the cut can go back to a whole character).
  void keep(char32_t code) {
    char bytes[4];
    const int count = encodeUtf8(code, bytes);
    keepBytes(bytes, bytes + count);
  }
  // Plain bytes, copied as they are while there is room.
  void keepBytes(const char* from, const char* to) {
    const qsizetype count = to - from;
    // At most maxBytes + 4 bytes are stored, which covers the maxBytes + 3 cutUtf8 needs. Example
    // with bound 32: a run of 31 'x', the three bytes of U+65E5 and " tail" is 39 bytes, so 36 are
    // kept and length_ becomes 39.
    const qsizetype room = maxBytes_ + 4 - kept_.size();
    if (room > 0) kept_.append(from, std::min(count, room));
    // Counted whether stored or not, so the mark names the whole length: 100000 bytes read at
    // bound 1024 still report 100000.
    length_ += count;
  }

  std::optional<char32_t> readHex4() {
    // Fewer than four bytes left refuses the escape; readHex4 moves the cursor even when it fails,
    // but a failure ends the whole read.
    if (end_ - at_ < 4) return std::nullopt;
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hexValue(*at_++);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<char32_t>(digit);
    }
    return value;
  }

  // After "\u": one code point, a surrogate pair joined; a lone surrogate
  // reads as the replacement character.
  std::optional<char32_t> readEscapedCodePoint() {
    const std::optional<char32_t> first = readHex4();
    if (!first) return std::nullopt;
    if (*first < 0xD800 || *first > 0xDFFF) return first;
    if (*first <= 0xDBFF && end_ - at_ >= 6 && at_[0] == '\\' && at_[1] == 'u') {
      const char* const mark = at_;
      at_ += 2;
      const std::optional<char32_t> second = readHex4();
      if (second && *second >= 0xDC00 && *second <= 0xDFFF) {
        return 0x10000 + ((*first - 0xD800) << 10) + (*second - 0xDC00);
      }
      // The second escape was not a low surrogate: the cursor goes back so it is read again as an
      // escape of its own.
      at_ = mark;
    }
    // A lone low surrogate, or a high one without its partner, becomes U+FFFD, so encodeUtf8 never
    // sees a surrogate.
    return 0xFFFD;
  }

  std::optional<char32_t> readEscape() {
    if (at_ == end_) return std::nullopt;
    switch (*at_++) {
      case '"': return U'"';
      case '\\': return U'\\';
      case '/': return U'/';
      case 'b': return U'\b';
      case 'f': return U'\f';
      case 'n': return U'\n';
      case 'r': return U'\r';
      case 't': return U'\t';
      case 'u': return readEscapedCodePoint();
      // Any other letter after a backslash, such as \x, refuses the input.
      default: return std::nullopt;
    }
  }

  std::optional<QString> readText() {
    if (!take('"')) return std::nullopt;
    // Reset for each string, so kept_ and length_ only ever describe the current one.
    kept_.clear();
    length_ = 0;
    while (true) {
      const char* const plain = at_;
      while (at_ != end_ && *at_ != '"' && *at_ != '\\' && static_cast<unsigned char>(*at_) >= 0x20) ++at_;
      keepBytes(plain, at_);
      // A raw control byte, such as a literal tab, or input ending inside the string refuses the
      // whole list.
      if (at_ == end_ || static_cast<unsigned char>(*at_) < 0x20) return std::nullopt;
      // The byte here is either the closing quote or a backslash that starts an escape.
      if (*at_++ == '"') break;
      const std::optional<char32_t> code = readEscape();
      if (!code) return std::nullopt;
      keep(*code);
    }
    return finishedText();
  }

  QString finishedText() const {
    // Within the bound, kept_ holds every byte, since the bound plus four was never reached.
    if (length_ <= maxBytes_) return QString::fromUtf8(kept_);
    return cutUtf8(kept_, length_, maxBytes_);
  }

  const char* at_;
  const char* const end_;
  const qsizetype maxBytes_;
  QByteArray kept_;
  qsizetype length_ = 0;
};

}  // namespace

std::optional<QStringList> readJsonTextList(QByteArrayView json, qsizetype maxBytes) {
  return TextListReader(json, maxBytes).read();
}

}  // namespace orvanta
