// Writing side of the JSON layer.

#include <charconv>
#include <cmath>

#include "types/json.hpp"
#include "types/utf8.hpp"

namespace types::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xf];
  out += kHex[(code >> 8) & 0xf];
  out += kHex[(code >> 4) & 0xf];
  out += kHex[code & 0xf];
}

// Whether an ASCII byte can be copied into a JSON string as it is.
bool IsPlainAscii(unsigned char c, HtmlEscape html) {
  // Bytes of 0x80 and up are refused here so that AppendString sends them through UTF-8 decoding.
  if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) return false;
  return html == HtmlEscape::Off || (c != '<' && c != '>' && c != '&');
}

void AppendEscapedAscii(std::string& out, unsigned char c) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: AppendUnicodeEscape(out, c); return;
  }
}

// Matches the bytes e2 80 a8 or e2 80 a9, the UTF-8 forms of U+2028 and U+2029. The size test
// keeps all three reads inside text.
bool IsLineSeparator(std::string_view text, std::size_t pos) {
  return pos + 2 < text.size() && text[pos] == '\xe2' && text[pos + 1] == '\x80' &&
         (text[pos + 2] == '\xa8' || text[pos + 2] == '\xa9');
}

}  // namespace

void AppendString(std::string& out, std::string_view text, HtmlEscape html) {
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t run = pos;
    while (run < text.size() && IsPlainAscii(static_cast<unsigned char>(text[run]), html)) ++run;
    out.append(text.data() + pos, run - pos);
    pos = run;
    if (pos == text.size()) break;

    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
      AppendEscapedAscii(out, byte);
      ++pos;
      continue;
    }
    const DecodedRune decoded = DecodeUtf8(text, pos);
    if (!decoded.valid) {
      out += "\\ufffd";
    } else if (decoded.rune == 0x2028 || decoded.rune == 0x2029) {
      AppendUnicodeEscape(out, static_cast<unsigned>(decoded.rune));
    } else {
      out.append(text.data() + pos, decoded.length);
    }
    pos += decoded.length;
  }
  out += '"';
}

void AppendDouble(std::string& out, double number) {
  const double magnitude = std::fabs(number);
  // The zero check keeps 0 in fixed form, since 0 is below 1e-6. For example 1e21 takes scientific
  // form and 1e20 does not.
  const bool scientific = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  char buffer[64];
  // to_chars given a format but no precision produces the shortest digits that read back to the
  // same double, so 0.1 prints as "0.1".
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number,
                                       scientific ? std::chars_format::scientific
                                                  : std::chars_format::fixed);
  std::string_view digits(buffer, static_cast<std::size_t>(end - buffer));
  // Two-digit negative exponents lose their leading zero: 1e-07 becomes 1e-7.
  const std::size_t n = digits.size();
  // For "1e-07", n is 5, with 'e', '-' and '0' at indexes 1, 2 and 3. The first three characters
  // "1e-" are kept and '7' is added. Three-digit exponents such as "1e-300" and positive ones such
  // as "1e+21" pass through unchanged.
  if (scientific && n >= 4 && digits[n - 4] == 'e' && digits[n - 3] == '-' && digits[n - 2] == '0') {
    out.append(digits.substr(0, n - 2));
    out += digits[n - 1];
    return;
  }
  out.append(digits);
}

// Compact scans one character at a time and tracks whether it is inside a string. Outside strings
// it drops the four JSON whitespace characters; inside, it rewrites HTML characters and raw line
// separators as escapes. It performs no grammar check, so Writer::Raw validates before calling it.
std::string Compact(std::string_view value, HtmlEscape html) {
  std::string out;
  out.reserve(value.size());
  bool in_string = false;
  for (std::size_t pos = 0; pos < value.size(); ++pos) {
    const char c = value[pos];
    if (!in_string) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      if (c == '"') in_string = true;
      out += c;
      continue;
    }
    if (c == '\\') {
      out += c;
      // An escape pair is copied whole so that an escaped quote does not end the string, for
      // example "q\"}" stays one string.
      out += value[++pos];
    } else if (c == '"') {
      in_string = false;
      out += c;
    } else if (html == HtmlEscape::On && (c == '<' || c == '>' || c == '&')) {
      AppendUnicodeEscape(out, static_cast<unsigned char>(c));
    } else if (IsLineSeparator(value, pos)) {
      AppendUnicodeEscape(out, value[pos + 2] == '\xa8' ? 0x2028 : 0x2029);
      // The two continuation bytes of the separator are skipped here. The loop increment then
      // skips the lead byte.
      pos += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// ---- Writer ----------------------------------------------------------------

Writer::Writer(WriteOptions options) : options_(options) {}

void Writer::NewLine() {
  out_ += '\n';
  // Indent is two spaces per currently open level.
  out_.append(levels_.size() * 2, ' ');
}

// Keys also pass through here, so the comma comes before a key and the value after it skips this
// step. At top level nothing is added.
void Writer::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (!level.empty) out_ += ',';
  level.empty = false;
  if (options_.pretty) NewLine();
}

void Writer::Open(char bracket) {
  BeforeValue();
  out_ += bracket;
  levels_.push_back(Level{});
}

void Writer::Close(char bracket) {
  // Emptiness is read before popping, so an empty container closes on its own line as "[]". A
  // non-empty one first gets a newline at the parent's indent.
  const bool empty = levels_.back().empty;
  levels_.pop_back();
  if (options_.pretty && !empty) NewLine();
  out_ += bracket;
}

Writer& Writer::BeginObject() {
  Open('{');
  return *this;
}

Writer& Writer::EndObject() {
  Close('}');
  return *this;
}

Writer& Writer::BeginArray() {
  Open('[');
  return *this;
}

Writer& Writer::EndArray() {
  Close(']');
  return *this;
}

Writer& Writer::Key(std::string_view key) {
  BeforeValue();
  AppendString(out_, key, options_.html);
  out_ += options_.pretty ? ": " : ":";
  after_key_ = true;
  return *this;
}

Writer& Writer::String(std::string_view text) {
  BeforeValue();
  AppendString(out_, text, options_.html);
  return *this;
}

Writer& Writer::Int(std::int64_t number) {
  BeforeValue();
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  out_.append(buffer, end);
  return *this;
}

Writer& Writer::Uint(std::uint64_t number) {
  BeforeValue();
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number);
  out_.append(buffer, end);
  return *this;
}

Writer& Writer::Double(double number) {
  BeforeValue();
  if (!std::isfinite(number)) {
    // Only the first error is kept, and null is written so the text stays well formed. Finish then
    // returns the error instead of the text.
    if (!error_) error_ = Error("json: unsupported value: not a finite number");
    out_ += "null";
    return *this;
  }
  AppendDouble(out_, number);
  return *this;
}

Writer& Writer::Bool(bool flag) {
  BeforeValue();
  out_ += flag ? "true" : "false";
  return *this;
}

Writer& Writer::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

Writer& Writer::Raw(std::string_view json) {
  BeforeValue();
  // Empty text stands for null. Invalid text also writes null and records an error. Valid text is
  // compacted with the writer's own HTML option.
  if (json.empty()) {
    out_ += "null";
    return *this;
  }
  if (Status invalid = Validate(json)) {
    if (!error_) error_ = Error("json: invalid raw value: " + invalid->Message());
    out_ += "null";
    return *this;
  }
  out_ += Compact(json, options_.html);
  return *this;
}

Writer& Writer::Raw(const RawValue& value) {
  BeforeValue();
  // Stored text is copied as is, without validating or compacting, and an empty value becomes
  // null.
  out_ += value.empty() ? std::string_view("null") : std::string_view(value.text);
  return *this;
}

Writer& Writer::Member(std::string_view key, const std::vector<std::string>& texts) {
  Key(key).BeginArray();
  for (const std::string& text : texts) String(text);
  return EndArray();
}

Writer& Writer::Map(const std::map<std::string, RawValue>& values) {
  BeginObject();
  // std::map iteration sorts keys by bytes, so the output order does not depend on insertion.
  for (const auto& [key, value] : values) Key(key).Raw(value);
  return EndObject();
}

// Finish can be called only on an rvalue and moves the buffer out. Any recorded error replaces the
// output.
Result<std::string> Writer::Finish() && {
  if (error_) return *error_;
  return std::move(out_);
}

}  // namespace types::json
