// Pictures of the main window with each page in both themes and both
// languages (under the build folder's screenshots/), and the theme switch:
// a window built in one theme and switched to the other looks like one
// built in that theme.

#include "app/app_delegate.hpp"
#include "panels/collapsible_card_container.hpp"
#include "platform/folders.hpp"
#include "platform/global_queue.hpp"
#include "shell/conversations_split_view_controller.hpp"
#include "shell/detail_view_controller.hpp"
#include "shell/main_window_controller.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/instances_notice.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <memory>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;
using testing::drainEvents;

// The first three values follow the sidebar rows 0–2. Settings is reached through its button.
enum class Page { wrenfold, cobaltfin, instances, settings };

const char* pageName(Page page) {
  switch (page) {
    case Page::wrenfold: return "wrenfold";
    case Page::cobaltfin: return "cobaltfin";
    case Page::instances: return "instances";
    case Page::settings: return "settings";
  }
  // This line is reached only with a value outside the four enumerators.
  return "";
}

void hover(QWidget* widget) {
  // A synthetic enter event is sent at local point (5,5), with the window and global positions
  // mapped from that same point. sendEvent delivers it synchronously, so the hover state is set
  // without moving the real cursor.
  QEnterEvent enter(QPointF(5, 5), widget->mapTo(widget->window(), QPointF(5, 5)), widget->mapToGlobal(QPointF(5, 5)));
  QCoreApplication::sendEvent(widget, &enter);
}

// An opened main window showing one page.
class OpenWindow {
public:
  // Each OpenWindow builds its own window, shows it, and only then clicks. Two instances never
  // share state.
  explicit OpenWindow(Page page) {
    testing::grabShown(window.get());
    drainEvents();
    SidebarViewController* sidebar = window->contentViewController()->sidebarViewController();
    if (page == Page::settings) {
      QTest::mouseClick(sidebar->settingsButton(), Qt::LeftButton);
    } else {
      // The row comes from the page: wrenfold is 0, cobaltfin is 1 and instances is 2.
      const int row = page == Page::wrenfold ? 0 : page == Page::cobaltfin ? 1 : 2;
      SidebarTableView* table = sidebar->tableView();
      QTest::mouseClick(table, Qt::LeftButton, {}, table->rectOfRow(row).center());
    }
    // The pages fetch the instance list on the global queue when they are
    // built and fill their pickers when the answer comes back on the main
    // queue; the window is pictured with its list in, however long the
    // fetch took.
    waitForGlobalQueue();
    drainEvents();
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
      // The fill is grown by one pixel on each side so button edges are covered too. Both images
      // in a comparison get the same magenta blocks, so the buttons drop out of it.
      painter.fillRect(place.adjusted(-1, -1, 1, 1), Qt::magenta);
    }
    return image;
  }

  std::unique_ptr<MainWindowController> window = std::make_unique<MainWindowController>();
};

// The fixture holds only the temporary home. Each test sets up its own appearance per combination.
class ShellScreenshotsTest : public ::testing::Test {
protected:
  testing::TempHome home;
};

TEST_F(ShellScreenshotsTest, EveryPageInBothThemesAndBothLanguages) {
  for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
    for (const Language language : {Language::english, Language::chinese}) {
      // The scope lives for one language pass, so each set of pictures is made under exactly one
      // theme and language.
      const testing::AppearanceScope appearance(theme, language);
      for (const Page page : {Page::wrenfold, Page::cobaltfin, Page::instances, Page::settings}) {
        // A fresh window is made for each picture, so no hover or page carries over from the one
        // before.
        OpenWindow open(page);
        // Something hovered on every picture: the row tooltip on the
        // console pages, a bottom button on the others.
        if (page == Page::cobaltfin) hover(open.sidebar()->tableView()->viewAtRow(1));
        if (page == Page::wrenfold) hover(open.sidebar()->tableView()->viewAtRow(2));
        if (page == Page::instances) hover(open.sidebar()->helpButton());
        const QString name = QStringLiteral("shell_%1_%2_%3")
                                 .arg(QLatin1String(pageName(page)), rawValue(theme),
                                      LanguageManager::rawValue(language));
        // An empty returned path means the picture was not saved.
        const QString path = testing::saveScreenshot(open.window.get(), name);
        ASSERT_FALSE(path.isEmpty()) << name.toStdString();
        // The picture is in device pixels, so a ratio of 2 gives 2000×1400.
        EXPECT_EQ(QImage(path).size(), QSize(1000, 700) * open.window->devicePixelRatio());
      }
    }
  }
}

// Why a shown label's text does not fit it, or an empty text when it does:
// each line (wrapped where the label wraps) must fit inside the label's
// contents, and the label inside every view around it up to the window. A
// label that shortens its text on purpose ("…" at the end, the whole text in
// its tooltip) fits.
QString cutText(const QLabel* label, const QWidget* window) {
  const QString text = label->text();
  // Rich text is skipped because its laid-out width is not the plain-text width measured here.
  if (text.isEmpty() || label->textFormat() == Qt::RichText) return {};
  if (text.endsWith(QChar(0x2026)) && !label->toolTip().isEmpty()) return {};
  // The room is the contents rectangle less the label's margin on all four sides.
  const QRect room = label->contentsRect().marginsRemoved(QMargins(label->margin(), label->margin(), label->margin(),
                                                                    label->margin()));
  const QFontMetrics metrics(label->font());
  int needed = 0;
  int height = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    // When wrapping, the bounding box is measured inside the label's width with a 100000-pixel
    // height, so only the wrapped height is limited. Without wrapping, each line is measured as
    // its advance width by one line height.
    const QRect drawn = label->wordWrap()
                            ? metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, line)
                            : QRect(0, 0, metrics.horizontalAdvance(line), metrics.height());
    needed = std::max(needed, drawn.width());
    height += drawn.height();
  }
  if (needed > room.width()) return QStringLiteral("needs %1 wide, has %2").arg(needed).arg(room.width());
  // The height may run past the room by one font descent. For example, with a room 20 high and a
  // descent of 4, text 24 high still fits.
  if (height > room.height() + metrics.descent()) {
    return QStringLiteral("needs %1 high, has %2").arg(height).arg(room.height());
  }
  // Going up through each ancestor, only horizontal cutting is checked. In the test, a label moved
  // to x 200 inside a 300-wide parent is reported as cut once it is wider than 100.
  for (const QWidget* around = label->parentWidget(); around != nullptr; around = around->parentWidget()) {
    const int left = label->mapTo(around, QPoint(0, 0)).x();
    if (left < 0 || left + label->width() > around->width()) {
      return QStringLiteral("cut by %1 (%2 to %3 of %4)")
          .arg(QString::fromLatin1(around->metaObject()->className()))
          .arg(left)
          .arg(left + label->width())
          .arg(around->width());
    }
    // The walk stops at the given window. If that window is not an ancestor, the walk goes on to
    // the top-level widget.
    if (around == window) break;
  }
  return {};
}

TEST_F(ShellScreenshotsTest, ALabelTooSmallForItsTextIsFoundCut) {
  QWidget window;
  window.resize(400, 200);
  auto* clip = new QWidget(&window);
  clip->setGeometry(0, 0, 300, 200);
  const QString text = QStringLiteral("REAL-TIME EXTENSION HEALTH");
  auto* label = new QLabel(text, clip);
  // adjustSize gives the label exactly the size its text asks for, which is the baseline for the
  // cases below.
  label->adjustSize();
  testing::grabShown(&window);
  EXPECT_EQ(cutText(label, &window).toStdString(), "") << "as large as it asks";
  label->move(200, 0);
  EXPECT_NE(cutText(label, &window).toStdString(), "") << "beyond its parent";
  // The label is made eight pixels narrower than its text needs.
  label->setGeometry(0, 0, label->width() - 8, label->height());
  EXPECT_NE(cutText(label, &window).toStdString(), "") << "narrower than its text";
  label->setWordWrap(true);
  // heightForWidth(120) gives the height that the wrapped lines need at 120 pixels wide.
  label->setGeometry(0, 0, 120, label->heightForWidth(120));
  EXPECT_EQ(cutText(label, &window).toStdString(), "") << "wrapped onto lines it has room for";
  label->setGeometry(0, 0, 120, label->fontMetrics().height());
  EXPECT_NE(cutText(label, &window).toStdString(), "") << "wrapped, but one line high";
  label->setWordWrap(false);
  label->setText(QStringLiteral("REAL-TIME\u2026"));
  label->setToolTip(text);
  // The label is only 20 pixels wide, but it ends with an ellipsis and carries the full text as
  // its tooltip, so it counts as fitting.
  label->setGeometry(0, 0, 20, label->height());
  EXPECT_EQ(cutText(label, &window).toStdString(), "") << "shortened on purpose";
}

TEST_F(ShellScreenshotsTest, EveryShownLabelFitsItsTextOnEveryPageAtTheDefaultAndTheMinimumSize) {
  for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
    for (const Language language : {Language::english, Language::chinese}) {
      const testing::AppearanceScope appearance(theme, language);
      for (const Page page : {Page::wrenfold, Page::cobaltfin, Page::instances, Page::settings}) {
        // A new window is opened for each size, so the minimum-size check does not inherit a
        // layout from the default size.
        for (const QSize size : {MainWindowController::contentSize, MainWindowController::minimumContentSize}) {
          OpenWindow open(page);
          drainEvents();
          // Cards to measure on the instances page.
          if (page == Page::instances) {
            testing::announceInstances({"a1b2c3d4-0001", "e5f6a7b8-0002", "c9d0e1f2-0003"}, QStringLiteral("Work"), 300);
          }
          if (page == Page::settings) {
            // Opening every card brings their labels into the measurement.
            for (auto* card : open.window->findChildren<CollapsibleCardContainer*>()) {
              if (!card->isExpanded()) card->toggleCollapse();
            }
          }
          open.window->resize(size);
          drainEvents();
          int measured = 0;
          for (const QLabel* label : open.window->findChildren<QLabel*>()) {
            // isVisibleTo(window) skips labels on hidden pages and in closed cards.
            if (!label->isVisibleTo(open.window.get())) continue;
            ++measured;
            const QString cut = cutText(label, open.window.get());
            EXPECT_TRUE(cut.isEmpty()) << pageName(page) << " " << rawValue(theme).toStdString() << " "
                                       << LanguageManager::rawValue(language).toStdString() << " " << size.width()
                                       << "x" << size.height() << ": \"" << label->text().toStdString() << "\" "
                                       << cut.toStdString();
          }
          // Requiring more than three labels guards against a walk that found almost nothing and
          // passed without checking anything.
          EXPECT_GT(measured, 3) << "the page's labels were walked";
        }
      }
    }
  }
}

TEST_F(ShellScreenshotsTest, StatusItemImageAndItsFallback) {
  const QIcon drawn = AppDelegate::statusItemImage(folders::resourcesPath(QStringLiteral(ORVANTA_BUNDLE_DIR)));
  // The temporary home stands in for the resources folder, which exercises the fallback image.
  const QIcon fallback = AppDelegate::statusItemImage(home.path());
  // The width is two icons × (16+22+44 pixels of icons, three 10-pixel gaps and a 30-pixel
  // separator) + 20 = 304. That is the 294 the loop reaches from x 10, plus a 10-pixel right
  // margin.
  QImage sheet(2 * (16 + 22 + 44 + 3 * 10 + 30) + 20, 2 * 64, QImage::Format_ARGB32);
  sheet.fill(Qt::white);
  QPainter painter(&sheet);
  // The top row stays white and the bottom 64 rows get a dark panel.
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
  // The sheet is only saved for viewing. Nothing here compares its pixels.
  EXPECT_TRUE(sheet.save(testing::screenshotsFolder() + QStringLiteral("/status_item_image.png")));
}

TEST_F(ShellScreenshotsTest, WindowSwitchedToAThemeLooksLikeOneBuiltInIt) {
  for (const Page page : {Page::wrenfold, Page::settings}) {
    for (const auto& [from, to] : {std::pair(AppTheme::dark, AppTheme::light), std::pair(AppTheme::light, AppTheme::dark)}) {
      SCOPED_TRACE(std::string(pageName(page)) + " " + rawValue(from).toStdString() + " to " + rawValue(to).toStdString());
      const testing::AppearanceScope appearance(from, Language::english);
      OpenWindow switched(page);
      // The tint is captured before switching, because the bottom buttons keep the colours of the
      // theme they were built in. That is why both images blank them.
      const QColor keptTint = switched.sidebar()->quitButton()->tint();
      ThemeManager::shared().setUserTheme(to);
      const QImage switchedImage = switched.withoutBottomButtons();
      OpenWindow built(page);
      const QImage builtImage = built.withoutBottomButtons();
      // Apart from the blanked buttons, the switched window must match a freshly built one pixel
      // for pixel.
      EXPECT_EQ(testing::differingPixels(switchedImage, builtImage), 0);
      EXPECT_EQ(switched.sidebar()->quitButton()->tint(), keptTint);
      // The freshly built window's tint must differ, which shows the tint is set by the theme at
      // build time.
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
