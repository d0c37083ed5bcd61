#pragma once
// The core's JSON layer.
//
// Reading happens in two steps. Validate() checks, with Boost.JSON, that a text
// is exactly one JSON value (nothing after it, not empty, valid UTF-8). Every
// other reading function here works on such validated text and hands out
// spans of it, so a value can be passed on byte for byte and numbers keep
// their exact digits whatever their size.
//
// Records are read with Fields: keys match a field exactly, else without
// regard to letter case; unknown keys are ignored; a missing key or null
// leaves the field as it was (null makes an optional field absent); a value
// of the wrong JSON type fails the read with an error naming the field.
//
// Writing goes through Writer: compact by default or pretty (two-space indent,
// a blank after each colon, no final newline); "<", ">" and "&" inside texts
// as \u003c, \u003e and \u0026 unless turned off; U+2028/U+2029 escaped;
// control characters escaped; invalid UTF-8 replaced by U+FFFD; numbers in
// their shortest exact form.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/error.hpp"

namespace types::json {

// ---- reading -------------------------------------------------------------

// Exactly one JSON value, surrounded by nothing but white space.
Status Validate(std::string_view text);

// The first JSON value of a text, read the way a streaming decoder reads it:
// whatever follows the value is not looked at. An empty text is the
// end-of-input error.
Result<std::string_view> FirstValue(std::string_view text);

enum class Kind { Null, Bool, Number, String, Array, Object };

// The kind of a validated value (leading white space allowed).
Kind KindOf(std::string_view value);
std::string_view KindName(Kind kind);  // "null", "bool", "number", "string", "array", "object"

// Removes surrounding white space.
std::string_view Trim(std::string_view value);

struct Member {
  std::string key;         // decoded (escapes resolved)
  std::string_view value;  // the value's exact bytes, without surrounding white space
};

// Members of a validated object, in text order (duplicates kept).
std::vector<Member> Members(std::string_view object);
// Elements of a validated array, each without surrounding white space.
std::vector<std::string_view> Elements(std::string_view array);

// Decodes a validated string token (with its quotes) to UTF-8 text.
std::string DecodeString(std::string_view token);

// Reads a validated number token as a 64-bit integer: fractions, exponents
// and values out of range give nullopt.
std::optional<std::int64_t> ParseInt64(std::string_view number);
// Reads a validated number token as a double: nullopt when out of range.
std::optional<double> ParseDouble(std::string_view number);

// ASCII letter-case-insensitive equality, used for key matching.
bool EqualFold(std::string_view a, std::string_view b);

// The exact bytes of the member `key` of a validated object, matched as Fields
// matches keys (the last matching member wins); nullopt when absent.
std::optional<std::string_view> FindMember(std::string_view object, std::string_view key);

enum class HtmlEscape { On, Off };

// A validated value rewritten without white space between tokens, with "<",
// ">", "&", U+2028 and U+2029 inside texts escaped (the HTML ones only when
// asked); everything else, numbers and existing escapes included, unchanged.
std::string Compact(std::string_view value, HtmlEscape html = HtmlEscape::On);

// A JSON value held as compact, escaped text. Empty means absent.
struct RawValue {
  std::string text;

  bool empty() const noexcept { return text.empty(); }
  bool operator==(const RawValue&) const = default;

  // Validates `text` and keeps it compacted; an invalid text is an error.
  static Result<RawValue> FromText(std::string_view text);
};

// Binds record fields to keys and reads a validated object over them.
class Fields {
 public:
  Fields& Text(std::string_view key, std::string& target);
  Fields& Text(std::string_view key, std::optional<std::string>& target);
  Fields& Int(std::string_view key, std::int64_t& target);
  Fields& Int(std::string_view key, std::optional<std::int64_t>& target);
  Fields& Number(std::string_view key, double& target);
  Fields& Flag(std::string_view key, bool& target);
  Fields& Flag(std::string_view key, std::optional<bool>& target);
  Fields& Texts(std::string_view key, std::vector<std::string>& target);
  // Any JSON value, kept compacted; null leaves it as it was.
  Fields& Raw(std::string_view key, RawValue& target);
  // An object whose values may be anything, kept per key (the last duplicate wins).
  Fields& RawMap(std::string_view key, std::optional<std::map<std::string, RawValue>>& target);
  // A nested value read by the caller (called only for non-null values).
  Fields& Custom(std::string_view key, std::function<Status(std::string_view value)> read);

  // Reads a validated value: an object fills the bound fields, null changes
  // nothing, any other kind is an error.
  Status ReadFrom(std::string_view value) const;

 private:
  using Reader = std::function<Status(std::string_view value)>;
  struct Binding {
    std::string key;
    Reader read;
  };
  Fields& Bind(std::string_view key, Reader read);

  std::vector<Binding> bindings_;
};

// The error of a value with the wrong JSON type for a field.
Error TypeError(std::string_view key, Kind found, std::string_view wanted);

// Validates `text` and reads it with `fields`.
Status Decode(std::string_view text, const Fields& fields);

// ---- writing -------------------------------------------------------------

struct WriteOptions {
  bool pretty = false;
  HtmlEscape html = HtmlEscape::On;
};

class Writer {
 public:
  explicit Writer(WriteOptions options = {});

  Writer& BeginObject();
  Writer& EndObject();
  Writer& BeginArray();
  Writer& EndArray();
  Writer& Key(std::string_view key);
  Writer& String(std::string_view text);
  Writer& Int(std::int64_t number);
  Writer& Uint(std::uint64_t number);
  Writer& Double(double number);
  Writer& Bool(bool flag);
  Writer& Null();
  // A value given as JSON text: validated and written compacted (an empty
  // text is written as null). An invalid text fails the whole encoding:
  // ok() turns false and the first error is kept.
  Writer& Raw(std::string_view json);
  // A RawValue (already valid and compact); absent is written as null.
  Writer& Raw(const RawValue& value);

  // Shorthands for one member.
  Writer& Member(std::string_view key, std::string_view text) { return Key(key).String(text); }
  Writer& Member(std::string_view key, const char* text) { return Key(key).String(text); }
  Writer& Member(std::string_view key, std::int64_t number) { return Key(key).Int(number); }
  Writer& Member(std::string_view key, bool flag) { return Key(key).Bool(flag); }
  Writer& Member(std::string_view key, const std::vector<std::string>& texts);
  // An object of raw values with keys in ascending byte order.
  Writer& Map(const std::map<std::string, RawValue>& values);

  // Makes room for about `bytes` of text at once, so that a long text is not
  // copied each time it outgrows its room.
  void Reserve(std::size_t bytes) { out_.reserve(bytes); }

  bool ok() const noexcept { return !error_; }
  const Status& error() const noexcept { return error_; }
  // The text written so far, or the first error.
  Result<std::string> Finish() &&;
  const std::string& text() const noexcept { return out_; }

 private:
  void BeforeValue();
  void Open(char bracket);
  void Close(char bracket);
  void NewLine();

  WriteOptions options_;
  std::string out_;
  struct Level {
    bool empty = true;
  };
  std::vector<Level> levels_;
  bool after_key_ = false;
  Status error_;
};

// Appends `text` as a JSON string token.
void AppendString(std::string& out, std::string_view text, HtmlEscape html = HtmlEscape::On);
// Appends a number in its shortest exact form (0, 0.5, 42, 1e+21, 1e-7).
void AppendDouble(std::string& out, double number);

}  // namespace types::json
