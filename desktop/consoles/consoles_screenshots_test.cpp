// Pictures of both consoles in both themes and both languages, at the size
// they take in the main window (1000 x 700 less the 72 wide sidebar),
// written under the build folder's screenshots/ for people to look at.

#include "consoles/api_table_view.hpp"
#include "consoles/cobaltfin_bot_view_controller.hpp"
#include "consoles/console_test_support.hpp"
#include "consoles/wrenfold_skarn_view_controller.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/screenshots.hpp"

#include <QComboBox>
#include <QFileInfo>

#include <tuple>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;

constexpr QSize pageSize{928, 700};

class ConsoleScreenshotTest : public testing::ConsoleEnvironment,
                              public ::testing::WithParamInterface<std::tuple<AppTheme, Language>> {
protected:
  QString suffix() const {
    const auto [theme, language] = GetParam();
    return QStringLiteral("_%1_%2").arg(rawValue(theme), LanguageManager::rawValue(language));
  }
};

TEST_P(ConsoleScreenshotTest, WrenfoldConsole) {
  const auto [theme, language] = GetParam();
  testing::AppearanceScope appearance(theme, language);
  core.setInstancesJSON(testing::instancesJson({
      {.instanceId = "wf-main-7c1e2a90", .instanceName = "Work profile"},
      {.clientName = "cobaltfin", .instanceId = "cf-main"},
      {.instanceId = "tmp-5d0c9e4e-0b7e-4c35-9d2b-5f7a6c1d2e3f", .isTemporary = true},
  }));
  WrenfoldSkarnViewController console;
  console.resize(pageSize);
  ASSERT_TRUE(testing::spinUntil([&] { return console.instancePopup()->count() == 2; }));
  testing::drainEvents();
  const QString path = testing::saveScreenshot(&console, QStringLiteral("wrenfold_console") + suffix());
  EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

TEST_P(ConsoleScreenshotTest, WrenfoldConsoleWithARequestBodyAndNoInstance) {
  const auto [theme, language] = GetParam();
  testing::AppearanceScope appearance(theme, language);
  WrenfoldSkarnViewController console;
  console.resize(pageSize);
  ASSERT_TRUE(testing::spinUntil([&] { return console.instancePopup()->count() == 1; }));
  testing::drainEvents();
  int withBody = -1;
  for (int row = 0; row < console.docs().size() && withBody < 0; ++row) {
    if (console.docs()[row].body) withBody = row;
  }
  ASSERT_GE(withBody, 0);
  console.tableView()->selectRow(withBody);
  const QString path = testing::saveScreenshot(&console, QStringLiteral("wrenfold_console_body") + suffix());
  EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

TEST_P(ConsoleScreenshotTest, CobaltfinConsole) {
  const auto [theme, language] = GetParam();
  testing::AppearanceScope appearance(theme, language);
  CobaltfinBotViewController console;
  console.resize(pageSize);
  const QString path = testing::saveScreenshot(&console, QStringLiteral("cobaltfin_console") + suffix());
  EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothThemesBothLanguages, ConsoleScreenshotTest,
                         ::testing::Combine(::testing::Values(AppTheme::dark, AppTheme::light),
                                            ::testing::Values(Language::english, Language::chinese)));

}  // namespace
}  // namespace orvanta
