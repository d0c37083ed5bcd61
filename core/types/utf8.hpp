#pragma once
// Minimal UTF-8 decoding and encoding shared by the JSON writer and %q.

#include <cstddef>
#include <string>
#include <string_view>

namespace types {

struct DecodedRune {
  char32_t rune = 0;
  std::size_t length = 1;  // bytes consumed; 1 for an invalid byte
  bool valid = false;
};

// Decodes the rune starting at text[pos] (pos < text.size()). Overlong forms,
// surrogates and code points past U+10FFFF are invalid.
DecodedRune DecodeUtf8(std::string_view text, std::size_t pos);

void AppendUtf8(std::string& out, char32_t rune);

}  // namespace types
