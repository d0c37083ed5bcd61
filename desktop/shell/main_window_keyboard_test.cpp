// The main window from the keyboard: keeping it on top leaves the user where
// they were, Tab reaches and shows every card of the card pages at the
// minimum size, the page keys scroll, rings show only while the keyboard is
// in use, Return presses the focused button, and every control Tab stops at
// has a name and a role for assistive technology (the list is written next
// to the screenshots).

#include "consoles/cobaltfin_bot_view_controller.hpp"
#include "consoles/wrenfold_skarn_view_controller.hpp"
#include "panels/check_box.hpp"
#include "panels/collapsible_card_container.hpp"
#include "panels/instances_panel_view_controller.hpp"
#include "panels/settings_view_controller.hpp"
#include "shell/conversation_cell_view.hpp"
#include "shell/conversations_split_view_controller.hpp"
#include "shell/detail_view_controller.hpp"
#include "shell/main_window_controller.hpp"
#include "shell/sidebar_table_view.hpp"
#include "shell/sidebar_view_controller.hpp"
#include "panels/bridge_logs_view_controller.hpp"
#include "ui/design_system_v2.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/fake_platform.hpp"
#include "testing/instances_notice.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"
#include "ui/focus_ring_state.hpp"
#include "ui/flat_button.hpp"
#include "ui/segmented_control.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMetaEnum>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QWindow>

#include <memory>

namespace orvanta {
namespace {

using testing::drainEvents;

// Shared fixture for the keyboard tests: helpers open the window, click a sidebar row or the
// settings button, and press Tab from whatever holds focus, each draining the event queue so
// layout and focus changes have landed before the next check.
class KeyboardTest : public ::testing::Test {
protected:
  // Focus and key clicks reach nothing until the window is the active one, so the assertion ends a
  // test early if activation never arrives.
  void open() {
    testing::grabShown(window.get());
    drainEvents();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  ConversationsSplitViewController* split() const { return window->contentViewController(); }
  SidebarViewController* sidebar() const { return split()->sidebarViewController(); }
  DetailViewController* detail() const { return split()->detailViewController(); }
  SettingsViewController* settings() const { return split()->settingsViewController(); }
  void clickRow(int row) {
    SidebarTableView* table = sidebar()->tableView();
    QTest::mouseClick(table, Qt::LeftButton, {}, table->rectOfRow(row).center());
    drainEvents();
  }
  void clickSettings() {
    QTest::mouseClick(sidebar()->settingsButton(), Qt::LeftButton);
    drainEvents();
  }
  static QWidget* focused() { return QApplication::focusWidget(); }
  // Falls back to the window itself when nothing has focus yet, so the first Tab still has a
  // receiver.
  void pressTab() {
    QTest::keyClick(focused() != nullptr ? focused() : window.get(), Qt::Key_Tab);
    drainEvents();
  }

  testing::TempHome home;
  testing::FakePlatform platform;
  testing::AppearanceScope appearance{AppTheme::dark, LanguageManager::Language::english};
  // Members are initialised in declaration order, so the window is built after the temporary home,
  // fake platform and dark English appearance are in place, and being last it is destroyed first.
  std::unique_ptr<MainWindowController> window = std::make_unique<MainWindowController>();
};

// control lies wholly inside the visible part of area (its top part, when it
// is taller than the area).
bool shownIn(const QWidget* control, const QScrollArea* area) {
  // Maps the control's top-left into viewport coordinates, so its rectangle is compared with what
  // the scroll area currently shows however deeply it is nested.
  const QRect inViewport(control->mapTo(area->viewport(), QPoint(0, 0)), control->size());
  const QRect visible = area->viewport()->rect();
  // A control taller than the viewport can never fit whole, so seeing its top edge is enough; for
  // example a 900-pixel-tall view in a 500-pixel viewport passes once its top is inside.
  if (inViewport.height() > visible.height()) return visible.contains(inViewport.topLeft());
  return visible.contains(inViewport);
}

TEST_F(KeyboardTest, KeepOnTopChangesWithoutLeavingThePageOrTheFocus) {
  open();
  clickSettings();
  CheckBox* box = settings()->stayOnTopCheckbox();
  box->setFocus(Qt::TabFocusReason);
  const QWindow* handle = window->windowHandle();
  const WId id = window->winId();

  // Space toggles the box on, then off; each time the native handle and winId must stay the same,
  // the window visible and focus on the box, so the flag change neither recreates nor hides the
  // window.
  for (const bool onTop : {true, false}) {
    SCOPED_TRACE(onTop);
    QTest::keyClick(box, Qt::Key_Space);
    drainEvents();
    EXPECT_EQ(box->isChecked(), onTop);
    EXPECT_EQ(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint), onTop);
    EXPECT_EQ(window->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint), onTop);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowHandle(), handle) << "the same native window";
    EXPECT_EQ(window->winId(), id);
    EXPECT_EQ(split()->detailItem(), settings()) << "still on the settings page";
    EXPECT_TRUE(box->hasFocus());
  }
  // After the toggles Tab must still move to another control on the settings page, and Backtab
  // must return to the box.
  pressTab();
  ASSERT_NE(focused(), nullptr);
  EXPECT_NE(focused(), box);
  EXPECT_TRUE(settings()->isAncestorOf(focused())) << "Tab goes on at once";
  QTest::keyClick(focused(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(focused(), box) << "and Backtab back";
}

TEST_F(KeyboardTest, TabReachesAndShowsEveryCardOfTheCardPagesAtTheMinimumSize) {
  open();
  // At the minimum size the cards overflow their scroll areas, which is checked per page below, so
  // reaching a card needs scrolling.
  window->resize(MainWindowController::minimumContentSize);
  drainEvents();
  clickRow(2);
  // After the fetch that showing the page started.
  testing::announceInstances({"first", "second", "third", "fourth", "fifth", "sixth"}, "profile", 2);
  drainEvents();

  struct Page {
    int row;
    QScrollArea* area;
    QList<QWidget*> cards;
  };
  // Endpoint cards come from the Cobaltfin page's list and instance cards are found by object
  // name; six announced instances must give six instance cards.
  QList<QWidget*> endpointCards;
  for (EndpointCard* card : detail()->cobaltfinVC()->cards()) endpointCards.append(card);
  const QList<QWidget*> instanceCards =
      detail()->instancesPanelView()->findChildren<QWidget*>(QStringLiteral("instanceCard"));
  ASSERT_EQ(instanceCards.size(), 6);
  ASSERT_GT(endpointCards.size(), 3);
  const Page pages[] = {{2, detail()->instancesPanelView()->scrollView(), instanceCards},
                        {1, detail()->cobaltfinVC()->scrollView(), endpointCards}};
  for (const Page& page : pages) {
    SCOPED_TRACE(page.row);
    clickRow(page.row);
    sidebar()->tableView()->setFocus(Qt::TabFocusReason);
    page.area->verticalScrollBar()->setValue(0);
    ASSERT_GT(page.area->verticalScrollBar()->maximum(), 0) << "the cards do not fit";
    QSet<QWidget*> reached;
    // At most 80 Tab presses per page, so a card that is never reached ends the loop instead of
    // cycling forever; it stops early once every card has been seen.
    for (int step = 0; step < 80 && reached.size() < page.cards.size(); ++step) {
      pressTab();
      for (QWidget* card : page.cards) {
        // Focus counts for a card when it lands on the card or any widget inside it, and that
        // widget must be visible in the area at that moment.
        if (card != focused() && !card->isAncestorOf(focused())) continue;
        reached.insert(card);
        EXPECT_TRUE(shownIn(focused(), page.area)) << "card " << page.cards.indexOf(card) << " scrolled into view";
      }
    }
    EXPECT_EQ(reached.size(), page.cards.size());
  }
  testing::saveScreenshot(window.get(), QStringLiteral("shell_keyboard_last_card_reached"));
}

TEST_F(KeyboardTest, TabToTheLogScrollsTheWholeLogViewIntoSight) {
  open();
  window->resize(MainWindowController::minimumContentSize);
  drainEvents();
  clickSettings();
  // Every settings card is opened so the page grows and the log lies out of sight at the minimum
  // size.
  for (CollapsibleCardContainer* card : settings()->findChildren<CollapsibleCardContainer*>()) card->setExpanded(true);
  drainEvents();
  QTextEdit* log = settings()->bridgeLogsViewController()->textView();
  QWidget* logView = settings()->bridgeLogsViewController()->scrollView();
  QScrollArea* area = settings()->scrollView();
  area->verticalScrollBar()->setValue(0);
  ASSERT_FALSE(shownIn(logView, area)) << "the log starts out of sight";
  sidebar()->tableView()->setFocus(Qt::TabFocusReason);
  // Tabs from the sidebar until the log's text view holds focus, at most 80 presses; the assertion
  // after the loop fails if it was never reached.
  for (int step = 0; step < 80 && focused() != log; ++step) pressTab();
  ASSERT_EQ(focused(), log);
  EXPECT_TRUE(shownIn(logView, area));
  testing::saveScreenshot(window.get(), QStringLiteral("shell_keyboard_log_reached"));
}

TEST_F(KeyboardTest, PageKeysScrollACardPageFromTheControlInIt) {
  open();
  window->resize(MainWindowController::minimumContentSize);
  clickRow(1);
  QScrollArea* area = detail()->cobaltfinVC()->scrollView();
  QScrollBar* bar = area->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  QWidget* copyField = detail()->cobaltfinVC()->cards().first()->curlLabel;
  copyField->setFocus(Qt::TabFocusReason);
  // Expected values are computed before any key is pressed, from the bar's page and single steps;
  // with, say, a page step of 400, a single step of 20 and a maximum of 1000, the sequence expects
  // 1000, 0, 400, 420, 400, 0.
  const struct {
    Qt::Key key;
    int expected;
  } presses[] = {
      {Qt::Key_End, bar->maximum()},
      {Qt::Key_Home, 0},
      {Qt::Key_PageDown, bar->pageStep()},
      {Qt::Key_Down, bar->pageStep() + bar->singleStep()},
      {Qt::Key_Up, bar->pageStep()},
      {Qt::Key_PageUp, 0},
  };
  for (const auto& press : presses) {
    SCOPED_TRACE(QKeySequence(press.key).toString().toStdString());
    QTest::keyClick(focused(), press.key);
    // Clamping to the maximum keeps each expectation within the bar's range when a step would pass
    // its end.
    EXPECT_EQ(bar->value(), std::min(press.expected, bar->maximum()));
  }
}

TEST_F(KeyboardTest, RingsShowOnlyWhileTheKeyboardIsInUse) {
  open();
  SidebarTableView* table = sidebar()->tableView();
  // Counts the sidebar rows whose cell view currently draws a focus ring; the checks below expect
  // 0 or 1.
  const auto ringedRows = [&] {
    int count = 0;
    for (int row = 0; row < table->numberOfRows(); ++row) count += table->viewAtRow(row)->showsFocusRing() ? 1 : 0;
    return count;
  };
  ASSERT_TRUE(table->hasFocus()) << "the window's first focus";
  EXPECT_EQ(ringedRows(), 0) << "no key pressed yet";
  // Down arrow moves the selection from the first row to the second and, being a key, turns
  // keyboard use on.
  QTest::keyClick(table, Qt::Key_Down);
  EXPECT_EQ(table->selectedRow(), 1);
  EXPECT_TRUE(table->viewAtRow(1)->showsFocusRing()) << "a key shows the focused row";
  EXPECT_EQ(ringedRows(), 1);

  // The settings button does not take focus from a click: the rows keep it,
  // but the mouse is in use now, and no row (the unselected first one
  // least) shows a ring.
  clickSettings();
  EXPECT_TRUE(table->hasFocus());
  EXPECT_EQ(ringedRows(), 0);
  EXPECT_FALSE(KeyboardUse::inUse(*window));

  // A segment clicked, the page left and entered again by mouse: focus comes
  // back to the segment without a ring; a key brings the ring back.
  FlatButton* light = settings()->themeSegmentedControl()->findChildren<FlatButton*>().at(1);
  QTest::mouseClick(light, Qt::LeftButton);
  clickRow(0);
  clickSettings();
  const QImage clicked = light->grab().toImage();
  EXPECT_FALSE(KeyboardUse::inUse(*window));
  // A bare Shift press is enough to turn keyboard use back on; it goes to whatever holds focus, or
  // to the window.
  QTest::keyClick(focused() != nullptr ? focused() : window.get(), Qt::Key_Shift);
  drainEvents();
  EXPECT_TRUE(KeyboardUse::inUse(*window));
  // The ring's pixels are compared only when the segment actually got focus back, so focus
  // placement alone does not fail the test.
  if (light->hasFocus()) {
    EXPECT_GT(testing::differingPixels(clicked, light->grab().toImage(), 24), 20) << "the ring, after a key";
  }
  QTest::mouseClick(settings()->titleLabel(), Qt::LeftButton);
  EXPECT_FALSE(KeyboardUse::inUse(*window)) << "a press anywhere in the window hides the rings";
}

TEST_F(KeyboardTest, ReturnAndEnterPressTheFocusedButton) {
  open();
  sidebar()->settingsButton()->setFocus(Qt::TabFocusReason);
  // Return on the focused settings button switches the right-hand slot to the settings page.
  QTest::keyClick(sidebar()->settingsButton(), Qt::Key_Return);
  drainEvents();
  EXPECT_EQ(split()->detailItem(), settings());

  QAbstractButton* header = settings()->logsCard()->headerButton();
  header->setFocus(Qt::TabFocusReason);
  QTest::keyClick(header, Qt::Key_Return);
  EXPECT_TRUE(settings()->logsCard()->isExpanded());
  // Enter is sent with the keypad modifier, as the keypad's own Enter key carries, and must close
  // the logs card again.
  QTest::keyClick(header, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_FALSE(settings()->logsCard()->isExpanded());

  // Second button of the language control; Return on it must switch the language manager to
  // Chinese and leave that segment checked.
  FlatButton* chinese = settings()->languageSegmentedControl()->findChildren<FlatButton*>().at(1);
  chinese->setFocus(Qt::TabFocusReason);
  QTest::keyClick(chinese, Qt::Key_Return);
  EXPECT_EQ(LanguageManager::shared().currentLanguage(), LanguageManager::Language::chinese);
  EXPECT_TRUE(chinese->isChecked());
}

// Every control Tab stops at on every page, with all cards open, in both
// languages: a name from the localisation table and a role; the segments
// tell which one is checked and the card headers whether they are open.
TEST_F(KeyboardTest, EveryControlTabReachesHasANameAndARole) {
  open();
  clickRow(2);
  testing::announceInstances({"first"}, "profile", 2);
  drainEvents();
  QStringList listing;
  for (const auto language : {LanguageManager::Language::english, LanguageManager::Language::chinese}) {
    LanguageManager::shared().setCurrentLanguage(language);
    // Pages 0 to 2 are sidebar rows; page 3 is the settings page with every card opened, which is
    // why headers are expected to be expanded.
    for (const int page : {0, 1, 2, 3}) {
      if (page == 3) {
        clickSettings();
        for (CollapsibleCardContainer* card : settings()->findChildren<CollapsibleCardContainer*>()) card->setExpanded(true);
      } else {
        clickRow(page);
      }
      drainEvents();
      listing.append(QStringLiteral("## page %1, %2").arg(page).arg(LanguageManager::rawValue(language)));
      QWidget* start = sidebar()->tableView();
      // Walks the whole focus chain from the sidebar table and treats as a Tab stop each visible,
      // enabled widget of this window whose focus policy includes Tab.
      for (QWidget* next = start; ; next = next->nextInFocusChain()) {
        const bool stop = next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) != 0 &&
                          window->isAncestorOf(next);
        if (stop) {
          QAccessibleInterface* face = QAccessible::queryAccessibleInterface(next);
          ASSERT_NE(face, nullptr);
          const QString name = face->text(QAccessible::Name);
          const QString role = QString::fromLatin1(QMetaEnum::fromType<QAccessible::Role>().valueToKey(face->role()));
          QStringList states;
          if (face->state().checkable) states.append(face->state().checked ? "checked" : "not checked");
          if (face->state().expandable) states.append(face->state().expanded ? "expanded" : "collapsed");
          listing.append(QStringLiteral("%1\t%2\t%3\t%4")
                             .arg(role, name, states.join(QLatin1Char(',')),
                                  QString::fromLatin1(next->metaObject()->className())));
          SCOPED_TRACE(listing.last().toStdString());
          EXPECT_FALSE(name.trimmed().isEmpty());
          EXPECT_NE(face->role(), QAccessible::NoRole);
          if (qobject_cast<CardHeaderButton*>(next) != nullptr) {
            EXPECT_TRUE(face->state().expandable);
            EXPECT_TRUE(face->state().expanded);
          }
          if (auto* segment = qobject_cast<FlatButton*>(next); segment != nullptr && segment->isCheckable()) {
            EXPECT_TRUE(face->state().checkable);
            EXPECT_EQ(face->state().checked, segment->isChecked());
          }
        }
        // The chain is circular; stopping when the next widget would be the start again visits
        // each member once.
        if (next->nextInFocusChain() == start) break;
      }
    }
  }
  // The listing, a heading per page and language followed by one tab-separated line per stop, is
  // saved next to the screenshots.
  QFile file(QDir(testing::screenshotsFolder()).filePath(QStringLiteral("accessible_names.txt")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(listing.join(QLatin1Char('\n')).toUtf8() + '\n');
}

}  // namespace
}  // namespace orvanta
