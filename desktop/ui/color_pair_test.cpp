/*
 * Checks ColorPair through the Palette's accent and code shade in both themes. Each parameter
 * names a theme and the colours expected while AppearanceScope holds that theme in force, and the
 * fixture builds a fresh TempHome for every test.
 */
#include "ui/color_pair.hpp"

#include "testing/appearance_scope.hpp"
#include "testing/temp_home.hpp"
#include "ui/color_hex.hpp"
#include "ui/palette.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;

struct ThemeCase {
  AppTheme theme;
  QColor plain;         // the accent, opaque
  QColor halfStrength;  // the accent at 0.5
  QColor perTheme;      // the code shade at 0.3 in the dark theme, 0.2 in the light
};

class ColorPairTest : public ::testing::TestWithParam<ThemeCase> {
protected:
  testing::TempHome home;
};

// Each of the three calls reads the theme at call time, so all three must agree with the theme set
// by the scope.
TEST_P(ColorPairTest, ReadsTheSideOfTheThemeInForceWithItsAlpha) {
  const ThemeCase& expected = GetParam();
  testing::AppearanceScope appearance(expected.theme, Language::english);
  EXPECT_EQ(Palette::accent(), expected.plain);
  EXPECT_EQ(Palette::accent(0.5), expected.halfStrength);
  EXPECT_EQ(Palette::codeShade.themed(0.3, 0.2), expected.perTheme);
}

// forTheme ignores the theme in force, so both parameters expect the same dark accent and the same
// light accent at 0.5.
TEST_P(ColorPairTest, EitherSideCanBeReadWhateverTheThemeInForce) {
  testing::AppearanceScope appearance(GetParam().theme, Language::english);
  EXPECT_EQ(Palette::accent.forTheme(true), colorFromHex(u"#FF8A6B"));
  EXPECT_EQ(Palette::accent.forTheme(false, 0.5), colorFromHex(u"#F5451E", 0.5));
}

INSTANTIATE_TEST_SUITE_P(
    BothThemes, ColorPairTest,
    ::testing::Values(ThemeCase{AppTheme::dark, colorFromHex(u"#FF8A6B"), colorFromHex(u"#FF8A6B", 0.5),
                                colorFromHex(u"#0E0E0E", 0.3)},
                      ThemeCase{AppTheme::light, colorFromHex(u"#F5451E"), colorFromHex(u"#F5451E", 0.5),
                                colorFromHex(u"#D9D9D8", 0.2)}),
    [](const ::testing::TestParamInfo<ThemeCase>& themeCase) {
      // Gives the instances the names dark and light, so a failing case shows its theme.
      return std::string(themeCase.param.theme == AppTheme::dark ? "dark" : "light");
    });

}  // namespace
}  // namespace orvanta
