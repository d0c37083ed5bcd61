/*
 * Decodes one UTF-8 sequence at a byte offset into a code point, its byte count and a validity
 * flag. It also appends the UTF-8 bytes of a code point to a string.
 */
#include "types/utf8.hpp"

namespace types {

DecodedRune DecodeUtf8(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  char32_t rune = 0;
  char32_t minimum = 0;
  // The lead byte's high bits give the sequence length, and its low bits seed the rune. The
  // minimum rejects overlong forms: for example, C0 AF builds 0x2F, which is below 0x80, so it is
  // invalid.
  if ((lead & 0xe0) == 0xc0) {
    length = 2, rune = lead & 0x1f, minimum = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, rune = lead & 0x0f, minimum = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, rune = lead & 0x07, minimum = 0x10000;
  } else {
    return {};
  }
  // A sequence that runs past the end is invalid, and the default result consumes one byte.
  if (pos + length > text.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xc0) != 0x80) return {};
    rune = (rune << 6) | (next & 0x3f);
  }
  if (rune < minimum || rune > 0x10ffff || (rune >= 0xd800 && rune <= 0xdfff)) return {};
  return {rune, length, true};
}

void AppendUtf8(std::string& out, char32_t rune) {
  if (rune < 0x80) {
    out += static_cast<char>(rune);
  } else if (rune < 0x800) {
    // For example, U+00E9 splits into 0xC0|0x03 and 0x80|0x29, which gives C3 A9.
    out += static_cast<char>(0xc0 | (rune >> 6));
    out += static_cast<char>(0x80 | (rune & 0x3f));
  } else if (rune < 0x10000) {
    out += static_cast<char>(0xe0 | (rune >> 12));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (rune & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (rune >> 18));
    out += static_cast<char>(0x80 | ((rune >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((rune >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (rune & 0x3f));
  }
}

}  // namespace types
