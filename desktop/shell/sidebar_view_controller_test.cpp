// The sidebar on its own inside a window: rows, hover cells and their title
// tooltip, the bottom buttons, selection, and theme and language changes.

#include "shell/sidebar_view_controller.hpp"

#include "testing/accessibility_events.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"
#include "ui/color_hex.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/shadow_underlay.hpp"
#include "ui/theme_manager.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <vector>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;

// What the sidebar told its delegate, in order.
class RecordingDelegate : public SidebarViewControllerDelegate {
public:
  // Records each row choice as its type's raw value, so order and repeats can be compared as a
  // string list.
  void sidebarViewController(SidebarViewController&, const Conversation& conversation) override {
    told.append(rawValue(conversation.type));
  }
  // A settings click is recorded as the word settings.
  void sidebarViewControllerDidSelectSettings(SidebarViewController&) override {
    told.append(QStringLiteral("settings"));
  }
  QStringList told;
};

// Receives the addresses the program asks the desktop to open.
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  // Filled by open, which QDesktopServices calls as the handler registered for a scheme.
  QList<QUrl> opened;

public slots:
  void open(const QUrl& url) { opened.append(url); }
};

// Rebuilds the selected fill the way sidebarStateFill does, reading the theme from ThemeManager,
// so the expected value follows the theme in force.
QColor fillAt(qreal darkAlpha) {
  QColor fill = DSV2::softAccentFill();
  fill.setAlphaF(ThemeManager::shared().isDark() ? darkAlpha : 1.0);
  return fill;
}

void hover(QWidget* widget, bool entering) {
  if (entering) {
    // Sends the enter event straight to the widget at its local point (5, 5), given in widget,
    // window and screen coordinates; the real pointer does not move.
    QEnterEvent enter(QPointF(5, 5), widget->mapTo(widget->window(), QPointF(5, 5)), widget->mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(widget, &enter);
  } else {
    // A plain Leave event is enough to reach leaveEvent, which clears the hover.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
  }
}

class SidebarTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A 600-square window with the rail fixed at 72 pixels on the left and a stretch taking the
    // rest; the geometry numbers below follow from that 72-pixel width.
    window = std::make_unique<QWidget>();
    window->resize(600, 600);
    auto* layout = new QHBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    sidebar = new SidebarViewController;
    sidebar->setFixedWidth(SidebarViewController::railWidth);
    // The delegate is a member declared before window, so it is destroyed after the window and the
    // sidebar inside it.
    sidebar->setDelegate(&delegate);
    layout->addWidget(sidebar);
    layout->addStretch();
    testing::grabShown(window.get());
  }

  // Row views come straight from the table; rows 0 to 2 exist after SetUp.
  ConversationCellView* cell(int row) const { return sidebar->tableView()->viewAtRow(row); }
  void clickRow(int row) {
    // Clicks at the centre of the row's rectangle, in table coordinates.
    QTest::mouseClick(sidebar->tableView(), Qt::LeftButton, {}, sidebar->tableView()->rectOfRow(row).center());
  }

  // Both scopes are constructed before SetUp runs, and they are destroyed after window, which is
  // declared later.
  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::dark, Language::english};
  RecordingDelegate delegate;
  std::unique_ptr<QWidget> window;
  SidebarViewController* sidebar = nullptr;
};

TEST_F(SidebarTest, ThreeRowsWithTheirIconsTitlesAndPlaces) {
  const QList<Conversation>& rows = sidebar->conversations();
  ASSERT_EQ(rows.size(), 3);
  const std::tuple<ConversationType, const char*, const char*, const char*> expected[] = {
      {ConversationType::wrenfold, "Wrenfold", "WebSocket Extension", "network"},
      {ConversationType::cobaltfin, "Cobaltfin", "AI Platform Hub", "cpu"},
      {ConversationType::instances, "Connected Instances", "Multi-Profile", "antenna.radiowaves.left.and.right"},
  };
  for (int row = 0; row < 3; ++row) {
    const auto& [type, title, subtitle, symbol] = expected[row];
    EXPECT_EQ(rows[row].type, type);
    EXPECT_EQ(rows[row].title, QLatin1String(title));
    EXPECT_EQ(rows[row].subtitle, QLatin1String(subtitle));
    EXPECT_EQ(rows[row].timestamp, "Now");
    EXPECT_FALSE(rows[row].id.isNull());
    ASSERT_TRUE(cell(row)->iconView()->image());
    EXPECT_EQ(cell(row)->iconView()->image()->name(), QLatin1String(symbol));
    EXPECT_EQ(cell(row)->iconView()->image()->pointSize(), 20);
    // With a 47-wide table (72 - 1 - 12 - 12), each cell is 47 wide and 58 high, stacked by row.
    EXPECT_EQ(cell(row)->geometry(), QRect(0, row * 58, 47, 58));
    EXPECT_EQ(cell(row)->selectionBackgroundView()->geometry(), QRect(0, 5, 47, 48));
    EXPECT_EQ(cell(row)->selectionBackgroundView()->layerStyle().cornerRadius, 14);
    EXPECT_EQ(cell(row)->iconView()->geometry(), QRect(11, 17, 24, 24));
  }
  // The table's height ends 12 above the settings button.
  EXPECT_EQ(sidebar->tableView()->geometry(), QRect(12, 16, 47, sidebar->settingsButton()->y() - 12 - 16));
  EXPECT_EQ(sidebar->rightDivider()->geometry(), QRect(71, 0, 1, sidebar->height()));
  const int bottom = sidebar->height();
  EXPECT_EQ(sidebar->quitButton()->geometry(), QRect(10, bottom - 12 - 36, 52, 36));
  EXPECT_EQ(sidebar->helpButton()->geometry(), QRect(10, bottom - 12 - 36 - 10 - 36, 52, 36));
  // Settings sits three button heights and two gaps above the 12-pixel bottom inset.
  EXPECT_EQ(sidebar->settingsButton()->geometry(), QRect(10, bottom - 12 - 3 * 36 - 2 * 10, 52, 36));
  EXPECT_EQ(sidebar->settingsButton()->toolTip(), "Settings");
  EXPECT_EQ(sidebar->settingsButton()->accessibleName(), "Settings");
  EXPECT_EQ(sidebar->helpButton()->image()->name(), "questionmark.circle");
  EXPECT_EQ(sidebar->quitButton()->image()->name(), "power");
  EXPECT_EQ(sidebar->quitButton()->image()->pointSize(), 18);
}

TEST_F(SidebarTest, HoveringARowShowsItsTitleBesideTheRowAndLeavingHidesIt) {
  hover(cell(1), true);
  Panel* tooltip = sidebar->hoverTooltipContainer();
  ASSERT_TRUE(tooltip->isVisible());
  EXPECT_EQ(tooltip->parentWidget(), window.get()) << "above every page";
  EXPECT_EQ(sidebar->hoverTooltipLabel()->text(), "Cobaltfin");
  // The tooltip is in window coordinates, 74 pixels right of the rail's left edge.
  EXPECT_EQ(tooltip->x(), sidebar->mapTo(window.get(), QPoint(74, 0)).x());
  const QRect row = sidebar->tableView()->rectOfRow(1);
  const QPoint rowCentre = sidebar->tableView()->mapTo(window.get(), row.center());
  // Within 1 pixel, because the box top is rounded to a whole pixel.
  EXPECT_NEAR(tooltip->geometry().center().y(), rowCentre.y(), 1);
  // Six pixels of padding on each side add 12 to each dimension.
  EXPECT_EQ(tooltip->size(), sidebar->hoverTooltipLabel()->size() + QSize(12, 12));
  EXPECT_EQ(sidebar->hoverTooltipLabel()->pos(), QPoint(6, 6));
  EXPECT_TRUE(cell(1)->isHovered());
  // Values expected under the fixture's dark theme.
  EXPECT_EQ(cell(1)->selectionBackgroundView()->layerStyle().background,
            colorFromHex(u"#323232", 0.3));
  EXPECT_EQ(cell(1)->iconView()->tint(), colorFromHex(u"#FF8A6B"));

  hover(cell(1), false);
  EXPECT_FALSE(tooltip->isVisible());
  // Leaving returns the fill to transparent and the tint to the resting colour.
  EXPECT_EQ(cell(1)->selectionBackgroundView()->layerStyle().background, QColor(Qt::transparent));
  EXPECT_EQ(cell(1)->iconView()->tint(), colorFromHex(u"#C9C5C4"));
}

TEST_F(SidebarTest, NoPartOfTheTooltipIsDrawnBeforeAnyHover) {
  for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
    SCOPED_TRACE(rawValue(theme).toStdString());
    // Each theme gets its own fresh window inside this scope, separate from the fixture's.
    const testing::AppearanceScope scope(theme, Language::english);
    // A window shown as the program shows it: no grab() first, which would
    // hand the hidden tooltip its pending move and resize.
    QWidget shown;
    shown.resize(600, 600);
    auto* layout = new QHBoxLayout(&shown);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* rail = new SidebarViewController;
    rail->setFixedWidth(SidebarViewController::railWidth);
    layout->addWidget(rail);
    layout->addStretch();
    shown.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown));
    testing::drainEvents();
    Panel* tooltip = rail->hoverTooltipContainer();
    EXPECT_FALSE(tooltip->isVisible());
    ASSERT_NE(ShadowUnderlay::of(tooltip), nullptr);
    EXPECT_FALSE(ShadowUnderlay::of(tooltip)->isVisible()) << "its shadow is hidden with it";
    // Above the first row the rail shows its own fill only.
    const QImage screen = shown.screen()->grabWindow(shown.winId()).toImage();
    // Compares against the rail's own background colour as RGB, ignoring alpha.
    const QRgb fill = rail->layerStyle().background.rgb();
    int smeared = 0;
    // Rows 0 to 13 lie above the table, which starts at 16; x stops before the divider in the last
    // column.
    for (int y = 0; y < 14; ++y) {
      for (int x = 0; x < SidebarViewController::railWidth - 1; ++x) smeared += screen.pixel(x, y) != fill ? 1 : 0;
    }
    // Any differing pixel means something, such as a tooltip or its shadow, was drawn there.
    EXPECT_EQ(smeared, 0);
  }
}

TEST_F(SidebarTest, HidingTheWindowClearsHoverAndTheTooltip) {
  hover(cell(1), true);
  // Hovering the help button as well checks that clearHover reaches the buttons.
  hover(sidebar->helpButton(), true);
  ASSERT_TRUE(sidebar->hoverTooltipContainer()->isVisible());
  // Hiding the window sends the sidebar a hide event, which runs clearHover.
  window->hide();
  window->show();
  testing::drainEvents();
  EXPECT_FALSE(sidebar->hoverTooltipContainer()->isVisible());
  EXPECT_FALSE(cell(1)->isHovered());
  EXPECT_EQ(cell(1)->selectionBackgroundView()->layerStyle().background, QColor(Qt::transparent));
  EXPECT_EQ(cell(1)->iconView()->tint(), colorFromHex(u"#C9C5C4"));
  EXPECT_FALSE(sidebar->helpButton()->isHovered());
  EXPECT_EQ(sidebar->helpButton()->layerStyle().background, QColor(Qt::transparent));
  EXPECT_EQ(sidebar->helpButton()->tint(), colorFromHex(u"#C9C5C4"));
}

TEST_F(SidebarTest, RowClicksSelectOnceAndSettingsClearsTheRows) {
  clickRow(0);
  EXPECT_EQ(delegate.told, QStringList({"wrenfold"}));
  // fillAt(0.18) is the selected fill in the dark theme.
  EXPECT_EQ(cell(0)->selectionBackgroundView()->layerStyle().background, fillAt(0.18));
  clickRow(0);
  // selectRow ignores a click on the row already selected, so nothing is emitted.
  EXPECT_EQ(delegate.told, QStringList({"wrenfold"})) << "the selection did not change";

  QTest::mouseClick(sidebar->settingsButton(), Qt::LeftButton);
  EXPECT_EQ(delegate.told, QStringList({"wrenfold", "settings"}));
  // Settings cleared the rows, but the delegate only heard settings, since a cleared selection is
  // not reported.
  EXPECT_EQ(sidebar->tableView()->selectedRow(), -1);
  EXPECT_EQ(cell(0)->selectionBackgroundView()->layerStyle().background, QColor(Qt::transparent));
  EXPECT_TRUE(sidebar->settingsButton()->isSelectedNode());
  EXPECT_EQ(sidebar->settingsButton()->layerStyle().background, fillAt(0.18));
  EXPECT_EQ(sidebar->settingsButton()->tint(), colorFromHex(u"#FF8A6B"));

  clickRow(2);
  EXPECT_EQ(delegate.told, QStringList({"wrenfold", "settings", "instances"}));
  // Choosing a row again removes the settings mark and its fill.
  EXPECT_FALSE(sidebar->settingsButton()->isSelectedNode());
  EXPECT_EQ(sidebar->settingsButton()->layerStyle().background, QColor(Qt::transparent));
  EXPECT_EQ(sidebar->settingsButton()->tint(), colorFromHex(u"#C9C5C4"));
}

TEST_F(SidebarTest, ClickBelowTheRowsClearsTheSelectionWithoutTellingTheDelegate) {
  clickRow(1);
  // y = 3 * 58 + 20 = 194 falls in row 3, which does not exist, so rowAtPoint gives -1 and the
  // selection is cleared.
  QTest::mouseClick(sidebar->tableView(), Qt::LeftButton, {}, QPoint(20, 3 * 58 + 20));
  EXPECT_EQ(sidebar->tableView()->selectedRow(), -1);
  // Still only the first click's report: a cleared selection is never passed on.
  EXPECT_EQ(delegate.told, QStringList({"cobaltfin"}));
  EXPECT_EQ(cell(1)->selectionBackgroundView()->layerStyle().background, QColor(Qt::transparent));
}

TEST_F(SidebarTest, AssistiveTechnologyReadsTheRowsAsNamedItemsAndIsToldOfEveryMove) {
  using testing::ListItemReading;
  testing::AccessibilityEvents events;
  // Stops here if the event recorder could not start.
  ASSERT_TRUE(events.recording());
  SidebarTableView* table = sidebar->tableView();
  EXPECT_EQ(testing::describedAs(table)->role(), QAccessible::List);
  clickRow(1);
  // A click selects without taking the keyboard; the row is focused only
  // while the table has the focus.
  const QList<ListItemReading> clicked = {{QAccessible::ListItem, "Wrenfold", false, false},
                                          {QAccessible::ListItem, "Cobaltfin", true, table->hasFocus()},
                                          {QAccessible::ListItem, "Connected Instances", false, false}};
  EXPECT_EQ(testing::readList(table), clicked);
  EXPECT_TRUE(events.contains(QAccessible::Selection, cell(1)));

  // Gives the table the keyboard focus as Tab would, so the row the key moves to is also the
  // focused one.
  ASSERT_TRUE(testing::focusFromKeyboard(table));
  events.clear();
  // Down moves the selection from row 1 to row 2.
  QTest::keyClick(table, Qt::Key_Down);
  const QList<ListItemReading> moved = {{QAccessible::ListItem, "Wrenfold", false, false},
                                        {QAccessible::ListItem, "Cobaltfin", false, false},
                                        {QAccessible::ListItem, "Connected Instances", true, true}};
  EXPECT_EQ(testing::readList(table), moved);
  EXPECT_TRUE(events.contains(QAccessible::Focus, cell(2)));
  EXPECT_TRUE(events.contains(QAccessible::Selection, cell(2)));
  EXPECT_TRUE(events.contains(QAccessible::SelectionRemove, cell(1)));

  // Settings clears the rows' selection: no row reads as selected.
  QTest::mouseClick(sidebar->settingsButton(), Qt::LeftButton);
  // deselectAll announces the removal of row 2's selection.
  EXPECT_TRUE(events.contains(QAccessible::SelectionRemove, cell(2)));
  for (const ListItemReading& row : testing::readList(table)) EXPECT_FALSE(row.selected) << row.name.toStdString();
}

TEST_F(SidebarTest, BottomButtonsShowHoveringInTheirOwnColours) {
  SidebarBottomButton* quit = sidebar->quitButton();
  // At rest the quit tint is the error colour at 0.8 alpha; hovering brings it to full.
  EXPECT_EQ(quit->tint(), colorFromHex(u"#FFB4AB", 0.8));
  hover(quit, true);
  EXPECT_TRUE(quit->isHovered());
  EXPECT_EQ(quit->tint(), colorFromHex(u"#FFB4AB"));
  // The hover fill is the 0.3 hover shade, on the 10-pixel corners set at configuration.
  EXPECT_EQ(quit->layerStyle().background, colorFromHex(u"#323232", 0.3));
  EXPECT_EQ(quit->layerStyle().cornerRadius, 10);
  hover(quit, false);
  EXPECT_EQ(quit->tint(), colorFromHex(u"#FFB4AB", 0.8));
  EXPECT_EQ(quit->layerStyle().background, QColor(Qt::transparent));
}

TEST_F(SidebarTest, ChineseTooltipsAndTitlesKeepTheSelectionAndHideTheTooltip) {
  clickRow(1);
  hover(cell(2), true);
  ASSERT_TRUE(sidebar->hoverTooltipContainer()->isVisible());
  // Saved to show that the language change rebuilds the rows with new ids.
  const QUuid before = sidebar->conversations()[0].id;
  // Changing the language runs handleLanguageChange, which hides the tooltip and rebuilds the rows
  // and tooltips.
  LanguageManager::shared().setCurrentLanguage(Language::chinese);
  EXPECT_FALSE(sidebar->hoverTooltipContainer()->isVisible());
  EXPECT_EQ(sidebar->settingsButton()->toolTip(), "设置");
  EXPECT_EQ(sidebar->helpButton()->toolTip(), "帮助");
  EXPECT_EQ(sidebar->quitButton()->toolTip(), "退出");
  EXPECT_EQ(sidebar->conversations()[2].title, "已连接实例");
  EXPECT_EQ(sidebar->conversations()[0].timestamp, "现在");
  EXPECT_NE(sidebar->conversations()[0].id, before) << "rows are rebuilt";
  // Row 1 stays selected because reloadData keeps a selection that is still in range.
  EXPECT_EQ(sidebar->tableView()->selectedRow(), 1);
  EXPECT_EQ(delegate.told, QStringList({"cobaltfin"})) << "the delegate is not told";
  // A fresh hover shows the title in the new language.
  hover(cell(2), true);
  EXPECT_EQ(sidebar->hoverTooltipLabel()->text(), "已连接实例");
}

TEST_F(SidebarTest, ThemeChangeRecoloursRowsButKeepsTheButtonsIconColours) {
  clickRow(0);
  // Both tints are taken in the dark theme, before the switch.
  const QColor settingsTint = sidebar->settingsButton()->tint();
  const QColor quitTint = sidebar->quitButton()->tint();
  // Switching to light runs handleThemeChange.
  ThemeManager::shared().setUserTheme(AppTheme::light);
  EXPECT_EQ(cell(0)->iconView()->tint(), colorFromHex(u"#F5451E"));
  EXPECT_EQ(cell(0)->selectionBackgroundView()->layerStyle().background, colorFromHex(u"#FFF1EC"));
  EXPECT_EQ(cell(1)->iconView()->tint(), colorFromHex(u"#5F5F5F"));
  EXPECT_EQ(sidebar->layerStyle().background, colorFromHex(u"#FFFFFF"));
  EXPECT_EQ(sidebar->rightDivider()->layerStyle().background, colorFromHex(u"#EEEDE8"));
  EXPECT_EQ(sidebar->hoverTooltipContainer()->layerStyle().borderColor, colorFromHex(u"#E5E5E0"));
  EXPECT_EQ(sidebar->settingsButton()->tint(), settingsTint) << "the colours chosen at loading stay";
  EXPECT_EQ(sidebar->quitButton()->tint(), quitTint);
  hover(sidebar->settingsButton(), true);
  // The hover fill comes from sidebarStateFill and so follows the light theme.
  EXPECT_EQ(sidebar->settingsButton()->layerStyle().background, colorFromHex(u"#FFF1EC", 0.3))
      << "the fills follow the theme";
  EXPECT_EQ(sidebar->settingsButton()->tint(), colorFromHex(u"#FF8A6B")) << "the dark hover colour stays";
}

TEST_F(SidebarTest, HelpOpensTheHelpSiteInTheBrowser) {
  UrlCatcher catcher;
  // Routes https addresses to catcher.open instead of a browser; it is unset right after the click
  // so no later test uses it.
  QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
  QTest::mouseClick(sidebar->helpButton(), Qt::LeftButton);
  QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
  ASSERT_EQ(catcher.opened.size(), 1);
  EXPECT_EQ(catcher.opened[0].scheme(), "https");
  // Only the scheme and the path are checked, not the host.
  EXPECT_EQ(catcher.opened[0].path(), "/");
  // Help does not involve the delegate.
  EXPECT_TRUE(delegate.told.isEmpty());
}

TEST_F(SidebarTest, QuitEndsTheEventLoop) {
  bool clicked = false;
  // The click runs once exec has started the loop, so quit has a loop to end.
  QTimer::singleShot(0, [&] {
    QTest::mouseClick(sidebar->quitButton(), Qt::LeftButton);
    clicked = true;
  });
  QTimer limit;
  limit.setSingleShot(true);
  // If quit does nothing, this ends the loop with 1 after 20 seconds, failing the test instead of
  // hanging.
  QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  limit.start(20000);
  // quit ends the loop with code 0.
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(clicked);
}

}  // namespace
}  // namespace orvanta

#include "sidebar_view_controller_test.moc"
