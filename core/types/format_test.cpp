#include "types/format.hpp"

#include <gtest/gtest.h>

namespace types {
namespace {

TEST(Format, Verbs) {
  const std::vector<std::string> list{"a", "b c"};
  EXPECT_EQ(Sprintf("task %s not found", "t1"), "task t1 not found");
  EXPECT_EQ(Sprintf("part %d of %d", 3, std::int64_t{-4}), "part 3 of -4");
  EXPECT_EQ(Sprintf("id=%q", ""), "id=\"\"");
  EXPECT_EQ(Sprintf("err=%v", Error("boom")), "err=boom");
  EXPECT_EQ(Sprintf("wrapped: %w", Error("disk full")), "wrapped: disk full");
  EXPECT_EQ(Sprintf("%v", list), "[a b c]");
  EXPECT_EQ(Sprintf("100%% %d", 1), "100% 1");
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
  };
  for (const Case& c : cases) EXPECT_EQ(Quote(c.in), c.out);
}

}  // namespace
}  // namespace types
