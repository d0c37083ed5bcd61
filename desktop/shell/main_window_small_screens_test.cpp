// The main window on screens with little room: where its frame goes for a
// given area and frame (a table of desktops), and the real window on two
// small screens of its own: 1024 × 600, and 1024 × 560, the room a 600-high
// screen leaves beside a 40-pixel panel. Its frame, title bar included, lies
// inside the area, the sidebar's Quit button is on screen and the pages
// scroll where the window is smaller than they are.

#include "panels/collapsible_card_container.hpp"
#include "panels/settings_view_controller.hpp"
#include "shell/conversations_split_view_controller.hpp"
#include "shell/main_window_controller.hpp"
#include "shell/sidebar_view_controller.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/own_screens.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <memory>

namespace orvanta {
namespace {

// This program's own screens, whatever platform its caller asked for; named
// before main() makes the application (testing/own_screens.hpp).
const bool ownScreens = testing::useOwnScreens(
    R"({"screens": [)"
    R"({"name": "small", "x": 0, "y": 0, "width": 1024, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96},)"
    R"({"name": "beside-panel", "x": 1024, "y": 0, "width": 1024, "height": 560, "logicalDpi": 96, "logicalBaseDpi": 96})"
    R"(]})");

QString describe(const QRect& rect) {
  return QStringLiteral("%1x%2 at %3,%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

// A title bar and borders as openbox draws them, and as a desktop scaled by
// 1.5 has them in logical pixels.
constexpr QMargins openboxFrame{1, 23, 1, 1};
constexpr QMargins scaledFrame{1, 16, 1, 1};

TEST(WindowPlacementTest, TheFrameLiesInsideTheAreaAndTheContentKeepsItsMinimumWhereItFits) {
  const struct {
    const char* desktop;
    QRect available;
    QMargins frame;
    std::optional<QRect> current;
    QSize size;
    QSize minimum;
  } cases[] = {
      {"large screen", {0, 0, 1600, 1000}, openboxFrame, std::nullopt, {1000, 700}, {860, 560}},
      {"1024x600", {0, 0, 1024, 600}, openboxFrame, std::nullopt, {1000, 576}, {860, 560}},
      {"panel below: 1024x560 left", {0, 0, 1024, 560}, openboxFrame, std::nullopt, {1000, 536}, {860, 536}},
      {"panel above: 1024x560 left", {0, 40, 1024, 560}, openboxFrame, std::nullopt, {1000, 536}, {860, 536}},
      {"scale 1.5 on 1600x1000", {0, 0, 1067, 667}, scaledFrame, std::nullopt, {1000, 650}, {860, 560}},
      {"narrower than the minimum", {0, 0, 800, 500}, openboxFrame, std::nullopt, {798, 476}, {798, 476}},
      {"placed before the frame was known", {0, 0, 1024, 600}, openboxFrame, QRect(12, 12, 1000, 588), {1000, 576}, {860, 560}},
      {"dragged half off the screen", {0, 0, 1600, 1000}, openboxFrame, QRect(1200, -50, 1000, 700), {1000, 700}, {860, 560}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desktop);
    const MainWindowController::Placement placement =
        MainWindowController::placementInside(c.available, c.frame, MainWindowController::contentSize, c.current);
    const QRect outer = placement.content.marginsAdded(c.frame);
    EXPECT_TRUE(c.available.contains(outer)) << describe(outer).toStdString();
    EXPECT_EQ(placement.content.size(), c.size);
    EXPECT_EQ(placement.minimum, c.minimum);
    EXPECT_GE(outer.top(), c.available.top()) << "the title bar is on screen";
  }
  const MainWindowController::Placement centred =
      MainWindowController::placementInside({0, 0, 1600, 1000}, openboxFrame, MainWindowController::contentSize);
  EXPECT_EQ(centred.content.center(), QPoint(799, 499)) << "the content centred where there is room";
  const QRect kept(100, 80, 900, 600);
  EXPECT_EQ(MainWindowController::placementInside({0, 0, 1600, 1000}, openboxFrame, {}, kept).content, kept)
      << "a window that fits stays where it is";
}

class SmallScreenTest : public ::testing::TestWithParam<const char*> {
protected:
  QScreen* screen() const {
    for (QScreen* candidate : QGuiApplication::screens()) {
      if (candidate->name() == QLatin1String(GetParam())) return candidate;
    }
    return nullptr;
  }

  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::dark, LanguageManager::Language::english};
};

TEST_P(SmallScreenTest, TheWindowFitsItsFrameInsideTheAreaAndItsPagesScroll) {
  ASSERT_TRUE(ownScreens);
  QScreen* target = screen();
  ASSERT_NE(target, nullptr);
  const QRect available = target->availableGeometry();

  const auto window = std::make_unique<MainWindowController>();
  window->winId();
  window->windowHandle()->setScreen(target);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  testing::drainEvents();
  const QRect frame = window->frameGeometry();
  EXPECT_TRUE(available.contains(frame)) << describe(frame).toStdString() << " in " << describe(available).toStdString();
  EXPECT_GT(frame.height(), window->height()) << "a frame was measured";

  const QWidget* quit = window->contentViewController()->sidebarViewController()->quitButton();
  EXPECT_TRUE(available.contains(QRect(quit->mapToGlobal(QPoint(0, 0)), quit->size())));

  // The settings page with every card open is taller than the window: its
  // scroll area reaches the bottom of it.
  QTest::mouseClick(window->contentViewController()->sidebarViewController()->settingsButton(), Qt::LeftButton);
  testing::drainEvents();
  SettingsViewController* settings = window->contentViewController()->settingsViewController();
  for (CollapsibleCardContainer* card : settings->findChildren<CollapsibleCardContainer*>()) card->setExpanded(true);
  testing::drainEvents();
  QScrollArea* scroll = settings->scrollView();
  EXPECT_TRUE(available.contains(QRect(scroll->mapToGlobal(QPoint(0, 0)), scroll->size())));
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
  testing::saveScreenshot(window.get(), QStringLiteral("shell_small_screen_") + QLatin1String(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Screens, SmallScreenTest, ::testing::Values("small", "beside-panel"));

}  // namespace
}  // namespace orvanta
