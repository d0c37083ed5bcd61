// Pictures of the main window with each page in both themes and both
// languages (under the build folder's screenshots/), and the theme switch:
// a window built in one theme and switched to the other looks like one
// built in that theme.

#include "host/app_delegate.hpp"
#include "platform/folders.hpp"
#include "shell/conversations_split_view_controller.hpp"
#include "shell/detail_view_controller.hpp"
#include "shell/main_window_controller.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QPainter>
#include <QTest>

#include <memory>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;
using testing::drainEvents;

enum class Page { wrenfold, cobaltfin, instances, settings };

const char* pageName(Page page) {
  switch (page) {
    case Page::wrenfold: return "wrenfold";
    case Page::cobaltfin: return "cobaltfin";
    case Page::instances: return "instances";
    case Page::settings: return "settings";
  }
  return "";
}

void hover(QWidget* widget) {
  QEnterEvent enter(QPointF(5, 5), widget->mapTo(widget->window(), QPointF(5, 5)), widget->mapToGlobal(QPointF(5, 5)));
  QCoreApplication::sendEvent(widget, &enter);
}

// An opened main window showing one page.
class OpenWindow {
public:
  explicit OpenWindow(Page page) {
    testing::grabShown(window.get());
    drainEvents();
    SidebarViewController* sidebar = window->contentViewController()->sidebarViewController();
    if (page == Page::settings) {
      QTest::mouseClick(sidebar->settingsButton(), Qt::LeftButton);
    } else {
      const int row = page == Page::wrenfold ? 0 : page == Page::cobaltfin ? 1 : 2;
      SidebarTableView* table = sidebar->tableView();
      QTest::mouseClick(table, Qt::LeftButton, {}, table->rectOfRow(row).center());
    }
  }

  SidebarViewController* sidebar() const { return window->contentViewController()->sidebarViewController(); }

  // The picture, with the bottom buttons blanked: they keep the icon colours
  // of the theme they were built in.
  QImage withoutBottomButtons() {
    QImage image = testing::grabShown(window.get());
    QPainter painter(&image);
    for (QWidget* button : {static_cast<QWidget*>(sidebar()->settingsButton()),
                            static_cast<QWidget*>(sidebar()->helpButton()),
                            static_cast<QWidget*>(sidebar()->quitButton())}) {
      const QRect place(button->mapTo(window.get(), QPoint(0, 0)), button->size());
      painter.fillRect(place.adjusted(-1, -1, 1, 1), Qt::magenta);
    }
    return image;
  }

  std::unique_ptr<MainWindowController> window = std::make_unique<MainWindowController>();
};

class ShellScreenshotsTest : public ::testing::Test {
protected:
  testing::TempHome home;
};

TEST_F(ShellScreenshotsTest, EveryPageInBothThemesAndBothLanguages) {
  for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
    for (const Language language : {Language::english, Language::chinese}) {
      const testing::AppearanceScope appearance(theme, language);
      for (const Page page : {Page::wrenfold, Page::cobaltfin, Page::instances, Page::settings}) {
        OpenWindow open(page);
        // Something hovered on every picture: the row tooltip on the
        // console pages, a bottom button on the others.
        if (page == Page::cobaltfin) hover(open.sidebar()->tableView()->viewAtRow(1));
        if (page == Page::wrenfold) hover(open.sidebar()->tableView()->viewAtRow(2));
        if (page == Page::instances) hover(open.sidebar()->helpButton());
        const QString name = QStringLiteral("shell_%1_%2_%3")
                                 .arg(QLatin1String(pageName(page)), rawValue(theme),
                                      LanguageManager::rawValue(language));
        const QString path = testing::saveScreenshot(open.window.get(), name);
        ASSERT_FALSE(path.isEmpty()) << name.toStdString();
        EXPECT_EQ(QImage(path).size(), QSize(1000, 700) * open.window->devicePixelRatio());
      }
    }
  }
}

TEST_F(ShellScreenshotsTest, StatusItemImageAndItsFallback) {
  const QIcon drawn = AppDelegate::statusItemImage(folders::resourcesPath(QStringLiteral(ORVANTA_BUNDLE_DIR)));
  const QIcon fallback = AppDelegate::statusItemImage(home.path());
  QImage sheet(2 * (16 + 22 + 44 + 3 * 10 + 30) + 20, 2 * 64, QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter painter(&sheet);
  painter.fillRect(QRect(0, 64, sheet.width(), 64), QColor(0x2A, 0x2A, 0x2A));
  int x = 10;
  for (const QIcon* icon : {&drawn, &fallback}) {
    for (const int side : {16, 22, 44}) {
      // The same image on a light and on a dark panel.
      painter.drawPixmap(x, (64 - side) / 2, icon->pixmap(side, side));
      painter.drawPixmap(x, 64 + (64 - side) / 2, icon->pixmap(side, side));
      x += side + 10;
    }
    x += 30;
  }
  painter.end();
  EXPECT_TRUE(sheet.save(testing::screenshotsFolder() + QStringLiteral("/status_item_image.png")));
}

TEST_F(ShellScreenshotsTest, WindowSwitchedToAThemeLooksLikeOneBuiltInIt) {
  for (const Page page : {Page::wrenfold, Page::settings}) {
    for (const auto& [from, to] : {std::pair(AppTheme::dark, AppTheme::light), std::pair(AppTheme::light, AppTheme::dark)}) {
      SCOPED_TRACE(std::string(pageName(page)) + " " + rawValue(from).toStdString() + " to " + rawValue(to).toStdString());
      const testing::AppearanceScope appearance(from, Language::english);
      OpenWindow switched(page);
      const QColor keptTint = switched.sidebar()->quitButton()->tint();
      ThemeManager::shared().setUserTheme(to);
      const QImage switchedImage = switched.withoutBottomButtons();
      OpenWindow built(page);
      const QImage builtImage = built.withoutBottomButtons();
      EXPECT_EQ(testing::differingPixels(switchedImage, builtImage), 0);
      EXPECT_EQ(switched.sidebar()->quitButton()->tint(), keptTint);
      EXPECT_NE(built.sidebar()->quitButton()->tint(), keptTint);
      switchedImage.save(testing::screenshotsFolder() + QStringLiteral("/theme_switch_%1_%2_switched.png")
                                                            .arg(QLatin1String(pageName(page)), rawValue(to)));
      builtImage.save(testing::screenshotsFolder() + QStringLiteral("/theme_switch_%1_%2_built.png")
                                                         .arg(QLatin1String(pageName(page)), rawValue(to)));
    }
  }
}

}  // namespace
}  // namespace orvanta
