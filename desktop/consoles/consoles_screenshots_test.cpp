// Pictures of both consoles in both themes and both languages, at the size
// they take in the main window (1000 x 700 less the 72 wide sidebar),
// written under the build folder's screenshots/ for people to look at.

#include "consoles/api_table_view.hpp"
#include "consoles/cobaltfin_bot_view_controller.hpp"
#include "consoles/wrenfold_skarn_view_controller.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/console_environment.hpp"
#include "testing/event_loop.hpp"
#include "testing/screenshots.hpp"
#include "ui/toast_presenter.hpp"

#include <QComboBox>
#include <QFileInfo>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <tuple>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;

// The page's size inside a 1000 by 700 window, less the 72-pixel sidebar.
constexpr QSize pageSize{928, 700};

class ConsoleScreenshotTest : public testing::ConsoleEnvironment,
                              public ::testing::WithParamInterface<testing::Appearance> {
protected:
  // Each parameter gets its own suffix, "_" plus the appearance name, so every theme and language
  // combination writes to a different file.
  QString suffix() const {
    return QStringLiteral("_") + QString::fromStdString(testing::appearanceName(GetParam()));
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
  WrenfoldSkarnViewController console(nullptr, instances());
  console.resize(pageSize);
  // The instance list loads without blocking, so the picture waits until the popup holds the two
  // entries expected from these three instances.
  ASSERT_TRUE(testing::spinUntil([&] { return console.instancePopup()->count() == 2; }));
  testing::drainEvents();
  const QString path = testing::saveScreenshot(&console, QStringLiteral("wrenfold_console") + suffix());
  EXPECT_TRUE(QFileInfo::exists(path)) << path.toStdString();

  // A refresh under way: the fetch is held while the picture is taken.
  core.closeGate();
  console.refreshInstancesClicked();
  const QString refreshing = testing::saveScreenshot(&console, QStringLiteral("wrenfold_console_refreshing") + suffix());
  EXPECT_TRUE(QFileInfo::exists(refreshing)) << refreshing.toStdString();
  core.openGate();
  EXPECT_TRUE(testing::spinUntil([&] { return !console.isRefreshingInstances(); }));
}

TEST_P(ConsoleScreenshotTest, WrenfoldConsoleWithARequestBodyAndNoInstance) {
  const auto [theme, language] = GetParam();
  testing::AppearanceScope appearance(theme, language);
  WrenfoldSkarnViewController console(nullptr, instances());
  console.resize(pageSize);
  // With no instances set, the popup is awaited at a single entry.
  ASSERT_TRUE(testing::spinUntil([&] { return console.instancePopup()->count() == 1; }));
  testing::drainEvents();
  int withBody = -1;
  // The loop stops at the first description with a request body; the assertion below fails if no
  // description has one.
  for (int row = 0; row < console.docs().size() && withBody < 0; ++row) {
    if (console.docs()[row].body) withBody = row;
  }
  ASSERT_GE(withBody, 0);
  console.tableView()->selectRow(withBody);
  // Grabbing the page lays it out, so the selected row's cell has real geometry before it is
  // scrolled into view.
  testing::grabShown(&console);
  // The selected row in sight, and the lower sections of its description.
  console.tableView()->ensureWidgetVisible(console.tableView()->cellAt(withBody));
  QTextEdit* detail = console.detailTextView();
  const QTextCursor heading = detail->document()->find(LanguageManager::shared().localized("api.request_body"));
  ASSERT_FALSE(heading.isNull());
  // The detail view is scrolled by the heading's current offset less 16, so the request body
  // heading ends up 16 pixels below the view's top.
  detail->verticalScrollBar()->setValue(detail->verticalScrollBar()->value() + detail->cursorRect(heading).top() - 16);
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

  // The second card's example copied: the toast once faded in.
  QTest::mouseClick(console.cards()[1]->curlLabel, Qt::LeftButton, {}, QPoint(4, 4));
  const auto toasts = [&] {
    return console.findChildren<ToastView*>(SharedToastPresenter::viewIdentifier, Qt::FindDirectChildrenOnly);
  };
  // The picture waits until exactly one toast is shown at full opacity, so it never catches the
  // fade-in midway.
  ASSERT_TRUE(testing::spinUntil([&] { return toasts().size() == 1 && toasts().front()->opacity() == 1.0; }));
  const QString copied = testing::saveScreenshot(&console, QStringLiteral("cobaltfin_console_copied") + suffix());
  EXPECT_TRUE(QFileInfo::exists(copied)) << copied.toStdString();
}

// The suite runs once for each appearance that everyAppearance yields, named by
// appearanceTestName.
INSTANTIATE_TEST_SUITE_P(BothThemesBothLanguages, ConsoleScreenshotTest, testing::everyAppearance(),
                         testing::appearanceTestName);

}  // namespace
}  // namespace orvanta
