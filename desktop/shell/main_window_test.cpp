// The main window, its split view and the detail container: sizes, the
// fixed sidebar, the right-hand slot swapping between the detail container
// and the settings page, the pages shown per row, and the first row chosen
// again at every appearance.

#include "shell/main_window_controller.hpp"

#include "consoles/cobaltfin_bot_view_controller.hpp"
#include "consoles/wrenfold_skarn_view_controller.hpp"
#include "panels/check_box.hpp"
#include "panels/collapsible_card_container.hpp"
#include "panels/instances_panel_view_controller.hpp"
#include "panels/settings_view_controller.hpp"
#include "shell/conversations_split_view_controller.hpp"
#include "shell/detail_view_controller.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/fake_platform.hpp"
#include "testing/instances_notice.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"
#include "ui/color_hex.hpp"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSet>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <memory>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;
using testing::drainEvents;

// Members are built in the order they are declared and destroyed in reverse, so the temporary
// home, the fake platform and the dark English appearance exist before the window is made and
// outlive it. Each test gets a fresh window that has not yet been shown.
class MainWindowTest : public ::testing::Test {
protected:
  // Shows the window and lets the queued first-row step run.
  void open() {
    // Showing goes through grabShown, so the window is on screen before the first-row step runs.
    testing::grabShown(window.get());
    // Until this drain runs, no row is selected and the detail container still shows its
    // placeholder; tests that check the first row depend on it.
    drainEvents();
  }
  // Close only hides this window, because it is not deleted on close. Showing it again re-runs the
  // first-row step, and the drain lets that queued step finish before the caller checks anything.
  void reopen() {
    window->close();
    window->show();
    drainEvents();
  }

  ConversationsSplitViewController* split() const { return window->contentViewController(); }
  SidebarViewController* sidebar() const { return split()->sidebarViewController(); }
  DetailViewController* detail() const { return split()->detailViewController(); }
  // Selects a row through a real mouse click at the centre of its rectangle in table coordinates,
  // so the click takes the same path a user's does instead of setting the selection directly.
  void clickRow(int row) {
    SidebarTableView* table = sidebar()->tableView();
    QTest::mouseClick(table, Qt::LeftButton, {}, table->rectOfRow(row).center());
  }
  void clickSettings() { QTest::mouseClick(sidebar()->settingsButton(), Qt::LeftButton); }
  // Which of the detail container's pages and placeholder are shown.
  QString shownInDetail() const {
    // Names are added in a fixed order and joined with commas, so two pages shown at once would
    // read "wrenfold,cobaltfin". Nothing shown gives "".
    QStringList shown;
    // isVisibleTo(detail()) judges each page against the container itself. The answer therefore
    // holds while the container is hidden behind the settings page or before the window has ever
    // appeared.
    if (detail()->skarnVC()->isVisibleTo(detail())) shown.append("wrenfold");
    if (detail()->cobaltfinVC()->isVisibleTo(detail())) shown.append("cobaltfin");
    if (detail()->instancesPanelView()->isVisibleTo(detail())) shown.append("instances");
    if (detail()->placeholderLabel()->isVisibleTo(detail())) shown.append("placeholder");
    return shown.join(',');
  }

  testing::TempHome home;
  testing::FakePlatform platform;
  testing::AppearanceScope appearance{AppTheme::dark, Language::english};
  // The window is constructed as the fixture is built, after the three scopes above.
  std::unique_ptr<MainWindowController> window = std::make_unique<MainWindowController>();
};

TEST_F(MainWindowTest, TitleSizesAndCentredPlace) {
  EXPECT_EQ(window->windowTitle(), "Orvanta");
  EXPECT_EQ(window->size(), QSize(1000, 700));
  EXPECT_EQ(window->minimumSize(), QSize(860, 560));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // QRect::center rounds, so the centres are allowed to differ by one pixel.
  EXPECT_NEAR(window->geometry().center().x(), screen.center().x(), 1);
  EXPECT_NEAR(window->geometry().center().y(), screen.center().y(), 1);
  // reopen() depends on this, because a window deleted on close could not be shown again.
  EXPECT_FALSE(window->testAttribute(Qt::WA_DeleteOnClose)) << "kept when closed";
}

TEST_F(MainWindowTest, SidebarStaysExactly72WideAtEveryWidthAndTheWindowNoSmallerThanItsMinimum) {
  open();
  // The 400×300 request is smaller than the minimum, so the window must clamp it. The sidebar then
  // keeps 72 pixels and the detail item takes the rest, for example 1528 at a width of 1600.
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
  // Changing the language must retranslate the placeholder at once, while the window is still
  // hidden.
  LanguageManager::shared().setCurrentLanguage(Language::chinese);
  EXPECT_EQ(detail()->placeholderLabel()->text(), "选择左侧列表项查看内容");
  // Built with the window, before it first appears.
  EXPECT_NE(split()->settingsViewController(), nullptr);
  // The window was never shown, yet the settings controller already exists.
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
  // The settings page replaces the detail container in the right-hand slot. It is not added beside
  // it.
  EXPECT_EQ(split()->detailItem(), split()->settingsViewController());
  EXPECT_TRUE(split()->settingsViewController()->isVisible());
  EXPECT_FALSE(detail()->isVisible());
  clickSettings();
  // A second click must not build a second page or hand the slot back.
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
  // Settings was left showing, and reopening must bring back row 0 with the detail container and
  // clear the settings button's selected state.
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
  // A logs conversation has no page of its own, so every page and the placeholder end up hidden.
  detail()->display(Conversation{QUuid::createUuid(), ConversationType::logs, {}, {}, {}, {}});
  EXPECT_EQ(shownInDetail(), "");
}

TEST_F(MainWindowTest, ClosingBeforeLaunchPublishedADelegateLeavesThePolicyAlone) {
  open();
  window->close();
  EXPECT_FALSE(window->isVisible());
  // The fake platform records activation-policy calls. Closing before launch must not make any.
  EXPECT_TRUE(platform.activationPolicy.calls().isEmpty());
}

TEST_F(MainWindowTest, EveryInstanceCardIsWholeAtTheMinimumAndTheDefaultSize) {
  open();
  clickRow(2);
  testing::announceInstances({"first-instance-id-0001", "second-instance-id-0002", "third-instance-id-0003"},
                             QStringLiteral("Work profile"), 0);
  InstancesPanelViewController* panel = detail()->instancesPanelView();
  // The window is widened and then taken back to the minimum, so the grid must return to one
  // column after having two.
  for (const auto& [size, columns] : {std::pair(QSize(860, 560), 1), std::pair(QSize(1000, 700), 2),
                                      std::pair(QSize(860, 560), 1)}) {
    SCOPED_TRACE(size.width());
    window->resize(size);
    drainEvents();
    const QWidget* viewport = panel->scrollView()->viewport();
    EXPECT_LE(panel->gridView()->width(), viewport->width()) << "no part of the grid is out of reach";
    // Only direct children of the grid count as cards. The three announced instances must give
    // exactly three.
    const QList<QWidget*> cards = panel->gridView()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(cards.size(), 3);
    QSet<int> lefts;
    for (QWidget* card : cards) {
      // The number of distinct left edges is the number of columns. Three cards at two x positions
      // means two columns.
      lefts.insert(card->x());
      for (const char* part : {"badge", "metric3"}) {
        const QWidget* shown = card->findChild<QWidget*>(QString::fromLatin1(part));
        ASSERT_NE(shown, nullptr);
        const QRect place(shown->mapTo(viewport, QPoint(0, 0)), shown->size());
        EXPECT_GE(place.left(), 0) << part;
        // Each card's badge and its metric3 child must lie within the viewport's width at every
        // size.
        EXPECT_LE(place.right(), viewport->width() - 1) << part;
      }
    }
    EXPECT_EQ(lefts.size(), columns);
  }
  testing::saveScreenshot(window.get(), QStringLiteral("shell_instances_minimum_size"));
}

// The shown controls of the window that take focus from the keyboard.
QList<QWidget*> tabFocusControls(QWidget* window) {
  QList<QWidget*> controls;
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    // The mask accepts any focus policy that includes the Tab bit, such as StrongFocus and
    // WheelFocus. ClickFocus and NoFocus are left out. isVisible means actually shown, so hidden
    // pages add nothing.
    if (widget->isVisible() && widget->isEnabled() && (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
      controls.append(widget);
    }
  }
  return controls;
}

QString describe(const QWidget* widget) {
  return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName() +
         QLatin1Char(' ') + widget->accessibleName();
}

TEST_F(MainWindowTest, TheSidebarsPagesCanBeChosenFromTheKeyboard) {
  open();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  SidebarTableView* table = sidebar()->tableView();
  EXPECT_FALSE(table->viewAtRow(0)->showsFocusRing()) << "no ring before the keyboard is used";
  // Round the tab chain back to the rows.
  QWidget* start = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : window.get();
  QTest::keyClick(start, Qt::Key_Tab);
  // The loop is capped at 60 steps, so a tab chain that never reaches the table fails at the
  // ASSERT instead of spinning forever.
  for (int step = 0; step < 60 && QApplication::focusWidget() != table; ++step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), table) << "Tab reaches the rows";
  EXPECT_TRUE(table->viewAtRow(0)->showsFocusRing());
  // The keyboard ring is drawn as a 2-pixel border on the selection background.
  EXPECT_EQ(table->viewAtRow(0)->selectionBackgroundView()->layerStyle().borderWidth, 2);

  // Arrow keys select a row and swap the page straight away, with no drain needed.
  QTest::keyClick(table, Qt::Key_Down);
  EXPECT_EQ(shownInDetail(), "cobaltfin");
  EXPECT_TRUE(table->viewAtRow(1)->showsFocusRing());
  EXPECT_FALSE(table->viewAtRow(0)->showsFocusRing());
  QTest::keyClick(table, Qt::Key_End);
  EXPECT_EQ(shownInDetail(), "instances");
  QTest::keyClick(table, Qt::Key_Down);
  EXPECT_EQ(table->selectedRow(), 2) << "the last row stays";
  QTest::keyClick(table, Qt::Key_Home);
  EXPECT_EQ(shownInDetail(), "wrenfold");

  // The bottom buttons come next in the tab chain; Space presses them.
  for (int step = 0; step < 10 && QApplication::focusWidget() != sidebar()->settingsButton(); ++step) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), sidebar()->settingsButton());
  QTest::keyClick(sidebar()->settingsButton(), Qt::Key_Space);
  EXPECT_EQ(split()->detailItem(), split()->settingsViewController());
  // Space on the settings button moves focus off the table, so no row keeps its ring.
  EXPECT_FALSE(table->viewAtRow(0)->showsFocusRing()) << "the rows lost the focus";
}

TEST_F(MainWindowTest, ControlsWithoutVisibleTextAreNamedFromTheLocalisationTable) {
  // Each pass sets the language before open(). After the loop Chinese is current, which is why the
  // checks after it compare Chinese names.
  for (const Language language : {Language::english, Language::chinese}) {
    LanguageManager::shared().setCurrentLanguage(language);
    open();
    // Pages 0–2 are the sidebar rows and 3 is the settings page, so every right-hand page is
    // walked.
    for (const int page : {0, 1, 2, 3}) {
      if (page == 3) {
        clickSettings();
      } else {
        clickRow(page);
      }
      drainEvents();
      for (QWidget* control : tabFocusControls(window.get())) {
        const auto* button = qobject_cast<QAbstractButton*>(control);
        // A button with visible text is named by that text.
        if (button != nullptr && !button->text().isEmpty()) continue;
        if (qobject_cast<QLineEdit*>(control) != nullptr || qobject_cast<QAbstractScrollArea*>(control) != nullptr ||
            qobject_cast<QComboBox*>(control) != nullptr) {
          continue;  // text fields, text areas and pop-up buttons show their text
        }
        SCOPED_TRACE(describe(control).toStdString());
        // The table itself takes its accessible names per row from the conversation titles, not
        // from a name of its own.
        if (control == sidebar()->tableView()) {
          for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(sidebar()->tableView()->viewAtRow(row)->accessibleName(), sidebar()->conversations()[row].title);
          }
          continue;
        }
        EXPECT_FALSE(control->accessibleName().isEmpty());
      }
    }
  }
  EXPECT_EQ(detail()->skarnVC()->refreshInstancesButton()->accessibleName(), "刷新") << "its title is a symbol";
  EXPECT_EQ(sidebar()->settingsButton()->accessibleName(), "设置");
  EXPECT_EQ(sidebar()->quitButton()->accessibleName(), "退出");
  SettingsViewController* settings = split()->settingsViewController();
  EXPECT_EQ(settings->findChild<CheckBox*>()->accessibleName(), "窗口置顶");
  EXPECT_EQ(settings->logsCard()->headerButton()->accessibleName(), LanguageManager::shared().localized("logs.title"));
}

TEST_F(MainWindowTest, EveryControlThatTakesFocusShowsIt) {
  for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
    ThemeManager::shared().setUserTheme(theme);
    open();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (const int page : {0, 1, 2, 3}) {
      if (page == 3) {
        clickSettings();
        // Every card is opened, so the controls inside collapsed cards are also checked.
        for (CollapsibleCardContainer* card : split()->settingsViewController()->findChildren<CollapsibleCardContainer*>()) {
          if (!card->isExpanded()) card->toggleCollapse();
        }
      } else {
        clickRow(page);
      }
      drainEvents();
      // As after a Tab key: the window is used from the keyboard (the clicks
      // above put it back to the mouse).
      window->setAttribute(Qt::WA_KeyboardFocusChange);
      for (QWidget* control : tabFocusControls(window.get())) {
        SCOPED_TRACE(describe(control).toStdString() + " " + rawValue(theme).toStdString());
        // Focus is cleared first so the "unfocused" picture really has nothing focused.
        if (QApplication::focusWidget() != nullptr) QApplication::focusWidget()->clearFocus();
        drainEvents();
        // The control with what lies around it (a frame may show the ring).
        QWidget* place = control->parentWidget() != nullptr ? control->parentWidget() : control;
        const QImage unfocused = place->grab().toImage();
        // TabFocusReason together with WA_KeyboardFocusChange is what makes controls draw a
        // keyboard focus ring.
        control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(control->hasFocus());
        drainEvents();
        const QImage focused = place->grab().toImage();
        // differingPixels is called with 24 as its third argument. More than 20 pixels must
        // change, so a one-pixel glitch does not count as a ring.
        EXPECT_GT(testing::differingPixels(unfocused, focused, 24), 20);
      }
    }
    // Reopening resets the window to row 0 before the other theme's pass.
    reopen();
  }
}

TEST_F(MainWindowTest, BackgroundsFollowTheTheme) {
  // The colours are read without showing the window. The layer styles must follow a theme change
  // on a window that was never shown.
  EXPECT_EQ(split()->layerStyle().background, colorFromHex(u"#151515"));
  EXPECT_EQ(detail()->layerStyle().background, colorFromHex(u"#131313"));
  ThemeManager::shared().setUserTheme(AppTheme::light);
  EXPECT_EQ(split()->layerStyle().background, colorFromHex(u"#FBFBF9"));
  EXPECT_EQ(detail()->layerStyle().background, colorFromHex(u"#FFFFFF"));
}

}  // namespace
}  // namespace orvanta
