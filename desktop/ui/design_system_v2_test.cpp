/*
 * Checks DSV2 against what is actually rendered rather than only its settings: font tokens against
 * the faces Qt resolves and the ink they lay down, colour tokens and factories in each theme set
 * through AppearanceScope, the gradient button's shadow underlay and its target's lifetime, the
 * terminal area's frame and text view, and the method tag's colours for each method and theme. The
 * fixture gives every test its own TempHome.
 */
#include "ui/design_system_v2.hpp"

#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/temp_home.hpp"
#include "ui/bright_scroller.hpp"
#include "ui/color_hex.hpp"
#include "ui/shadow_underlay.hpp"
#include "ui/text_color.hpp"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QHBoxLayout>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;

class DesignSystemV2Test : public ::testing::Test {
protected:
  testing::TempHome home;
};

// One row of the font table: the token's name for the trace, the token's function, and the pixel
// size, weight and kind of face it must give.
struct FontCase {
  const char* token;
  const QFont& (*font)();
  int pixelSize;
  QFont::Weight weight;
  bool monospaced;
};

TEST_F(DesignSystemV2Test, FontTokensHaveTheirSizesWeightsAndRealFaces) {
  const FontCase cases[] = {
      {"fontTitleLg", &DSV2::fontTitleLg, 18, QFont::DemiBold, false},
      {"fontTitleMd", &DSV2::fontTitleMd, 16, QFont::DemiBold, false},
      {"fontTitleSm", &DSV2::fontTitleSm, 14, QFont::DemiBold, false},
      {"fontBodyLg", &DSV2::fontBodyLg, 15, QFont::Normal, false},
      {"fontBodyMd", &DSV2::fontBodyMd, 13, QFont::Normal, false},
      {"fontBodySm", &DSV2::fontBodySm, 12, QFont::Normal, false},
      {"fontLabelMd", &DSV2::fontLabelMd, 12, QFont::Medium, false},
      {"fontLabelSm", &DSV2::fontLabelSm, 11, QFont::Medium, false},
      {"fontMonoMd", &DSV2::fontMonoMd, 12, QFont::Normal, true},
      {"fontMonoSm", &DSV2::fontMonoSm, 11, QFont::Normal, true},
  };
  for (const FontCase& c : cases) {
    SCOPED_TRACE(c.token);
    const QFont& font = c.font();
    // Two calls must return the very same object, proving the token is built once.
    EXPECT_EQ(&font, &c.font()) << "made once";
    EXPECT_EQ(font.pixelSize(), c.pixelSize);
    EXPECT_EQ(font.weight(), c.weight);
    // The face actually drawn: Inter's own Medium and SemiBold faces, not a
    // regular or bold face standing in.
    const QFontInfo drawn(font);
    // QFontInfo gives what was matched, so a missing face that falls back to another size or
    // family fails here.
    EXPECT_EQ(drawn.pixelSize(), c.pixelSize);
    if (c.monospaced) {
      // The project's own face, whatever the desktop's "monospace" is, and
      // truly monospaced: every glyph as wide as the next.
      EXPECT_EQ(drawn.family(), QStringLiteral("DejaVu Sans Mono"));
      // Every sampled glyph, thin or wide, must advance exactly as far as "M".
      const QFontMetricsF metrics(font);
      for (const QChar glyph : QStringLiteral("iWm.0_ ")) {
        EXPECT_EQ(metrics.horizontalAdvance(glyph), metrics.horizontalAdvance(QLatin1Char('M'))) << glyph.toLatin1();
      }
    } else {
      EXPECT_EQ(drawn.family(), QStringLiteral("Inter"));
      // The matched weight must equal the requested one, so a synthetic or substituted face fails.
      EXPECT_EQ(drawn.weight(), c.weight);
    }
  }
}

TEST_F(DesignSystemV2Test, ChineseTextHasARealBoldFaceInTheHeadingTokens) {
  const QString heading = QStringLiteral("已连接实例");
  // Draws the heading in black, centred on a 200 by 40 white image.
  const auto drawnImage = [&heading](const QFont& font) {
    QImage image(200, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, heading);
    return image;
  };
  // Each pixel adds 255 minus its grey level: 0 for white, 255 for black. The sum fits easily in
  // qint64: at most 8000 × 255 = 2,040,000.
  const auto inkOf = [](const QImage& image) {
    qint64 ink = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) ink += 255 - qGray(image.pixel(x, y));
    }
    return ink;
  };
  // Only the title tokens are semibold, so only they need a bold Chinese face.
  for (const auto& [token, font] : {std::pair("fontTitleLg", &DSV2::fontTitleLg), std::pair("fontTitleMd", &DSV2::fontTitleMd),
                                    std::pair("fontTitleSm", &DSV2::fontTitleSm)}) {
    SCOPED_TRACE(token);
    // The raw font Qt picks for Simplified Chinese with this font, which is the fallback face
    // actually used for the heading.
    const QRawFont chinese = QRawFont::fromFont(font(), QFontDatabase::SimplifiedChinese);
    ASSERT_TRUE(chinese.isValid());
    EXPECT_GE(chinese.weight(), QFont::DemiBold) << chinese.familyName().toStdString() << " "
                                                 << chinese.styleName().toStdString();
    // The same font at normal weight is the baseline for the ink comparison; a bold face must lay
    // down over 10 % more ink, for example more than 110,000 if the regular face gives 100,000.
    QFont regular = font();
    regular.setWeight(QFont::Normal);
    // A bold face lays down clearly more ink than the regular one.
    EXPECT_GT(inkOf(drawnImage(font())), inkOf(drawnImage(regular)) * 11 / 10);
  }
  // The body token must not resolve to a bold Chinese face either.
  const QRawFont body = QRawFont::fromFont(DSV2::fontBodyMd(), QFontDatabase::SimplifiedChinese);
  EXPECT_LT(body.weight(), QFont::DemiBold) << "body text stays regular";
}

TEST_F(DesignSystemV2Test, ColourTokensFollowTheThemeInForce) {
  {
    // The scope holds the theme only within these braces, so the light block reads a fresh theme.
    testing::AppearanceScope dark(AppTheme::dark, Language::english);
    EXPECT_EQ(DSV2::codeBackground().rgb(), colorFromHex(u"#0E0E0E").rgb());
    EXPECT_NEAR(DSV2::codeBackground().alphaF(), 0.3, 0.002);
    EXPECT_EQ(DSV2::softAccentFill(), colorFromHex(u"#FF8A6B"));
    EXPECT_EQ(DSV2::subtleShadow().rgb(), QColor(Qt::black).rgb());
    EXPECT_NEAR(DSV2::subtleShadow().alphaF(), 0.24, 0.002);
  }
  {
    // Under the light theme only the shadow's alpha is checked; its colour stays black.
    testing::AppearanceScope light(AppTheme::light, Language::english);
    EXPECT_EQ(DSV2::codeBackground().rgb(), colorFromHex(u"#D9D9D8").rgb());
    EXPECT_NEAR(DSV2::codeBackground().alphaF(), 0.2, 0.002);
    EXPECT_EQ(DSV2::softAccentFill(), colorFromHex(u"#FFF1EC"));
    EXPECT_NEAR(DSV2::subtleShadow().alphaF(), 0.06, 0.002);
  }
}

TEST_F(DesignSystemV2Test, GradientButtonCastsAShadowOnlyInTheLightTheme) {
  QWidget page;
  auto* layout = new QHBoxLayout(&page);
  // Each button is built inside its own theme scope and laid out after both scopes have closed, so
  // each keeps the theme it was built in.
  FlatButton* darkButton = nullptr;
  {
    testing::AppearanceScope dark(AppTheme::dark, Language::english);
    darkButton = DSV2::makeGradientButton(QStringLiteral("OK"));
  }
  FlatButton* lightButton = nullptr;
  {
    testing::AppearanceScope light(AppTheme::light, Language::english);
    lightButton = DSV2::makeGradientButton(QStringLiteral("OK"));
  }
  layout->addWidget(darkButton);
  layout->addWidget(lightButton);
  page.show();
  // Shows the page and processes pending events, so that the light button's shadow underlay exists
  // and has geometry before it is inspected.
  testing::drainEvents();

  EXPECT_EQ(darkButton->layerStyle().background, colorFromHex(u"#FF8A6B"));
  EXPECT_EQ(lightButton->layerStyle().background, colorFromHex(u"#F5451E"));
  for (FlatButton* button : {darkButton, lightButton}) {
    EXPECT_EQ(button->layerStyle().cornerRadius, 12);
    EXPECT_EQ(button->height(), 38);
    EXPECT_EQ(button->titleColor(), QColor(Qt::white));
    EXPECT_EQ(button->font(), DSV2::fontLabelMd());
    EXPECT_EQ(button->shadow().radius, 10);
    EXPECT_EQ(button->shadow().offset, QPointF(0, 4));
  }
  EXPECT_EQ(darkButton->shadow().opacity, 0);
  EXPECT_EQ(ShadowUnderlay::of(darkButton), nullptr);

  EXPECT_EQ(lightButton->shadow().opacity, 1);
  EXPECT_NEAR(lightButton->shadow().color.alphaF(), 0.06, 0.002);
  ShadowUnderlay* underlay = ShadowUnderlay::of(lightButton);
  ASSERT_NE(underlay, nullptr);
  // The underlay sits in the button's parent, behind it, and covers at least the button's
  // rectangle.
  EXPECT_EQ(underlay->parentWidget(), &page);
  EXPECT_TRUE(underlay->isVisible());
  EXPECT_TRUE(underlay->geometry().contains(lightButton->geometry()));

  // The shadow goes with its button.
  const QPointer<ShadowUnderlay> watched(underlay);
  delete lightButton;
  // Runs pending deferred deletions, so anything scheduled to go with the button is gone before
  // the pointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watched.isNull());
}

TEST_F(DesignSystemV2Test, GradientButtonCallsItsTargetsActionWhileTheTargetLives) {
  int calls = 0;
  auto target = std::make_unique<QObject>();
  // Only the first button has a target and an action; clicking the second must not count.
  std::unique_ptr<FlatButton> button(DSV2::makeGradientButton(QStringLiteral("OK"), target.get(), [&] { ++calls; }));
  std::unique_ptr<FlatButton> withoutTarget(DSV2::makeGradientButton(QStringLiteral("OK")));
  button->click();
  withoutTarget->click();
  EXPECT_EQ(calls, 1);
  // Destroying the target must drop the connection, so the later click changes nothing.
  target.reset();
  button->click();
  EXPECT_EQ(calls, 1);
}

TEST_F(DesignSystemV2Test, TerminalTextViewIsAReadOnlyMonospacedAreaInARoundedFrame) {
  struct Expected {
    AppTheme theme;
    const char16_t* text;
    const char16_t* background;
    const char16_t* border;
  };
  // Expected text, fill and border colours per theme, as hex texts.
  for (const Expected& e : {Expected{AppTheme::dark, u"#E5E2E1", u"#0E0E0E", u"#4A4A4A"},
                            Expected{AppTheme::light, u"#1F1F1F", u"#F7F7F6", u"#E5E5E0"}}) {
    SCOPED_TRACE(rawValue(e.theme).toStdString());
    testing::AppearanceScope scope(e.theme, Language::english);
    const DSV2::TerminalTextView terminal = DSV2::makeTerminalTextView();
    // Owning the frame also frees the text view, which is its child.
    std::unique_ptr<TerminalScrollView> owner(terminal.scrollView);
    QTextEdit* text = terminal.textView;
    EXPECT_EQ(text->parentWidget(), terminal.scrollView);
    EXPECT_TRUE(text->isReadOnly());
    EXPECT_TRUE(text->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    EXPECT_EQ(text->font(), DSV2::fontMonoMd());
    EXPECT_EQ(text->document()->documentMargin(), 16);
    EXPECT_EQ(textColor(text), colorFromHex(e.text));
    // The palette's Base colour matches the frame's fill even though the text view paints no
    // background.
    EXPECT_EQ(text->palette().color(QPalette::Base), colorFromHex(e.background));
    // The scroller must be the BrightScroller set by the factory, not Qt's default.
    EXPECT_NE(qobject_cast<BrightScroller*>(text->verticalScrollBar()), nullptr);
    EXPECT_EQ(text->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    const LayerStyle& frame = terminal.scrollView->layerStyle();
    EXPECT_EQ(frame.cornerRadius, 16);
    EXPECT_EQ(frame.background, colorFromHex(e.background));
    EXPECT_EQ(frame.borderWidth, 1);
    EXPECT_EQ(frame.borderColor, colorFromHex(e.border));
  }
}

// One method as passed in and as shown, with its expected fill per theme and its text colour per
// theme as hex.
struct TagCase {
  const char* method;
  const char* shown;
  QColor darkBackground;
  QColor lightBackground;
  const char16_t* darkText;
  const char16_t* lightText;
};

TEST_F(DesignSystemV2Test, MethodTagShowsTheMethodInCapitalsWithTheColoursOfItsRow) {
  // Mixed-case input checks the upper-casing; "options" and the empty string check the neutral
  // default row.
  const TagCase cases[] = {
      {"GET", "GET", colorFromHex(u"#FF8A6B", 0.18), colorFromHex(u"#FFF1EC"), u"#FF8A6B", u"#F5451E"},
      {"get", "GET", colorFromHex(u"#FF8A6B", 0.18), colorFromHex(u"#FFF1EC"), u"#FF8A6B", u"#F5451E"},
      {"Post", "POST", colorFromHex(u"#B43E26"), colorFromHex(u"#FFE0D6"), u"#FFF1EC", u"#7A210D"},
      {"PUT", "PUT", colorFromHex(u"#1E1E1E"), colorFromHex(u"#F7F7F6"), u"#FF8A6B", u"#F5451E"},
      {"patch", "PATCH", colorFromHex(u"#1E1E1E"), colorFromHex(u"#F7F7F6"), u"#FF8A6B", u"#F5451E"},
      {"delete", "DELETE", colorFromHex(u"#FFB4AB", 0.12), colorFromHex(u"#DC2626", 0.12), u"#FFB4AB", u"#DC2626"},
      {"options", "OPTIONS", colorFromHex(u"#1E1E1E"), colorFromHex(u"#F7F7F6"), u"#C9C5C4", u"#5F5F5F"},
      {"", "", colorFromHex(u"#1E1E1E"), colorFromHex(u"#F7F7F6"), u"#C9C5C4", u"#5F5F5F"},
  };
  for (const TagCase& c : cases) {
    for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
      SCOPED_TRACE(std::string(c.method) + " " + rawValue(theme).toStdString());
      testing::AppearanceScope scope(theme, Language::english);
      // Each tag is built inside its theme's scope, because its colours are read once when it is
      // built.
      const std::unique_ptr<LayerLabel> tag(DSV2::makeMethodTag(QString::fromLatin1(c.method)));
      const bool dark = theme == AppTheme::dark;
      EXPECT_EQ(tag->text(), QString::fromLatin1(c.shown));
      EXPECT_EQ(tag->layerStyle().background, dark ? c.darkBackground : c.lightBackground);
      EXPECT_EQ(textColor(tag.get()), colorFromHex(dark ? c.darkText : c.lightText));
      EXPECT_EQ(tag->font(), DSV2::fontLabelSm());
      EXPECT_EQ(tag->alignment(), Qt::AlignCenter);
      EXPECT_EQ(tag->minimumWidth(), 54);
      // Minimum and maximum height both 22 prove the fixed height.
      EXPECT_EQ(tag->minimumHeight(), 22);
      EXPECT_EQ(tag->maximumHeight(), 22);
      EXPECT_GE(tag->sizeHint().width(), 54);
      // The very large radius is clamped to half the 22-pixel height, giving a pill.
      EXPECT_EQ(effectiveCornerRadius(QRectF(0, 0, 54, 22), tag->layerStyle().cornerRadius), 11) << "a pill";
    }
  }
}

}  // namespace
}  // namespace orvanta
