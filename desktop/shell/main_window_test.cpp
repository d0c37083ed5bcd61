// The main window, its split view and the detail container: sizes, the
// fixed sidebar, the right-hand slot swapping between the detail container
// and the settings page, the pages shown per row, and the first row chosen
// again at every appearance.

#include "shell/main_window_controller.hpp"

#include "consoles/cobaltfin_bot_view_controller.hpp"
#include "consoles/wrenfold_skarn_view_controller.hpp"
#include "panels/instances_panel_view_controller.hpp"
#include "panels/settings_view_controller.hpp"
#include "shell/conversations_split_view_controller.hpp"
#include "shell/detail_view_controller.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/fake_platform.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"
#include "ui/color_hex.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QSet>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <memory>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;
using testing::drainEvents;

class MainWindowTest : public ::testing::Test {
protected:
  // Shows the window and lets the queued first-row step run.
  void open() {
    testing::grabShown(window.get());
    drainEvents();
  }
  void reopen() {
    window->close();
    window->show();
    drainEvents();
  }

  ConversationsSplitViewController* split() const { return window->contentViewController(); }
  SidebarViewController* sidebar() const { return split()->sidebarViewController(); }
  DetailViewController* detail() const { return split()->detailViewController(); }
  void clickRow(int row) {
    SidebarTableView* table = sidebar()->tableView();
    QTest::mouseClick(table, Qt::LeftButton, {}, table->rectOfRow(row).center());
  }
  void clickSettings() { QTest::mouseClick(sidebar()->settingsButton(), Qt::LeftButton); }
  // Which of the detail container's pages and placeholder are shown.
  QString shownInDetail() const {
    QStringList shown;
    if (detail()->skarnVC()->isVisibleTo(detail())) shown.append("wrenfold");
    if (detail()->cobaltfinVC()->isVisibleTo(detail())) shown.append("cobaltfin");
    if (detail()->instancesPanelView()->isVisibleTo(detail())) shown.append("instances");
    if (detail()->placeholderLabel()->isVisibleTo(detail())) shown.append("placeholder");
    return shown.join(',');
  }

  testing::TempHome home;
  testing::FakePlatform platform;
  testing::AppearanceScope appearance{AppTheme::dark, Language::english};
  std::unique_ptr<MainWindowController> window = std::make_unique<MainWindowController>();
};

TEST_F(MainWindowTest, TitleSizesAndCentredPlace) {
  EXPECT_EQ(window->windowTitle(), "Orvanta");
  EXPECT_EQ(window->size(), QSize(1000, 700));
  EXPECT_EQ(window->minimumSize(), QSize(860, 560));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_NEAR(window->geometry().center().x(), screen.center().x(), 1);
  EXPECT_NEAR(window->geometry().center().y(), screen.center().y(), 1);
  EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose)) << "kept when closed";
}

TEST_F(MainWindowTest, SidebarStaysExactly72WideAtEveryWidthAndTheWindowNoSmallerThanItsMinimum) {
  open();
  for (const QSize requested : {QSize(1000, 700), QSize(1600, 900), QSize(860, 560), QSize(400, 300)}) {
    window->resize(requested);
    drainEvents();
    SCOPED_TRACE(requested.width());
    EXPECT_GE(window->width(), 860);
    EXPECT_GE(window->height(), 560);
    EXPECT_EQ(sidebar()->geometry(), QRect(0, 0, 72, window->height()));
    EXPECT_EQ(split()->detailItem()->width(), window->width() - 72);
  }
}

TEST_F(MainWindowTest, BeforeTheFirstAppearanceThePagesAreBuiltAndThePlaceholderShows) {
  EXPECT_EQ(split()->detailItem(), detail());
  EXPECT_EQ(shownInDetail(), "placeholder");
  EXPECT_EQ(detail()->placeholderLabel()->text(), "Select an item from the sidebar to view content");
  EXPECT_EQ(detail()->placeholderLabel()->font().pixelSize(), 16);
  LanguageManager::shared().setCurrentLanguage(Language::chinese);
  EXPECT_EQ(detail()->placeholderLabel()->text(), "选择左侧列表项查看内容");
  // Built with the window, before it first appears.
  EXPECT_NE(split()->settingsViewController(), nullptr);
  EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, AppearanceSelectsTheFirstRowAndShowsTheWrenfoldConsole) {
  open();
  EXPECT_EQ(sidebar()->tableView()->selectedRow(), 0);
  EXPECT_EQ(split()->detailItem(), detail());
  EXPECT_EQ(shownInDetail(), "wrenfold");
}

TEST_F(MainWindowTest, SettingsButtonAndRowsSwapTheRightHandPage) {
  open();
  clickSettings();
  EXPECT_EQ(split()->detailItem(), split()->settingsViewController());
  EXPECT_TRUE(split()->settingsViewController()->isVisible());
  EXPECT_FALSE(detail()->isVisible());
  clickSettings();
  EXPECT_EQ(split()->detailItem(), split()->settingsViewController()) << "still the one settings page";

  clickRow(1);
  EXPECT_EQ(split()->detailItem(), detail());
  EXPECT_EQ(shownInDetail(), "cobaltfin");
  clickRow(2);
  EXPECT_EQ(split()->detailItem(), detail());
  EXPECT_EQ(shownInDetail(), "instances");
  EXPECT_EQ(sidebar()->geometry().width(), 72);
}

TEST_F(MainWindowTest, ReopeningShowsTheFirstRowWhateverPageWasLeft) {
  open();
  clickSettings();
  reopen();
  EXPECT_EQ(sidebar()->tableView()->selectedRow(), 0);
  EXPECT_EQ(split()->detailItem(), detail());
  EXPECT_EQ(shownInDetail(), "wrenfold");
  EXPECT_FALSE(sidebar()->settingsButton()->isSelectedNode());

  clickRow(2);
  reopen();
  EXPECT_EQ(sidebar()->tableView()->selectedRow(), 0);
  EXPECT_EQ(shownInDetail(), "wrenfold");
}

TEST_F(MainWindowTest, LogsConversationLeavesTheAreaEmpty) {
  open();
  detail()->display(Conversation{QUuid::createUuid(), ConversationType::logs, {}, {}, {}, {}});
  EXPECT_EQ(shownInDetail(), "");
}

TEST_F(MainWindowTest, ClosingBeforeLaunchPublishedADelegateLeavesThePolicyAlone) {
  open();
  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(platform.activationPolicy.calls().isEmpty());
}

// Three instances, as the core's poll announces them.
void postThreeInstances() {
  QList<TarnlinkCoreManager::InstanceSnapshot> instances;
  for (const char* id : {"first-instance-id-0001", "second-instance-id-0002", "third-instance-id-0003"}) {
    TarnlinkCoreManager::InstanceSnapshot instance;
    instance.clientName = QStringLiteral("wrenfold");
    instance.instanceId = QString::fromLatin1(id);
    instance.instanceName = QStringLiteral("Work profile");
    instance.clientVersion = QStringLiteral("1.2.0");
    instance.connectedAt = QDateTime::currentDateTime().addSecs(-600);
    instance.lastSeenAt = QDateTime::currentDateTime();
    instances.append(instance);
  }
  NotificationCenter::defaultCenter().post(TarnlinkCoreManager::instancesDidChangeNotification, nullptr,
                                           {{QStringLiteral("instances"), QVariant::fromValue(instances)}});
}

TEST_F(MainWindowTest, EveryInstanceCardIsWholeAtTheMinimumAndTheDefaultSize) {
  open();
  clickRow(2);
  drainEvents();  // the page's own fetch (no core here) is applied first
  postThreeInstances();
  InstancesPanelViewController* panel = detail()->instancesPanelView();
  for (const auto& [size, columns] : {std::pair(QSize(860, 560), 1), std::pair(QSize(1000, 700), 2),
                                      std::pair(QSize(860, 560), 1)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    drainEvents();
    const QWidget* viewport = panel->scrollView()->viewport();
    EXPECT_LE(panel->gridView()->width(), viewport->width()) << "no part of the grid is out of reach";
    const QList<QWidget*> cards = panel->gridView()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(cards.size(), 3);
    QSet<int> lefts;
    for (QWidget* card : cards) {
      lefts.insert(card->x());
      for (const char* part : {"badge", "metric3"}) {
        const QWidget* shown = card->findChild<QWidget*>(QString::fromLatin1(part));
        ASSERT_NE(shown, nullptr);
        const QRect place(shown->mapTo(viewport, QPoint(0, 0)), shown->size());
        EXPECT_GE(place.left(), 0) << part;
        EXPECT_LE(place.right(), viewport->width() - 1) << part;
      }
    }
    EXPECT_EQ(lefts.size(), columns);
  }
  testing::saveScreenshot(window.get(), QStringLiteral("shell_instances_minimum_size"));
}

TEST_F(MainWindowTest, BackgroundsFollowTheTheme) {
  EXPECT_EQ(split()->layerStyle().background, colorFromHex(u"#151515"));
  EXPECT_EQ(detail()->layerStyle().background, colorFromHex(u"#131313"));
  ThemeManager::shared().setUserTheme(AppTheme::light);
  EXPECT_EQ(split()->layerStyle().background, colorFromHex(u"#FBFBF9"));
  EXPECT_EQ(detail()->layerStyle().background, colorFromHex(u"#FFFFFF"));
}

}  // namespace
}  // namespace orvanta
