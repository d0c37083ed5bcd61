// Reading side of the JSON layer: validation with Boost.JSON, then spans of
// the validated text.

#include <boost/json/basic_parser_impl.hpp>

#include <charconv>
#include <cstdlib>

#include "types/format.hpp"
#include "types/json.hpp"
#include "types/utf8.hpp"

namespace types::json {
namespace {

// A parser handler that builds nothing: validation only.
struct ValidatingHandler {
  using ec = boost::system::error_code;
  using sv = boost::json::string_view;
  // Each size cap is the largest size_t, so the parser refuses nothing for its size; only
  // kMaxDepth bounds a value.
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);

  // Every callback accepts and stores nothing, so parsing costs no allocation for the value and
  // only the syntax is checked.
  bool on_document_begin(ec&) { return true; }
  bool on_document_end(ec&) { return true; }
  bool on_array_begin(ec&) { return true; }
  bool on_array_end(std::size_t, ec&) { return true; }
  bool on_object_begin(ec&) { return true; }
  bool on_object_end(std::size_t, ec&) { return true; }
  bool on_string_part(sv, std::size_t, ec&) { return true; }
  bool on_string(sv, std::size_t, ec&) { return true; }
  bool on_key_part(sv, std::size_t, ec&) { return true; }
  bool on_key(sv, std::size_t, ec&) { return true; }
  bool on_number_part(sv, ec&) { return true; }
  bool on_int64(std::int64_t, sv, ec&) { return true; }
  bool on_uint64(std::uint64_t, sv, ec&) { return true; }
  bool on_double(double, sv, ec&) { return true; }
  bool on_bool(bool, ec&) { return true; }
  bool on_null(ec&) { return true; }
  bool on_comment_part(sv, ec&) { return true; }
  bool on_comment(sv, ec&) { return true; }
};

// Deep nesting is valid JSON; the readers below never recurse per level.
constexpr std::size_t kMaxDepth = 10000;

// The four white space bytes JSON allows between tokens.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t SkipSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size() && IsSpace(text[pos])) ++pos;
  return pos;
}

// End of the string token that starts at text[pos] (the opening quote).
std::size_t SkipString(std::string_view text, std::size_t pos) {
  ++pos;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '\\') {
      pos += 2;
    } else if (c == '"') {
      return pos + 1;
    } else {
      ++pos;
    }
  }
  return pos;
}

// End of the validated value that starts at text[pos].
std::size_t SkipValue(std::string_view text, std::size_t pos) {
  // Numbers, true, false and null end at white space, a comma or a closing bracket, e.g. "12, "
  // ends at the comma.
  const char first = text[pos];
  if (first == '"') return SkipString(text, pos);
  if (first != '{' && first != '[') {
    while (pos < text.size() && !IsSpace(text[pos]) && text[pos] != ',' && text[pos] != '}' &&
           text[pos] != ']') {
      ++pos;
    }
    return pos;
  }
  // Both bracket kinds share one counter: in validated text they nest properly, so the first
  // return to zero is the value's own closing bracket. Strings are skipped whole, so brackets
  // inside texts do not count.
  std::size_t depth = 0;
  while (pos < text.size()) {
    const char c = text[pos];
    if (c == '"') {
      pos = SkipString(text, pos);
      continue;
    }
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return pos + 1;
    }
    ++pos;
  }
  return pos;
}

// Calls visit(keyToken, valueSpan) for each member of a validated object.
template <class Visit>
void ForEachMember(std::string_view object, Visit&& visit) {
  // After trimming, byte 0 is '{' and scanning starts after it; the loop ends when the next byte
  // is not a key's quote, i.e. at '}'.
  object = Trim(object);
  std::size_t pos = SkipSpace(object, 1);
  while (pos < object.size() && object[pos] == '"') {
    const std::size_t key_end = SkipString(object, pos);
    const std::string_view key = object.substr(pos, key_end - pos);
    // Past the white space before ':', the colon, and the white space after it.
    pos = SkipSpace(object, SkipSpace(object, key_end) + 1);  // past ':'
    const std::size_t value_end = SkipValue(object, pos);
    visit(key, object.substr(pos, value_end - pos));
    pos = SkipSpace(object, value_end);
    if (pos < object.size() && object[pos] == ',') pos = SkipSpace(object, pos + 1);
  }
}

bool KeyMatches(std::string_view key_token, std::string_view key, bool exact) {
  const std::string_view inner = key_token.substr(1, key_token.size() - 2);
  if (inner.find('\\') == std::string_view::npos) {
    return exact ? inner == key : EqualFold(inner, key);
  }
  const std::string decoded = DecodeString(key_token);
  return exact ? decoded == key : EqualFold(decoded, key);
}

unsigned HexValue(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  // Only reached with validated hex digits, so any byte that is not a digit or a lowercase letter
  // is taken as an uppercase one.
  return static_cast<unsigned>(c - 'A' + 10);
}

// Four digits, most significant first: "00e9" gives 0xe9.
char32_t ReadHex4(std::string_view text, std::size_t pos) {
  char32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 4) | HexValue(text[pos + i]);
  return value;
}

// "1e3" counts as a non-integer even though its value is 1000.
bool IsIntegerToken(std::string_view number) {
  return number.find_first_of(".eE") == std::string_view::npos;
}

// Whether a number token out of double range is too small (rather than too
// large): its decimal magnitude is negative.
bool IsUnderflow(std::string_view number) {
  const std::size_t e = number.find_first_of("eE");
  const std::string_view mantissa = number.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = number.substr(e + 1);
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    for (char c : digits) {
      // The exponent is capped at one billion so a very long digit run cannot overflow the sum.
      exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000LL);
    }
    if (negative) exponent = -exponent;
  }
  // Position of the first significant digit relative to the decimal point.
  const std::size_t point = mantissa.find('.');
  const std::size_t int_end = point == std::string_view::npos ? mantissa.size() : point;
  const std::size_t first = mantissa.find_first_of("123456789");
  // A mantissa with no nonzero digit is zero, which is reported as too small rather than too
  // large.
  if (first == std::string_view::npos) return true;  // zero
  // The magnitude is the power of ten of the first significant digit: "123.4" gives 2, "0.001"
  // gives -3. So "1e-400" gives 0 - 400 < 0, too small, and "123.4e400" gives 402, too large.
  const long long magnitude = first < int_end ? static_cast<long long>(int_end - first - 1)
                                              : -static_cast<long long>(first - int_end);
  return magnitude + exponent < 0;
}

}  // namespace

Result<std::string_view> FirstValue(std::string_view text) {
  // A text of only white space is answered here with the end-of-input message instead of the
  // parser's own error.
  if (Trim(text).empty()) return Error("unexpected end of JSON input");
  boost::json::parse_options options;
  options.max_depth = kMaxDepth;
  boost::json::basic_parser<ValidatingHandler> parser(options);
  boost::system::error_code ec;
  // With more set to false, write_some reads one complete value and returns how many bytes it
  // used, without looking at what follows; on an error, used is the offset where it stopped.
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec) return Errorf("invalid JSON at offset %d: %s", used, ec.message());
  // The span runs from the text's start, so any leading white space is part of it.
  return text.substr(0, used);
}

Status Validate(std::string_view text) {
  Result<std::string_view> value = FirstValue(text);
  if (!value) return value.error();
  const std::size_t used = value->size();
  // Anything other than white space after the first value fails, with the value's end as the
  // offset.
  if (!Trim(text.substr(used)).empty()) {
    return Errorf("invalid JSON at offset %d: unexpected data after the top-level value", used);
  }
  return std::nullopt;
}

std::string_view Trim(std::string_view value) {
  std::size_t begin = 0;
  std::size_t end = value.size();
  while (begin < end && IsSpace(value[begin])) ++begin;
  while (end > begin && IsSpace(value[end - 1])) --end;
  return value.substr(begin, end - begin);
}

Kind KindOf(std::string_view value) {
  value = Trim(value);
  // The first byte decides: an empty value counts as null, and '-' or a digit falls to Number.
  switch (value.empty() ? 'n' : value.front()) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default: return Kind::Number;
  }
}

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return "bool";
    case Kind::Number: return "number";
    case Kind::String: return "string";
    case Kind::Array: return "array";
    case Kind::Object: return "object";
  }
  return "value";
}

std::vector<Member> Members(std::string_view object) {
  std::vector<Member> members;
  ForEachMember(object, [&](std::string_view key, std::string_view value) {
    // Keys are decoded here while values stay as spans of the input, so the input must outlive the
    // returned members.
    members.push_back(Member{DecodeString(key), value});
  });
  return members;
}

std::vector<std::string_view> Elements(std::string_view array) {
  std::vector<std::string_view> elements;
  array = Trim(array);
  std::size_t pos = SkipSpace(array, 1);
  // Scanning stops at the array's closing ']', so "[]" gives no elements.
  while (pos < array.size() && array[pos] != ']') {
    const std::size_t end = SkipValue(array, pos);
    elements.push_back(array.substr(pos, end - pos));
    pos = SkipSpace(array, end);
    if (pos < array.size() && array[pos] == ',') pos = SkipSpace(array, pos + 1);
  }
  return elements;
}

std::string DecodeString(std::string_view token) {
  // The token is trimmed first, so the slice drops exactly the two quotes.
  const std::string_view inner = Trim(token).substr(1, Trim(token).size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t pos = 0; pos < inner.size(); ++pos) {
    const char c = inner[pos];
    if (c != '\\') {
      out += c;
      continue;
    }
    const char escaped = inner[++pos];
    switch (escaped) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        char32_t rune = ReadHex4(inner, pos + 1);
        pos += 4;
        if (rune >= 0xd800 && rune < 0xdc00 && pos + 6 < inner.size() && inner[pos + 1] == '\\') {
          // pos + 1 is the backslash and pos + 2 the 'u', so the low half's digits start at pos +
          // 3.
          const char32_t low = ReadHex4(inner, pos + 3);
          rune = 0x10000 + ((rune - 0xd800) << 10) + (low - 0xdc00);
          pos += 6;
        }
        AppendUtf8(out, rune);
        break;
      }
      // The remaining escapes '"', '\\' and '/' stand for themselves.
      default: out += escaped; break;  // '"', '\\', '/'
    }
  }
  return out;
}

std::optional<std::int64_t> ParseInt64(std::string_view number) {
  number = Trim(number);
  if (!IsIntegerToken(number)) return std::nullopt;
  std::int64_t value = 0;
  // from_chars takes only a whole in-range token: "9223372036854775808" fails, so the field read
  // reports it instead of wrapping.
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

std::optional<double> ParseDouble(std::string_view number) {
  number = Trim(number);
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A token out of double range is split by IsUnderflow: too small gives a zero keeping the sign
  // ("-1e-400" gives -0.0), too large gives nullopt.
  if (ec == std::errc::result_out_of_range) {
    if (!IsUnderflow(number)) return std::nullopt;
    return number.front() == '-' ? -0.0 : 0.0;
  }
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// Only A to Z are folded; every other byte, non-ASCII included, must match exactly.
bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<std::string_view> FindMember(std::string_view object, std::string_view key) {
  if (KindOf(object) != Kind::Object) return std::nullopt;
  std::optional<std::string_view> found;
  ForEachMember(object, [&](std::string_view key_token, std::string_view value) {
    // Every member is compared case-insensitively and the last match overwrites earlier ones, so
    // of "ID" and "id" the later wins whichever is spelled like key.
    if (KeyMatches(key_token, key, false)) found = value;
  });
  return found;
}

Result<RawValue> RawValue::FromText(std::string_view text) {
  // A validation error is handed back unchanged; otherwise the stored text is the compacted form,
  // not the input.
  if (Status invalid = Validate(text)) return *invalid;
  return RawValue{Compact(text)};
}

// ---- Fields ----------------------------------------------------------------

Error TypeError(std::string_view key, Kind found, std::string_view wanted) {
  // E.g. key "n" holding a string where an integer is wanted: json: cannot unmarshal string into
  // field "n" of type integer.
  return Errorf("json: cannot unmarshal %s into field %q of type %s", KindName(found), key, wanted);
}

// The key is copied, but each reader keeps a reference to its target, so every bound target must
// outlive every ReadFrom on these Fields.
Fields& Fields::Bind(std::string_view key, Reader read) {
  bindings_.push_back(Binding{std::string(key), std::move(read)});
  return *this;
}

Fields& Fields::Text(std::string_view key, std::string& target) {
  return Bind(key, [key = std::string(key), &target](std::string_view value) -> Status {
    const Kind kind = KindOf(value);
    if (kind == Kind::Null) return std::nullopt;
    if (kind != Kind::String) return TypeError(key, kind, "string");
    target = DecodeString(value);
    return std::nullopt;
  });
}

Fields& Fields::Text(std::string_view key, std::optional<std::string>& target) {
  return Bind(key, [key = std::string(key), &target](std::string_view value) -> Status {
    const Kind kind = KindOf(value);
    if (kind == Kind::Null) {
      target.reset();
      return std::nullopt;
    }
    if (kind != Kind::String) return TypeError(key, kind, "string");
    target = DecodeString(value);
    return std::nullopt;
  });
}

Fields& Fields::Int(std::string_view key, std::int64_t& target) {
  return Bind(key, [key = std::string(key), &target](std::string_view value) -> Status {
    const Kind kind = KindOf(value);
    if (kind == Kind::Null) return std::nullopt;
    // A number that has a fraction or exponent or does not fit 64 bits fails with its own message
    // quoting the token, e.g. 1.5 or 1e3.
    if (kind != Kind::Number) return TypeError(key, kind, "integer");
    const auto number = ParseInt64(value);
    if (!number) return Errorf("json: cannot unmarshal number %s into field %q of type integer", value, key);
    target = *number;
    return std::nullopt;
  });
}

Fields& Fields::Int(std::string_view key, std::optional<std::int64_t>& target) {
  return Bind(key, [key = std::string(key), &target](std::string_view value) -> Status {
    const Kind kind = KindOf(value);
    if (kind == Kind::Null) {
      target.reset();
      return std::nullopt;
    }
    if (kind != Kind::Number) return TypeError(key, kind, "integer");
    const auto number = ParseInt64(value);
    if (!number) return Errorf("json: cannot unmarshal number %s into field %q of type integer", value, key);
    target = *number;
    return std::nullopt;
  });
}

Fields& Fields::Number(std::string_view key, double& target) {
  return Bind(key, [key = std::string(key), &target](std::string_view value) -> Status {
    const Kind kind = KindOf(value);
    if (kind == Kind::Null) return std::nullopt;
    if (kind != Kind::Number) return TypeError(key, kind, "number");
    const auto number = ParseDouble(value);
    if (!number) return Errorf("json: cannot unmarshal number %s into field %q of type number", value, key);
    target = *number;
    return std::nullopt;
  });
}

Fields& Fields::Flag(std::string_view key, bool& target) {
  return Bind(key, [key = std::string(key), &target](std::string_view value) -> Status {
    const Kind kind = KindOf(value);
    if (kind == Kind::Null) return std::nullopt;
    if (kind != Kind::Bool) return TypeError(key, kind, "bool");
    // A validated bool starts with 't' or 'f', so its first byte decides.
    target = Trim(value).front() == 't';
    return std::nullopt;
  });
}

Fields& Fields::Flag(std::string_view key, std::optional<bool>& target) {
  return Bind(key, [key = std::string(key), &target](std::string_view value) -> Status {
    const Kind kind = KindOf(value);
    if (kind == Kind::Null) {
      target.reset();
      return std::nullopt;
    }
    if (kind != Kind::Bool) return TypeError(key, kind, "bool");
    target = Trim(value).front() == 't';
    return std::nullopt;
  });
}

Fields& Fields::Texts(std::string_view key, std::vector<std::string>& target) {
  return Bind(key, [key = std::string(key), &target](std::string_view value) -> Status {
    const Kind kind = KindOf(value);
    if (kind == Kind::Null) return std::nullopt;
    if (kind != Kind::Array) return TypeError(key, kind, "list of strings");
    // Elements are gathered apart and moved in only when all check out, so a bad element leaves
    // the target as it was; null elements become empty texts.
    std::vector<std::string> texts;
    for (std::string_view element : Elements(value)) {
      const Kind element_kind = KindOf(element);
      if (element_kind == Kind::Null) {
        texts.emplace_back();
      } else if (element_kind == Kind::String) {
        texts.push_back(DecodeString(element));
      } else {
        return TypeError(key, element_kind, "string");
      }
    }
    target = std::move(texts);
    return std::nullopt;
  });
}

Fields& Fields::Raw(std::string_view key, RawValue& target) {
  return Bind(key, [&target](std::string_view value) -> Status {
    // Any kind is accepted, so no type error can come from here and the key goes unused.
    if (KindOf(value) != Kind::Null) target.text = Compact(value);
    return std::nullopt;
  });
}

Fields& Fields::RawMap(std::string_view key, std::optional<std::map<std::string, RawValue>>& target) {
  return Bind(key, [key = std::string(key), &target](std::string_view value) -> Status {
    const Kind kind = KindOf(value);
    if (kind == Kind::Null) {
      target.reset();
      return std::nullopt;
    }
    if (kind != Kind::Object) return TypeError(key, kind, "object");
    std::map<std::string, RawValue> values;
    ForEachMember(value, [&](std::string_view member_key, std::string_view member_value) {
      // Member keys are decoded; a later duplicate overwrites an earlier one through map
      // assignment.
      values[DecodeString(member_key)] = RawValue{Compact(member_value)};
    });
    target = std::move(values);
    return std::nullopt;
  });
}

Fields& Fields::Custom(std::string_view key, std::function<Status(std::string_view value)> read) {
  return Bind(key, [read = std::move(read)](std::string_view value) -> Status {
    // Null is filtered out here, so read only ever sees a non-null value.
    if (KindOf(value) == Kind::Null) return std::nullopt;
    return read(value);
  });
}

Status Fields::ReadFrom(std::string_view value) const {
  const Kind kind = KindOf(value);
  if (kind == Kind::Null) return std::nullopt;
  if (kind != Kind::Object) return Errorf("json: cannot unmarshal %s into an object", KindName(kind));
  Status failure;
  ForEachMember(value, [&](std::string_view key_token, std::string_view member) {
    if (failure) return;
    const Binding* binding = nullptr;
    // An exact key match anywhere among the bindings wins first; only without one does the first
    // case-insensitive match in binding order take the member.
    for (const Binding& candidate : bindings_) {
      if (KeyMatches(key_token, candidate.key, true)) {
        binding = &candidate;
        break;
      }
    }
    for (const Binding& candidate : bindings_) {
      if (binding != nullptr) break;
      if (KeyMatches(key_token, candidate.key, false)) binding = &candidate;
    }
    // After the first failure the remaining members are skipped, but fields read before it keep
    // their new values; a key given twice is read twice, so the later one is what stays for a
    // plain field.
    if (binding != nullptr) failure = binding->read(member);
  });
  return failure;
}

Status Decode(std::string_view text, const Fields& fields) {
  // Validation must come first: ReadFrom and every reader assume well-formed text.
  if (Status invalid = Validate(text)) return invalid;
  return fields.ReadFrom(text);
}

}  // namespace types::json
