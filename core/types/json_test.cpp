/*
 * These tests fix the expected behaviour of the JSON layer. They cover checking whole texts and
 * first values, pulling member spans and decoded keys out of an object without rebuilding it,
 * strict integer and double parsing, compacting stored text, binding object members to typed
 * variables, and writing compact or pretty output. Many cases use values no int64 or double can
 * hold, such as 1e400 or a 25-digit integer, to show that spans and raw values keep their exact
 * source bytes. Record::Bind ties its members to keys, and each decode test reads into a fresh
 * Record.
 */
#include "types/json.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace types::json {
namespace {

TEST(JsonValidate, AcceptsExactlyOneValue) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  // Validation checks grammar only, so the 30-digit integer and 1e400 pass despite their range.
  // Two values in a row, trailing commas, a missing colon, a stray byte 0xff inside a string and
  // an unclosed array all fail.
  const Case cases[] = {
      {"{}", true},
      {"  [1, 2]\n", true},
      {"null", true},
      {"123456789012345678901234567890", true},
      {"1e400", true},
      {"\"\\u00e9\"", true},
      {"", false},
      {"   ", false},
      {"{} {}", false},
      {"1 2", false},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"{\"a\" 1}", false},
      {"\"\xff\"", false},  // invalid UTF-8 inside a text
      {"[1", false},
  };
  for (const Case& c : cases) {
    // Validate yields an error only on failure, so holding no value means valid text. Streaming
    // the text names the failing case.
    EXPECT_EQ(!Validate(c.text).has_value(), c.valid) << c.text;
  }
}

TEST(JsonValidate, EmptyTextIsEndOfInput) {
  ASSERT_TRUE(Validate("").has_value());
  // The same end-of-input message comes back from FirstValue on empty text, as the last test
  // checks.
  EXPECT_EQ(Validate("").value().Message(), "unexpected end of JSON input");
}

TEST(JsonValidate, DeepNestingIsValid) {
  // 5000 nested arrays must validate, so no depth limit applies at that size. Compact returns the
  // text unchanged because it has no whitespace.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  EXPECT_FALSE(Validate(deep).has_value());
  EXPECT_EQ(Compact(deep), deep);
}

TEST(JsonSpans, MembersKeepExactValueBytes) {
  const std::string_view object = R"( { "a" : 1e400 , "b\u0063":[ 1, {"x":"}"} ],"c":"q\"}" } )";
  const auto members = Members(object);
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "a");
  EXPECT_EQ(members[0].value, "1e400");
  EXPECT_EQ(members[1].key, "bc");
  // The value span is trimmed at its edges but keeps its inner spaces byte for byte.
  EXPECT_EQ(members[1].value, R"([ 1, {"x":"}"} ])");
  EXPECT_EQ(members[2].value, R"("q\"}")");
}

TEST(JsonSpans, FindMemberMatchesCaseAndTakesTheLast) {
  const std::string_view frame = R"({"PAYLOAD": {"n": 1234567890123456789012345}, "payload" : [ 1,2 ]})";
  // Both "PAYLOAD" and "payload" are present, and the exact-case key, which is also the later one,
  // is chosen.
  EXPECT_EQ(FindMember(frame, "payload").value(), "[ 1,2 ]");
  // With only "Payload" in the object, a case-insensitive match is used.
  EXPECT_EQ(FindMember(R"({"Payload": {"id": 1234567890123456789}})", "payload").value(),
            R"({"id": 1234567890123456789})");
  // A key that is only a prefix does not match, and a non-object yields no member.
  EXPECT_FALSE(FindMember(R"({"pay": 1})", "payload").has_value());
  EXPECT_FALSE(FindMember("[1]", "payload").has_value());
}

TEST(JsonSpans, DecodeStringResolvesEscapes) {
  EXPECT_EQ(DecodeString(R"("a\"b\\c\/d\n\t\u00e9\ud83d\ude00")"), "a\"b\\c/d\n\t\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(JsonNumbers, IntegersRefuseFractionsExponentsAndOverflow) {
  EXPECT_EQ(ParseInt64("42"), 42);
  // The int64 minimum parses, while one past the maximum fails. "1.0" and "1e2" fail even though
  // their values are whole.
  EXPECT_EQ(ParseInt64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(ParseInt64("9223372036854775808"));
  EXPECT_FALSE(ParseInt64("1.0"));
  EXPECT_FALSE(ParseInt64("1e2"));
  EXPECT_EQ(ParseDouble("0.5"), 0.5);
  // Overflow to infinity is refused, but underflow rounds quietly to zero, even when the negative
  // sign is kept.
  EXPECT_FALSE(ParseDouble("1e400"));
  EXPECT_EQ(ParseDouble("1e-400"), 0.0);
  EXPECT_EQ(ParseDouble("-0.000001e-400"), 0.0);
}

TEST(JsonCompact, RemovesSpaceAndEscapesHtmlKeepingNumbers) {
  const std::string_view raw = "{ \"n\" : 12345678901234567890123 ,\n \"big\": 1e400, \"s\": \"<a & b>\\u0041 \xe2\x80\xa8\" }";
  EXPECT_EQ(Compact(raw),
            R"({"n":12345678901234567890123,"big":1e400,"s":"\u003ca \u0026 b\u003e\u0041 \u2028"})");
  EXPECT_EQ(Compact("\"<\"", HtmlEscape::Off), "\"<\"");
}

TEST(JsonRawValue, ValidatesAndCompacts) {
  // FromText validates first and stores the compacted text. Unclosed or empty input gives a failed
  // result.
  EXPECT_EQ(RawValue::FromText(" [1, 2] ").value().text, "[1,2]");
  EXPECT_FALSE(RawValue::FromText("[1, 2").ok());
  EXPECT_FALSE(RawValue::FromText("").ok());
}

// Record has one member for each binding kind Fields offers: plain and optional text, int, number
// and flag, a text list, a raw value and an optional map of raw values.
struct Record {
  std::string name;
  std::optional<std::string> note;
  std::int64_t count = 0;
  std::optional<std::int64_t> tab;
  double ratio = 0;
  bool on = false;
  std::optional<bool> maybe;
  std::vector<std::string> tags;
  RawValue raw;
  std::optional<std::map<std::string, RawValue>> params;

  // Every Decode call here passes a newly bound Fields for the record being filled.
  Fields Bind() {
    Fields fields;
    fields.Text("name", name).Text("note", note).Int("count", count).Int("tab", tab).Number("ratio", ratio);
    fields.Flag("on", on).Flag("maybe", maybe).Texts("tags", tags).Raw("raw", raw);
    fields.RawMap("params", params);
    return fields;
  }
};

TEST(JsonFields, ReadsEveryKindOfField) {
  Record r;
  // The unknown key "other" is ignored, and null inside the tags list becomes an empty string. Raw
  // and map values are stored compacted while keeping 1e400 and the 19-digit id exactly.
  const auto status = Decode(R"({"name":"n","note":"","count":7,"tab":-3,"ratio":0.25,"on":true,"maybe":false,
      "tags":["a",null,"c"],"raw":{ "x" : 1e400 },"params":{"b":{"id":1234567890123456789},"a":[ 1 ]},"other":{}})",
                             r.Bind());
  // Decode returns a Status that tests true only on failure. The message is streamed only if the
  // assertion fails, so status is never dereferenced on success.
  ASSERT_FALSE(status) << status->Message();
  EXPECT_EQ(r.name, "n");
  EXPECT_EQ(r.note, "");  // present, though empty
  EXPECT_EQ(r.count, 7);
  EXPECT_EQ(r.tab, -3);
  EXPECT_EQ(r.ratio, 0.25);
  EXPECT_TRUE(r.on);
  EXPECT_EQ(r.maybe, false);
  EXPECT_EQ(r.tags, (std::vector<std::string>{"a", "", "c"}));
  EXPECT_EQ(r.raw.text, R"({"x":1e400})");
  ASSERT_TRUE(r.params);
  EXPECT_EQ(r.params->at("b").text, R"({"id":1234567890123456789})");
  EXPECT_EQ(r.params->at("a").text, "[1]");
}

TEST(JsonFields, KeysMatchExactlyElseWithoutCase) {
  Record r;
  // No key matches exactly here, so "NAME" and "Count" bind by case-insensitive comparison.
  ASSERT_FALSE(Decode(R"({"NAME":"upper","Count":2})", r.Bind()));
  EXPECT_EQ(r.name, "upper");
  EXPECT_EQ(r.count, 2);

  // Members are applied in text order; a later duplicate overwrites.
  Record dup;
  ASSERT_FALSE(Decode(R"({"name":"exact","NAME":"later"})", dup.Bind()));
  EXPECT_EQ(dup.name, "later");
}

TEST(JsonFields, NullAndMissingLeaveFieldsEmpty) {
  Record r;
  r.note = "earlier";  // null makes an optional field absent again
  // Null clears the optional members and leaves the plain ones at their defaults, as the checks
  // below show.
  ASSERT_FALSE(Decode(R"({"name":null,"note":null,"tags":null,"maybe":null,"tab":null,"raw":null})", r.Bind()));
  EXPECT_FALSE(r.note);
  EXPECT_EQ(r.name, "");
  EXPECT_TRUE(r.tags.empty());
  EXPECT_FALSE(r.maybe);
  EXPECT_FALSE(r.tab);
  EXPECT_TRUE(r.raw.empty());
  Record top;
  // A top-level null is accepted and binds nothing.
  EXPECT_FALSE(Decode("null", top.Bind()));
}

TEST(JsonFields, WrongTypesFailNamingTheField) {
  struct Case {
    std::string_view text;
    std::string_view field;
  };
  // Every wrong type must fail with the quoted key in the message. That includes a fraction,
  // exponent or overflow for an int, 1e400 for a double, a non-text list element and an array
  // where an object map is bound.
  const Case cases[] = {
      {R"({"name":1})", "\"name\""},
      {R"({"note":false})", "\"note\""},
      {R"({"count":"1"})", "\"count\""},
      {R"({"count":1.5})", "\"count\""},
      {R"({"count":1e2})", "\"count\""},
      {R"({"count":99999999999999999999})", "\"count\""},
      {R"({"on":"true"})", "\"on\""},
      {R"({"tags":"all"})", "\"tags\""},
      {R"({"tags":[1]})", "\"tags\""},
      {R"({"params":[]})", "\"params\""},
      {R"({"ratio":1e400})", "\"ratio\""},
  };
  for (const Case& c : cases) {
    Record r;
    const Status status = Decode(c.text, r.Bind());
    ASSERT_TRUE(status) << c.text;
    EXPECT_NE(status->Message().find(c.field), std::string::npos) << status->Message();
  }
  Record r;
  // Anything but a single object, or an object followed by extra text, fails.
  EXPECT_TRUE(Decode("[]", r.Bind()));
  EXPECT_TRUE(Decode("\"text\"", r.Bind()));
  EXPECT_TRUE(Decode("{} x", r.Bind()));
}

TEST(JsonWriter, EscapesTextsAsTheWireExpects) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"<b>&", R"("\u003cb\u003e\u0026")"},
      {"q\"\\", R"("q\"\\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string_view("\x01\x1f", 2), R"("\u0001\u001f")"},
      {std::string_view("\0", 1), R"("\u0000")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"bad\xff\xc3", R"("bad\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is not UTF-8
  };
  for (const Case& c : cases) {
    std::string out;
    AppendString(out, c.in);
    EXPECT_EQ(out, c.out);
  }
  std::string unescaped;
  AppendString(unescaped, "<&>", HtmlEscape::Off);
  EXPECT_EQ(unescaped, R"("<&>")");
}

TEST(JsonWriter, NumbersInShortestExactForm) {
  struct Case {
    double in;
    std::string_view out;
  };
  // Plain notation is used from 1e-6 up to, but not including, 1e21, and exponent form outside
  // that range. 1e20 is therefore written with all 21 digits, and 1e-7 has no leading zero in its
  // exponent.
  const Case cases[] = {{0, "0"},         {0.5, "0.5"},         {42, "42"},
                        {-1.25, "-1.25"}, {0.1, "0.1"},         {1e20, "100000000000000000000"},
                        {1e21, "1e+21"},  {1e-7, "1e-7"},       {0.000001, "0.000001"},
                        {1.5e300, "1.5e+300"}, {123456789.125, "123456789.125"}};
  for (const Case& c : cases) {
    std::string out;
    AppendDouble(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
  Writer w;
  w.Double(std::numeric_limits<double>::infinity());
  // Infinity cannot be written as JSON, so the writer records an error.
  EXPECT_FALSE(w.ok());
}

TEST(JsonWriter, CompactObjectsAndMaps) {
  Writer w;
  w.BeginObject().Member("b", "x").Member("a", std::int64_t{1});
  w.Key("list").BeginArray().Int(1).Bool(false).Null().EndArray();
  w.Key("empty").BeginObject().EndObject();
  w.Key("map").Map({{"z", RawValue{"1"}}, {"B", RawValue{"[]"}}, {"a", RawValue{"{}"}}});
  w.EndObject();
  // The map's keys come out in std::map byte order, which puts "B" before "a" and "z". The other
  // members keep their call order.
  EXPECT_EQ(std::move(w).Finish().value(),
            R"({"b":"x","a":1,"list":[1,false,null],"empty":{},"map":{"B":[],"a":{},"z":1}})");
}

TEST(JsonWriter, PrettyFormForMetadataFiles) {
  Writer w({.pretty = true});
  w.BeginObject().Member("totalParts", std::int64_t{5}).Member("sealed", true);
  w.Member("contentType", "a<b").Key("list").BeginArray().EndArray().EndObject();
  EXPECT_EQ(std::move(w).Finish().value(),
            "{\n  \"totalParts\": 5,\n  \"sealed\": true,\n  \"contentType\": \"a\\u003cb\",\n  \"list\": []\n}");
}

TEST(JsonWriter, RawValuesPassThroughExactly) {
  Writer w;
  w.BeginArray().Raw(" { \"id\" : 1234567890123456789, \"x\": 1e400 } ").Raw("").EndArray();
  // The raw text is compacted with its numbers intact, and an empty raw value becomes null.
  EXPECT_EQ(std::move(w).Finish().value(), R"([{"id":1234567890123456789,"x":1e400},null])");

  Writer bad;
  bad.BeginArray().Raw("{oops}").EndArray();
  // Invalid raw text does not throw. It makes Finish fail.
  EXPECT_FALSE(std::move(bad).Finish().ok());
}

}  // namespace
}  // namespace types::json

namespace types::json {
namespace {

// FirstValue reads the first complete value and ignores whatever follows it. The comparison trims
// both sides, because leading whitespace may stay in the result.
TEST(JsonFirstValue, ReadsOnlyTheFirstValue) {
  struct Case {
    std::string_view text;
    bool ok;
    std::string_view value;
  };
  const Case cases[] = {
      {R"({"a":1} trailing garbage)", true, R"({"a":1})"},
      {R"(  {"a":1}{"b":2})", true, R"(  {"a":1})"},
      {"[1,2]", true, "[1,2]"},
      {"", false, ""},
      {"  ", false, ""},
      {"{\"a\":", false, ""},
      {"nul", false, ""},
  };
  for (const Case& c : cases) {
    const auto value = FirstValue(c.text);
    ASSERT_EQ(value.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(Trim(*value), Trim(c.value)) << c.text;
    }
  }
  EXPECT_EQ(FirstValue("").error().Message(), "unexpected end of JSON input");
}

}  // namespace
}  // namespace types::json
