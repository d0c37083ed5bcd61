/*
 * Turns values into text for messages and logs. VFormat walks a format string and hands each
 * verb's argument to FormatArg::AppendTo, which writes a text raw or through Quote, a list between
 * brackets, or a bool, double or integer in decimal form. Quote decodes UTF-8 one character at a
 * time, escaping quotes, backslashes, controls and bidirectional marks, and writes each byte that
 * does not decode as \xNN. CutForLog bounds an outside value before it reaches a log line and
 * moves a cut that would split a whole UTF-8 character back to that character's start.
 */
#include "types/format.hpp"

#include <fmt/format.h>

#include <charconv>

#include "types/utf8.hpp"

namespace types {
namespace {

// std::to_chars without a format gives the shortest text that reads back to the same double; if it
// fails, the appended range is empty, so nothing is written.
void AppendNumber(std::string& out, double number) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  out.append(buffer, ec == std::errc() ? end : buffer);
}

void AppendQuotedRune(std::string& out, char32_t rune) {
  switch (rune) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    default: break;
  }
  // Bidirectional embeddings, overrides and isolates would show the rest of
  // a line reversed or moved: they are escaped like the other controls.
  const bool bidi = (rune >= 0x202a && rune <= 0x202e) || (rune >= 0x2066 && rune <= 0x2069);
  const bool control = rune < 0x20 || (rune >= 0x7f && rune < 0xa0) || rune == 0x2028 ||
                       rune == 0x2029 || rune == 0xfeff || bidi;
  if (!control) {
    AppendUtf8(out, rune);
  } else if (rune < 0x80) {
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(rune));
  } else {
    out += fmt::format("\\u{:04x}", static_cast<unsigned>(rune));
  }
}

}  // namespace

// Two extra bytes are reserved for the quotes; escapes can still grow the text past that.
std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const DecodedRune decoded = DecodeUtf8(text, pos);
    if (!decoded.valid) {
      // A byte that does not start a valid character is written by its own value, e.g. 0xff in
      // "bad\xff" gives \xff.
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[pos]));
    } else {
      AppendQuotedRune(out, decoded.rune);
    }
    pos += decoded.length;
  }
  out += '"';
  return out;
}

std::string CutForLog(std::string_view text, std::size_t limit) {
  // A text at or under the limit is returned whole, with no marker.
  if (text.size() <= limit) return std::string(text);
  // Back from the cut to the first byte of the character it falls in, when
  // that character is whole UTF-8 reaching past the cut.
  std::size_t start = limit;
  while (start > 0 && limit - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  // With "ab€z" and limit 4, the walk stops at the € lead byte at 2; that character ends at 5,
  // past the cut, so 2 bytes are kept. With invalid bytes, or a character that starts at the cut,
  // keep stays at limit.
  const DecodedRune decoded = DecodeUtf8(text, start);
  const std::size_t keep = decoded.valid && start + decoded.length > limit ? start : limit;
  return fmt::format("{}\xE2\x80\xA6({} bytes)", text.substr(0, keep), text.size());
}

void FormatArg::AppendTo(std::string& out, char verb) const {
  if (const auto* text = std::get_if<std::string_view>(&value_)) {
    // Only q quotes a text; s, v, w and d all write it as it is.
    if (verb == 'q') {
      out += Quote(*text);
    } else {
      out += *text;
    }
    return;
  }
  if (const auto* list = std::get_if<const std::vector<std::string>*>(&value_)) {
    out += '[';
    for (std::size_t i = 0; i < (*list)->size(); ++i) {
      if (i > 0) out += ' ';
      // Elements are separated by one blank and not quoted unless the verb is q, so an element
      // holding a blank is not told apart.
      out += verb == 'q' ? Quote((**list)[i]) : (**list)[i];
    }
    out += ']';
    return;
  }
  // Texts and lists have returned already; for the rest the verb is ignored, so %q or %s of a
  // number still gives its decimal form.
  std::visit(
      [&out](const auto& value) {
        using V = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<V, bool>) {
          out += value ? "true" : "false";
        } else if constexpr (std::is_same_v<V, double>) {
          AppendNumber(out, value);
        } else if constexpr (std::is_integral_v<V>) {
          out += fmt::format("{}", value);
        }
      },
      value_);
}

std::string VFormat(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  out.reserve(format.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    // A lone '%' at the very end is written as it is, not taken as a verb.
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    const char verb = format[++i];
    if (verb == '%') {
      out += '%';
      continue;
    }
    if (next == args.end()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    // Arguments are used in order, one per verb; any left over after the last verb are not
    // written.
    next->AppendTo(out, verb);
    ++next;
  }
  return out;
}

}  // namespace types
