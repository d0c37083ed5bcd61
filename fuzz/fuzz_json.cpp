// The JSON reader on arbitrary bytes: validation and the first-value reader;
// on a validated text also the span readers (members, elements, strings,
// numbers), compaction, the raw-value holder and the record reader with
// every kind of field binding.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "types/json.hpp"

namespace {

namespace json = types::json;
using fuzzing::Require;

// The walk below recurses per level; the reader itself never does.
constexpr std::size_t kMaxWalkDepth = 64;

// Declared ahead because Walk and WalkObject/WalkArray call each other.
void Walk(std::string_view value, std::size_t depth);

void WalkObject(std::string_view object, std::size_t depth) {
  const std::vector<json::Member> members = json::Members(object);
  for (const json::Member& member : members) {
    // Validate gives a false result for valid text, hence the negation here and everywhere below.
    Require(!json::Validate(member.value), "a member value is one JSON value");
    Walk(member.value, depth + 1);
  }
  // Only has_value is checked, so with duplicate keys a match on any member of that key passes.
  if (!members.empty()) {
    Require(json::FindMember(object, members.back().key).has_value(), "the last member is found by its key");
  }
}

void WalkArray(std::string_view array, std::size_t depth) {
  for (std::string_view element : json::Elements(array)) {
    Require(!json::Validate(element), "an element is one JSON value");
    Walk(element, depth + 1);
  }
}

void Walk(std::string_view value, std::size_t depth) {
  // Values nested deeper than 64 levels are not walked, which bounds this harness's own recursion.
  if (depth > kMaxWalkDepth) return;
  switch (json::KindOf(value)) {
    case json::Kind::Object:
      WalkObject(value, depth);
      break;
    case json::Kind::Array:
      WalkArray(value, depth);
      break;
    case json::Kind::String:
      (void)json::DecodeString(json::Trim(value));
      break;
    case json::Kind::Number:
      (void)json::ParseInt64(json::Trim(value));
      (void)json::ParseDouble(json::Trim(value));
      break;
    case json::Kind::Null:
    case json::Kind::Bool:
      break;
  }
}

// A record with one field of every binding kind.
struct Record {
  std::string id;
  std::optional<std::string> name;
  std::int64_t count = 0;
  std::optional<std::int64_t> tabId;
  double progress = 0;
  bool sealed = false;
  std::optional<bool> incognito;
  std::vector<std::string> capabilities;
  json::RawValue payload;
  std::optional<std::map<std::string, json::RawValue>> params;
  std::string innerType;
};

void RequireCompactRaw(const json::RawValue& raw) {
  // An empty raw value means the field was absent, so there is nothing to check.
  if (raw.empty()) return;
  Require(!json::Validate(raw.text), "a kept raw value is valid JSON");
  Require(json::Compact(raw.text) == raw.text, "a kept raw value is compact");
}

void ReadRecord(std::string_view value) {
  Record record;
  json::Fields inner;
  // The nested Fields binds only "type" and is read through the Custom binding below.
  inner.Text("type", record.innerType);
  json::Fields fields;
  fields.Text("id", record.id).Text("name", record.name);
  fields.Int("count", record.count).Int("tabId", record.tabId);
  fields.Number("progress", record.progress);
  fields.Flag("sealed", record.sealed).Flag("incognito", record.incognito);
  fields.Texts("capabilities", record.capabilities);
  fields.Raw("payload", record.payload);
  fields.RawMap("params", record.params);
  // The lambda holds inner by reference. It runs only inside fields.ReadFrom, while inner is
  // alive.
  fields.Custom("inner", [&inner](std::string_view nested) { return inner.ReadFrom(nested); });
  // A true result from ReadFrom is a failure, so only records that read fully have their raw
  // fields checked.
  if (fields.ReadFrom(value)) return;
  RequireCompactRaw(record.payload);
  if (record.params) {
    for (const auto& [key, raw] : *record.params) RequireCompactRaw(raw);
  }
}

void CheckCompaction(std::string_view value) {
  const std::string compact = json::Compact(value);
  Require(!json::Validate(compact), "the compact form is valid JSON");
  Require(json::Compact(compact) == compact, "compaction is idempotent");
  // The form without HTML escapes only has to be valid; it is not compared with the escaped form.
  Require(!json::Validate(json::Compact(value, json::HtmlEscape::Off)), "the compact form without HTML escapes is valid");

  types::Result<json::RawValue> raw = json::RawValue::FromText(value);
  // FromText must store exactly the compact form, and the writer below must emit that same text.
  Require(raw.ok() && raw->text == compact, "a raw value holds the compact form");

  json::Writer writer;
  writer.Raw(value);
  types::Result<std::string> written = std::move(writer).Finish();
  Require(written.ok() && *written == compact, "the writer writes a raw value compacted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzzing::AsText(data, size);

  const types::Result<std::string_view> first = json::FirstValue(text);
  if (first) Require(!json::Validate(*first), "the first value is one JSON value");

  // Invalid text stops after the first-value check. Everything after this line runs only on valid
  // JSON.
  if (json::Validate(text)) return 0;
  // The first value keeps the white space read before it.
  Require(first && json::Trim(*first) == json::Trim(text), "a valid text is its own first value");
  Walk(text, 0);
  CheckCompaction(text);
  ReadRecord(text);
  return 0;
}
