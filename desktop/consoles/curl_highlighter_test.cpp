// Colouring curl examples: the base look, then the rules in order, each over
// its first match or every match.

#include "consoles/curl_highlighter.hpp"

#include "consoles/testing/console_test_support.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/temp_home.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/palette.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using consoles::CurlRule;
using consoles::foreground;
using consoles::Matches;

TEST(CurlHighlighterTest, RulesApplyInOrderToTheirFirstOrEveryMatchAndABrokenPatternIsSkipped) {
  testing::TempHome home;
  // The same checks run in the dark and the light theme, because expectSpans reads the expected
  // colours from the palette in whichever theme is in force.
  for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
    testing::AppearanceScope appearance(theme, LanguageManager::Language::english);
    const QString curl = QStringLiteral("x -H a -H b");
    // Traced over "x -H a -H b": the first rule colours only the "-H" at 2–3, "[" fails to compile
    // and is skipped, "b" colours position 10, then "a|b" colours 5 and 10, its later format
    // overriding the success colour there.
    const QList<CurlRule> rules = {
        {QStringLiteral("-H"), foreground(Palette::info()), Matches::first},
        {QStringLiteral("["), foreground(Palette::success()), Matches::every},  // does not compile
        {QStringLiteral("b"), foreground(Palette::success()), Matches::every},
        {QStringLiteral("a|b"), foreground(Palette::accent()), Matches::every},
    };
    const StyledText highlighted = consoles::highlightCurl(curl, rules);
    EXPECT_EQ(highlighted.text(), curl);
    // The second "-H" (7–8) keeps the base colour because its rule stops after the first match.
    testing::expectSpans(highlighted, {{"x", 0, Palette::secondaryText},
                                       {"-H", 0, Palette::info},
                                       {"-H", 1, Palette::secondaryText},
                                       {"a", 0, Palette::accent},
                                       {"b", 0, Palette::accent}});
    // Merging the rules' formats must leave every character with the base monospaced font and no
    // paragraph style.
    for (qsizetype i = 0; i < curl.size(); ++i) {
      EXPECT_EQ(highlighted.formatAt(i).font().family(), DSV2::fontMonoSm().family());
      EXPECT_EQ(highlighted.formatAt(i).font().pixelSize(), DSV2::fontMonoSm().pixelSize());
      EXPECT_FALSE(highlighted.paragraphStyleAt(i));
    }
  }
}

}  // namespace
}  // namespace orvanta
