// The main window on a scaled screen (this program scales the test main's
// 1600 × 1000 screen by 1.5, to about 1067 × 667 logical pixels): it opens
// inside the screen's available area, frame included, with all of its
// content, down to the sidebar's Quit button, on the screen.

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

#include <memory>

namespace orvanta {
namespace {

// Named before main() makes the application, which reads it once
// (testing/own_screens.hpp).
const bool scaledByOneAndAHalf = testing::useOwnDisplayVariable("QT_SCALE_FACTOR", "1.5");

class ScaledScreenTest : public ::testing::Test {
protected:
  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::light, LanguageManager::Language::english};
};

TEST_F(ScaledScreenTest, WindowOpensInsideTheAvailableAreaWithItsQuitButtonOnScreen) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_TRUE(scaledByOneAndAHalf);
  ASSERT_DOUBLE_EQ(screen->devicePixelRatio(), 1.5);
  const QRect available = screen->availableGeometry();
  ASSERT_LT(available.height(), MainWindowController::contentSize.height()) << "a screen with too little room";

  const auto window = std::make_unique<MainWindowController>();
  testing::grabShown(window.get());
  testing::drainEvents();
  EXPECT_TRUE(available.contains(window->frameGeometry()))
      << "frame " << window->frameGeometry().width() << "x" << window->frameGeometry().height() << " at "
      << window->frameGeometry().x() << "," << window->frameGeometry().y();
  EXPECT_GE(window->width(), MainWindowController::minimumContentSize.width());
  EXPECT_GE(window->height(), MainWindowController::minimumContentSize.height());
  EXPECT_EQ(window->width(), MainWindowController::contentSize.width()) << "the width had room";

  const QWidget* quit = window->contentViewController()->sidebarViewController()->quitButton();
  const QRect quitOnScreen(quit->mapToGlobal(QPoint(0, 0)), quit->size());
  EXPECT_TRUE(available.contains(quitOnScreen));
  testing::saveScreenshot(window.get(), QStringLiteral("shell_scaled_1_5"));
}

}  // namespace
}  // namespace orvanta
