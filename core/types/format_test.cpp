/*
 * Checks the formatting verbs, the escapes Quote writes for quotes, controls, invalid bytes and
 * bidirectional marks, and where CutForLog cuts around whole characters and invalid bytes, each
 * against an exact expected text.
 */
#include "types/format.hpp"

#include <gtest/gtest.h>

namespace types {
namespace {

TEST(Format, Verbs) {
  const std::vector<std::string> list{"a", "b c"};
  EXPECT_EQ(Sprintf("task %s not found", "t1"), "task t1 not found");
  // The int 3 goes through the integral constructor as a signed 64-bit value, the same path as the
  // explicit int64_t.
  EXPECT_EQ(Sprintf("part %d of %d", 3, std::int64_t{-4}), "part 3 of -4");
  EXPECT_EQ(Sprintf("id=%q", ""), "id=\"\"");
  EXPECT_EQ(Sprintf("err=%v", Error("boom")), "err=boom");
  EXPECT_EQ(Sprintf("wrapped: %w", Error("disk full")), "wrapped: disk full");
  // %v does not quote list elements, so "b c" reads like two elements in the result.
  EXPECT_EQ(Sprintf("%v", list), "[a b c]");
  EXPECT_EQ(Sprintf("100%% %d", 1), "100% 1");
  // With no arguments, each verb turns into its MISSING marker and the text between them is kept.
  EXPECT_EQ(Sprintf("%s and %d"), "%!s(MISSING) and %!d(MISSING)");
  EXPECT_EQ(Errorf("%s", "x").Message(), "x");
}

TEST(Format, QuoteEscapesLikeAnInspector) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"line\nbreak\ttab\r", R"("line\nbreak\ttab\r")"},
      {std::string_view("\x01\x7f", 2), R"("\x01\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", R"("bad\xff")"},
      {"\xc2\x85", R"("\u0085")"},
      // Bidirectional embeddings, overrides and isolates, and their neighbours.
      {"a\xe2\x80\xaa\xe2\x80\xae" "b", R"("a\u202a\u202eb")"},
      {"\xe2\x81\xa6\xe2\x81\xa9", R"("\u2066\u2069")"},
      {"\xe2\x80\xaf\xe2\x81\xaa", "\"\xe2\x80\xaf\xe2\x81\xaa\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.out);
}

TEST(Format, CutForLogKeepsAWholeCharacterPrefixAndMarksTheLength) {
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    std::string in;
    std::size_t limit;
    std::string out;
  };
  // In "a\xE2\x82zz" with limit 3, the byte at the cut is 'z', which starts there, so all 3 bytes
  // stay, the incomplete sequence included.
  const Case cases[] = {
      {"", 4, ""},
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abcd" + ellipsis + "(5 bytes)"},
      // A character split by the limit is left out whole.
      {"ab" + euro + "z", 4, "ab" + ellipsis + "(6 bytes)"},
      {"abc" + euro, 4, "abc" + ellipsis + "(6 bytes)"},
      {"a" + euro + "z", 4, "a" + euro + ellipsis + "(5 bytes)"},
      // Bytes that are not UTF-8 are cut where the limit falls.
      {"ab\x80\x80\x80\x80", 4, "ab\x80\x80" + ellipsis + "(6 bytes)"},
      {"a\xE2\x82zz", 3, "a\xE2\x82" + ellipsis + "(5 bytes)"},
  };
  for (const Case& c : cases) EXPECT_EQ(CutForLog(c.in, c.limit), c.out) << c.in;

  // The default limit: a value of exactly kLogValueLimit bytes comes back unchanged, and a €
  // starting at byte 1023 is dropped whole.
  const std::string exact(kLogValueLimit, 'x');
  EXPECT_EQ(CutForLog(exact), exact);
  const std::string long_value = std::string(kLogValueLimit - 1, 'x') + euro + std::string(100'000, 'y');
  EXPECT_EQ(CutForLog(long_value),
            std::string(kLogValueLimit - 1, 'x') + ellipsis + "(" + std::to_string(long_value.size()) + " bytes)");
}

}  // namespace
}  // namespace types
