/*
 * Tests showToast and ToastView on a shown 600x400 page under a temporary home in the dark theme
 * and English. The tests check each style's colours and symbol, the bar's size, place and content,
 * the fade in and out, what happens when a toast is due before it has faded in, replacement,
 * independence across pages, theme stability and very long messages. Toasts are found as direct
 * children of the page that carry the shared object name. Timing checks turn the event loop until
 * a condition holds.
 */
#include "ui/toast_presenter.hpp"

#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"
#include "ui/color_hex.hpp"
#include "ui/image_view.hpp"
#include "ui/text_color.hpp"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;

// Members are built in declaration order (home, then appearance, then page) and destroyed in
// reverse, so the page and its toasts go before the appearance and home scopes end.
class ToastTest : public ::testing::Test {
protected:
  void SetUp() override {
    page.resize(600, 400);
    // Showing the page first matters because a child widget counts as visible only if its parent
    // is shown, and the visibility checks below rely on that.
    testing::grabShown(&page);
  }

  QList<ToastView*> toastsOn(QWidget& on) {
    // Only direct children with the identifier count, so the toast's own label and icon are never
    // taken for toasts. An empty list means no toast is on the page.
    return on.findChildren<ToastView*>(SharedToastPresenter::viewIdentifier, Qt::FindDirectChildrenOnly);
  }

  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::dark, Language::english};
  QWidget page;
};

// Turns the event loop for about ms milliseconds, for checks that something
// does NOT happen within a time far shorter than what would make it happen.
void turnEventsFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  // The bound is ms + 1000, so the elapsed-time condition ends the wait and the bound does not.
  // For example, 800 returns after about 800 ms, with 1800 ms as the limit.
  testing::spinUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
}

struct StyleCase {
  ToastStyle style;
  const char16_t* dark;
  const char16_t* light;
  const char* symbol;
};

// This is not a fixture test. It makes its own home and checks each style first in the dark theme,
// then in the light theme.
TEST(ToastStyleTest, EachStyleHasItsColoursAndSymbol) {
  testing::TempHome home;
  const StyleCase cases[] = {
      {ToastStyle::success, u"#42E355", u"#16A34A", "checkmark.circle.fill"},
      {ToastStyle::warning, u"#68D3FF", u"#0EA5E9", "exclamationmark.triangle.fill"},
      {ToastStyle::error, u"#FFB4AB", u"#DC2626", "xmark.octagon.fill"},
  };
  for (const StyleCase& c : cases) {
    // Failures are labelled with the symbol name, so the failing style can be identified.
    SCOPED_TRACE(c.symbol);
    EXPECT_EQ(symbolName(c.style), QString::fromLatin1(c.symbol));
    // Checks that the name resolves to an actual symbol image, not only that the string matches.
    EXPECT_TRUE(SymbolImage::named(symbolName(c.style)).has_value());
    {
      // The scope ends at the closing brace, so the light block below starts from a fresh
      // appearance.
      testing::AppearanceScope dark(AppTheme::dark, Language::english);
      EXPECT_EQ(backgroundColor(c.style), colorFromHex(c.dark));
    }
    {
      testing::AppearanceScope light(AppTheme::light, Language::english);
      EXPECT_EQ(backgroundColor(c.style), colorFromHex(c.light));
    }
  }
}

TEST_F(ToastTest, ShowsABarAtTheBottomCentreWithAWhiteSymbolAndText) {
  // A 30 s duration keeps the toast on screen for the whole test.
  showToast(&page, QStringLiteral("Copied successfully"), ToastStyle::success, 30);
  const QList<ToastView*> toasts = toastsOn(page);
  ASSERT_EQ(toasts.size(), 1);
  ToastView* toast = toasts.front();
  const QRect bar = toast->barGeometry();
  EXPECT_EQ(bar.height(), 36);
  // QRect::bottom() is top + height - 1, so adding 1 gives the lower edge. On the 400-high page
  // that edge is 360.
  EXPECT_EQ(bar.bottom() + 1, page.height() - 40);
  // A tolerance of 1 px allows for rounding of the centre when a width is odd.
  EXPECT_LE(std::abs(bar.center().x() - page.rect().center().x()), 1);
  // The bar is the label's size hint plus a fixed 54 px (14 + 16 + 8 + 16), so it grows with its
  // text.
  EXPECT_EQ(bar.width(), 14 + 16 + 8 + toast->label()->sizeHint().width() + 16);
  EXPECT_EQ(toast->barColor(), colorFromHex(u"#42E355"));
  EXPECT_EQ(toast->shadow().opacity, 0.3);
  EXPECT_EQ(toast->label()->text(), QStringLiteral("Copied successfully"));
  EXPECT_EQ(textColor(toast->label()), QColor(Qt::white));
  EXPECT_EQ(toast->label()->font().pixelSize(), 13);
  EXPECT_EQ(toast->label()->font().weight(), QFont::Medium);
  ASSERT_TRUE(toast->icon()->image().has_value());
  EXPECT_EQ(toast->icon()->image()->name(), QStringLiteral("checkmark.circle.fill"));
  EXPECT_EQ(toast->icon()->image()->pointSize(), 14);
  // The icon carries the message as its accessible name.
  EXPECT_EQ(toast->icon()->accessibleName(), QStringLiteral("Copied successfully"));
  EXPECT_EQ(toast->icon()->tint(), QColor(Qt::white));
  EXPECT_EQ(toast->icon()->size(), QSize(16, 16));

  // It fades in, and keeps its place when the page is resized.
  EXPECT_TRUE(testing::spinUntil([&] { return toast->opacity() == 1.0; }));
  page.resize(800, 500);
  // The toast is placed again only after the resize event has been delivered. On the 800x500 page,
  // the expected lower edge is 460 and the centre is 400.
  testing::drainEvents();
  EXPECT_EQ(toast->barGeometry().bottom() + 1, 500 - 40);
  EXPECT_LE(std::abs(toast->barGeometry().center().x() - 400), 1);
}

TEST_F(ToastTest, FadesOutAndGoesAwayAfterItsDuration) {
  showToast(&page, QStringLiteral("Nothing to copy"), ToastStyle::warning, 0.2);
  // A QPointer turns null when the toast is deleted, which detects removal without a dangling
  // pointer.
  QPointer<ToastView> toast = toastsOn(page).front();
  bool fading = false;
  EXPECT_TRUE(testing::spinUntil([&] {
    // Records any visible frame that is partly transparent.
    if (toast != nullptr && toast->opacity() > 0 && toast->opacity() < 1 && toast->isVisible()) fading = true;
    return toast.isNull();
  }));
  EXPECT_TRUE(fading);
  EXPECT_TRUE(toastsOn(page).isEmpty());
}

TEST_F(ToastTest, AToastDueBeforeItHasFadedInFadesOutFromWhereItGot) {
  // 0.15 s is shorter than the 0.3 s fade-in, so the fade-out becomes due while the toast is still
  // fading in.
  showToast(&page, QStringLiteral("brief"), ToastStyle::success, 0.15);
  QPointer<ToastView> toast = toastsOn(page).front();
  qreal last = 0;
  bool goingDown = false;
  bool cameBack = false;
  EXPECT_TRUE(testing::spinUntil([&] {
    if (toast.isNull()) return true;
    const qreal now = toast->opacity();
    if (now < last) goingDown = true;
    // The first sample compares against 0. A rise after any drop means the fade-in kept raising
    // the opacity over the fade-out.
    if (goingDown && now > last) cameBack = true;
    last = now;
    return false;
  }));
  EXPECT_TRUE(goingDown);
  EXPECT_FALSE(cameBack) << "the fade-in must not finish over the fade-out";
}

TEST_F(ToastTest, ANewToastReplacesTheOneOnScreenAtOnce) {
  // The first toast's short 0.05 s duration makes its fade-out come due during the wait below.
  showToast(&page, QStringLiteral("first"), ToastStyle::success, 0.05);
  const QPointer<ToastView> first = toastsOn(page).front();
  showToast(&page, QStringLiteral("second"), ToastStyle::error, 30);
  // Checked right after showToast returns, with no event turned, so the removal is synchronous.
  EXPECT_TRUE(first.isNull()) << "removed, not faded";
  ASSERT_EQ(toastsOn(page).size(), 1);
  const QPointer<ToastView> second = toastsOn(page).front();
  EXPECT_EQ(second->label()->text(), QStringLiteral("second"));

  // The first toast's fade-out, due long before the second's, finds nothing
  // to do and leaves the second alone.
  turnEventsFor(800);
  ASSERT_FALSE(second.isNull());
  EXPECT_EQ(second->opacity(), 1.0);
  EXPECT_TRUE(second->isVisible());
}

TEST_F(ToastTest, ToastsOnDifferentPagesAreIndependent) {
  QWidget other;
  other.resize(300, 200);
  testing::grabShown(&other);
  showToast(&page, QStringLiteral("here"), ToastStyle::success, 30);
  showToast(&other, QStringLiteral("there"), ToastStyle::success, 30);
  ASSERT_EQ(toastsOn(page).size(), 1);
  ASSERT_EQ(toastsOn(other).size(), 1);
  // Each page keeps its own text, so a toast on one page never replaces the toast on the other.
  EXPECT_EQ(toastsOn(page).front()->label()->text(), QStringLiteral("here"));
  EXPECT_EQ(toastsOn(other).front()->label()->text(), QStringLiteral("there"));
}

TEST_F(ToastTest, AToastKeepsTheColoursOfTheThemeItWasBuiltIn) {
  showToast(&page, QStringLiteral("Copied successfully"), ToastStyle::success, 30);
  ToastView* toast = toastsOn(page).front();
  // Full opacity is required first, so neither picture is taken mid-fade.
  ASSERT_TRUE(testing::spinUntil([&] { return toast->opacity() == 1.0; }));
  const QImage before = testing::grabShown(toast);
  // After the switch to light, a forced repaint must match the earlier picture pixel for pixel.
  ThemeManager::shared().setUserTheme(AppTheme::light);
  toast->update();
  EXPECT_EQ(toast->barColor(), colorFromHex(u"#42E355"));
  EXPECT_EQ(testing::differingPixels(testing::grabShown(toast), before), 0);
}

TEST_F(ToastTest, AMessageWiderThanThePageIsNeitherShortenedNorWrapped) {
  // Twelve copies with the trailing space trimmed give a single line far wider than 600 px.
  const QString message = QStringLiteral("A very long message ").repeated(12).trimmed();
  showToast(&page, message, ToastStyle::error, 30);
  ToastView* toast = toastsOn(page).front();
  EXPECT_EQ(toast->label()->text(), message);
  EXPECT_FALSE(toast->label()->wordWrap());
  EXPECT_GT(toast->barGeometry().width(), page.width());
  // The label gets its full size hint, so the text is not squeezed.
  EXPECT_EQ(toast->label()->width(), toast->label()->sizeHint().width());
}

}  // namespace
}  // namespace orvanta
