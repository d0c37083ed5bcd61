#include "ui/color_hex.hpp"

#include <gtest/gtest.h>

#include <QString>

namespace orvanta {
namespace {

struct HexCase {
  const char16_t* text;
  int red;
  int green;
  int blue;
};

class ColorFromHexTest : public ::testing::TestWithParam<HexCase> {};

TEST_P(ColorFromHexTest, ReadsTheTextByTheScanningRule) {
  const HexCase& c = GetParam();
  const QColor color = colorFromHex(QString::fromUtf16(c.text));
  EXPECT_EQ(color.red(), c.red) << QString::fromUtf16(c.text).toStdString();
  EXPECT_EQ(color.green(), c.green) << QString::fromUtf16(c.text).toStdString();
  EXPECT_EQ(color.blue(), c.blue) << QString::fromUtf16(c.text).toStdString();
  EXPECT_EQ(color.alpha(), 255);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ColorFromHexTest,
    ::testing::Values(
        // Six digits, with or without the "#", in any case, with blanks and
        // other marks around them.
        HexCase{u"#FF8A6B", 0xFF, 0x8A, 0x6B}, HexCase{u"FF8A6B", 0xFF, 0x8A, 0x6B},
        HexCase{u"  ff8a6b  ", 0xFF, 0x8A, 0x6B}, HexCase{u"#e1e1e0", 0xE1, 0xE1, 0xE0},
        HexCase{u"(#1E1E1E);", 0x1E, 0x1E, 0x1E}, HexCase{u"\n\t#000000\n", 0, 0, 0},
        HexCase{u"#FFFFFF", 255, 255, 255},
        // Only the ends are trimmed: a mark inside stays and counts.
        HexCase{u"12#456", 0, 0, 0x12},
        // Reading stops at the first character that is not a hex digit.
        HexCase{u"12345G", 0x01, 0x23, 0x45}, HexCase{u"GGGGGG", 0, 0, 0}, HexCase{u"1G2345", 0, 0, 1},
        // A "0x" prefix is read as such.
        HexCase{u"0x1234", 0, 0x12, 0x34}, HexCase{u"0X1234", 0, 0x12, 0x34},
        // Any other length gives black.
        HexCase{u"#FFF", 0, 0, 0}, HexCase{u"", 0, 0, 0}, HexCase{u"#", 0, 0, 0},
        HexCase{u"#FF8A6B80", 0, 0, 0}, HexCase{u"#FF8A6", 0, 0, 0}, HexCase{u"#FF8A6B0", 0, 0, 0},
        // Letters of any script count as characters and are kept at the ends.
        HexCase{u"FF8A6B\u00E9", 0, 0, 0}, HexCase{u"\u00E9FF8A6", 0, 0, 0},
        // Characters are counted as a reader sees them: "e" with a combining
        // accent is one, so these are six characters, read as far as the accent.
        HexCase{u"ABCDEe\u0301", 0xAB, 0xCD, 0xEE},
        // Full-width digits are digits, but not hex digits.
        HexCase{u"\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16", 0, 0, 0}));

TEST(ColorFromHexTest, AppliesAnAlphaToTheColourOfTheText) {
  const QColor color = colorFromHex(u"#0E0E0E", 0.3);
  EXPECT_EQ(color.rgb(), QColor(0x0E, 0x0E, 0x0E).rgb());
  EXPECT_NEAR(color.alphaF(), 0.3, 0.002);
}

}  // namespace
}  // namespace orvanta
