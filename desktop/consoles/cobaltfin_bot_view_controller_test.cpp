// The Cobaltfin console: the cards, the example highlighting, copying with a
// click and its toast, theme and language changes.

#include "consoles/cobaltfin_bot_view_controller.hpp"

#include "testing/accessibility_events.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/console_environment.hpp"
#include "testing/event_loop.hpp"
#include "testing/screenshots.hpp"
#include "ui/color_hex.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/layer_label.hpp"
#include "ui/palette.hpp"
#include "ui/text_color.hpp"
#include "ui/toast_presenter.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;
using testing::cobaltfinDoc;

// Turns a QString into the std::string that gtest's SCOPED_TRACE can print.
std::string str(const QString& text) { return text.toStdString(); }

// Builds expected colours from hex text, opaque by default; for example hex(u"#2A2A2A", 0.8) is
// the dark card fill at 80 percent alpha.
QColor hex(const char16_t* text, qreal alpha = 1.0) { return colorFromHex(text, alpha); }

// Three cards: a Chinese description, none, and an empty one.
QByteArray testDocs() {
  // The message example spans three lines joined by backslash-newlines and holds -X, -H, -d and
  // quoted JSON. Copying it must give back exactly docs()[0].curl, line breaks included.
  QJsonObject message = cobaltfinDoc("message");
  message.insert("curl", "curl -X POST http://127.0.0.1:10088/api/v1/ai/message \\\n"
                         "  -H 'Content-Type: application/json' \\\n"
                         "  -d '{\"platform\":\"chatgpt\",\"prompt\":\"Hi\"}'");
  QJsonObject status = cobaltfinDoc("status");
  // The method is written in lower case here, yet the card must show "GET", so the tag upper-cases
  // the method.
  status.insert("method", "get");
  // Without a Chinese description, the Chinese page must fall back to the English one (see the
  // language test).
  status.remove("description_zh");
  QJsonObject emptyChinese = cobaltfinDoc("new_conversation");
  // An empty Chinese description must also fall back to English, the same as a missing one.
  emptyChinese.insert("description_zh", "");
  emptyChinese.insert("method", "DELETE");
  // The array order is the card order the tests check.
  return testing::jsonArray({message, status, emptyChinese});
}

// Each test gets its own temporary bundle holding the description file. The console reads the file
// only when it is built, so the file must be written before makeConsole.
class CobaltfinConsoleTest : public testing::ConsoleEnvironment {
protected:
  std::unique_ptr<CobaltfinBotViewController> makeConsole() {
    auto console = std::make_unique<CobaltfinBotViewController>();
    // 928 by 700 is the page size in the main window: 1000 wide less the 72-pixel sidebar.
    console->resize(928, 700);
    // Showing and grabbing the page lays it out, so card geometry and viewport width are real
    // before the checks.
    testing::grabShown(console.get());
    return console;
  }

  // Toasts are looked for only as direct children of the page that carry the shared presenter's
  // identifier, so counting them shows how many toasts the page has.
  static QList<ToastView*> toastsOn(QWidget& page) {
    return page.findChildren<ToastView*>(SharedToastPresenter::viewIdentifier, Qt::FindDirectChildrenOnly);
  }

  testing::TempBundle testBundle;
  // testBundle is declared before docsPath, and members start in declaration order. That order
  // lets this write find the bundle already made.
  QString docsPath = testBundle.write("cobaltfin_api_docs.json", testDocs());
};

TEST_F(CobaltfinConsoleTest, APathFromTheFileIsShownAsItIs) {
  testing::AppearanceScope appearance(AppTheme::dark, Language::english);
  QJsonObject marked = testing::cobaltfinDoc("marked");
  marked.insert("path", "/api/v1/ai/<i>chat</i>");
  // Writing the file again before makeConsole replaces the three test entries with this single
  // one.
  testBundle.write("cobaltfin_api_docs.json", testing::jsonArray({marked}));
  auto console = makeConsole();
  const QList<EndpointCard*> cards = console->cards();
  ASSERT_EQ(cards.size(), 1);
  // Plain text format keeps the markup in the path as literal characters instead of italics.
  EXPECT_EQ(cards[0]->pathLabel->textFormat(), Qt::PlainText);
  EXPECT_EQ(cards[0]->pathLabel->text(), "/api/v1/ai/<i>chat</i>");
}

TEST_F(CobaltfinConsoleTest, EachDescriptionIsACardInFileOrder) {
  testing::AppearanceScope appearance(AppTheme::dark, Language::english);
  auto console = makeConsole();
  EXPECT_EQ(console->titleLabel()->text(), "Cobaltfin");
  EXPECT_EQ(console->subtitleLabel()->text(), "API ENDPOINTS");
  const QList<EndpointCard*> cards = console->cards();
  ASSERT_EQ(cards.size(), 3);
  const struct {
    const char* method;
    const char* path;
    const char* description;
  } expected[] = {{"POST", "/api/v1/ai/message", "Description of message"},
                  {"GET", "/api/v1/ai/status", "Description of status"},
                  {"DELETE", "/api/v1/ai/new_conversation", "Description of new_conversation"}};
  for (int i = 0; i < cards.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(cards[i]->methodTag->text(), expected[i].method);
    EXPECT_EQ(cards[i]->pathLabel->text(), expected[i].path);
    EXPECT_EQ(cards[i]->descriptionLabel->plainText(), expected[i].description);
    EXPECT_EQ(cards[i]->curlLabel->plainText(), console->docs()[i].curl);
    EXPECT_EQ(cards[i]->descriptionLabel->objectName(), "descriptionLabel");
    EXPECT_EQ(cards[i]->curlLabel->objectName(), "curlLabel");
    EXPECT_EQ(cards[i]->descriptionLabel->toolTip(), "Copy");
    // In the dark theme a card is #2A2A2A at 0.8 alpha with a 24-pixel corner radius; the example
    // box inside it uses a 16-pixel radius.
    EXPECT_EQ(cards[i]->layerStyle().background, hex(u"#2A2A2A", 0.8));
    EXPECT_EQ(cards[i]->layerStyle().cornerRadius, 24);
    EXPECT_EQ(cards[i]->layerStyle().borderColor, hex(u"#4A4A4A", 0.15));
    EXPECT_EQ(cards[i]->codeBox->layerStyle().background, DSV2::codeBackground());
    EXPECT_EQ(cards[i]->codeBox->layerStyle().cornerRadius, 16);
    EXPECT_EQ(textColor(cards[i]->pathLabel), hex(u"#E5E2E1"));
    // Each card is stretched to the scroll area's viewport width, not to its own preferred width.
    EXPECT_EQ(cards[i]->width(), console->scrollView()->viewport()->width()) << "as wide as the column";
  }
  EXPECT_LT(cards[0]->geometry().bottom(), cards[1]->geometry().top());
  // QRect::bottom() is top + height - 1. If card 0 ends at y 199 and card 1 starts at 216, the gap
  // is 216 - 199 - 1 = 16, the column's spacing.
  EXPECT_EQ(cards[1]->geometry().top() - cards[0]->geometry().bottom() - 1, 16);
  EXPECT_EQ(cards[0]->geometry().top(), 0) << "the column starts at the top";
}

TEST_F(CobaltfinConsoleTest, ClickingTheDescriptionOrTheExampleCopiesItsPlainTextWithAToast) {
  testing::AppearanceScope appearance(AppTheme::light, Language::english);
  auto console = makeConsole();
  EndpointCard* card = console->cards()[0];
  QClipboard* clipboard = QGuiApplication::clipboard();

  // The click lands 6 pixels into the label, well inside the example text.
  QTest::mouseClick(card->curlLabel, Qt::LeftButton, {}, QPoint(6, 6));
  EXPECT_EQ(clipboard->text(), console->docs()[0].curl) << "the command without its colours";
  QList<ToastView*> toasts = toastsOn(*console);
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_EQ(toasts[0]->label()->text(), "Copied successfully");
  // The toast bar uses the success style's background colour.
  EXPECT_EQ(toasts[0]->barColor(), backgroundColor(ToastStyle::success));

  QTest::mouseClick(card->descriptionLabel, Qt::LeftButton, {}, QPoint(6, 6));
  EXPECT_EQ(clipboard->text(), "Description of message");
  // A second copy replaces the first toast, so the page still holds exactly one.
  EXPECT_EQ(toastsOn(*console).size(), 1) << "a new toast replaces the one shown";
}

TEST_F(CobaltfinConsoleTest, AssistiveTechnologyReadsTheCopyFieldsAsButtonsThatCopy) {
  testing::AppearanceScope appearance(AppTheme::light, Language::english);
  auto console = makeConsole();
  EndpointCard* card = console->cards()[0];
  QClipboard* clipboard = QGuiApplication::clipboard();
  const std::pair<CopyableTextField*, QString> fields[] = {{card->descriptionLabel, "Description of message"},
                                                           {card->curlLabel, console->docs()[0].curl}};
  for (const auto& [field, copied] : fields) {
    SCOPED_TRACE(field->objectName().toStdString());
    // describedAs returns the accessibility interface Qt reports for the field.
    QAccessibleInterface* face = testing::describedAs(field);
    EXPECT_EQ(face->role(), QAccessible::Button);
    EXPECT_EQ(face->text(QAccessible::Name), field->accessibleName());
    EXPECT_TRUE(face->text(QAccessible::Name).startsWith("Copy: "));
    EXPECT_TRUE(face->state().focusable);
    QAccessibleActionInterface* actions = face->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The clipboard is seeded before each press, so the check proves that this press wrote the
    // field's own text.
    clipboard->setText("kept");
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clipboard->text(), copied);
  }
}

// No appearance scope is used here; the checks do not depend on theme or language.
TEST_F(CobaltfinConsoleTest, ThePathTheMethodTagAndADragCopyNothing) {
  auto console = makeConsole();
  EndpointCard* card = console->cards()[1];
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->setText("kept");

  QTest::mouseClick(card->pathLabel, Qt::LeftButton);
  QTest::mouseClick(card->methodTag, Qt::LeftButton);
  // Press at x 2, move to x 60, release: this drag to select text must not count as a click that
  // copies.
  QTest::mousePress(card->descriptionLabel, Qt::LeftButton, {}, QPoint(2, 4));
  QTest::mouseMove(card->descriptionLabel, QPoint(60, 4));
  QTest::mouseRelease(card->descriptionLabel, Qt::LeftButton, {}, QPoint(60, 4));
  // Calling copyContent directly with a widget that is not a copy field must leave both the
  // clipboard and the page untouched.
  console->copyContent(card->pathLabel);
  EXPECT_EQ(clipboard->text(), "kept");
  EXPECT_TRUE(toastsOn(*console).isEmpty());
}

TEST_F(CobaltfinConsoleTest, TheToastLeavesAfterTwoSeconds) {
  auto console = makeConsole();
  QTest::mouseClick(console->cards()[2]->curlLabel, Qt::LeftButton, {}, QPoint(4, 4));
  ASSERT_EQ(toastsOn(*console).size(), 1);
  // spinUntil runs the event loop until no toast is left, giving up after 10000 ms, a wide margin
  // over the toast's time on screen.
  EXPECT_TRUE(testing::spinUntil([&] { return toastsOn(*console).isEmpty(); }, 10000));
}

// The nested scope switches to Chinese while the console is alive. Once it closes, the English
// texts are back (last two checks), so the page is rebuilt on every language change.
TEST_F(CobaltfinConsoleTest, ALanguageChangeRebuildsTheCardsInTheNewLanguage) {
  testing::AppearanceScope english(AppTheme::dark, Language::english);
  auto console = makeConsole();
  {
    testing::AppearanceScope chinese(AppTheme::dark, Language::chinese);
    EXPECT_EQ(console->subtitleLabel()->text(), "API 端点");
    const QList<EndpointCard*> cards = console->cards();
    ASSERT_EQ(cards.size(), 3);
    EXPECT_EQ(cards[0]->descriptionLabel->plainText(), "描述 message");
    // A missing Chinese description falls back to the English text.
    EXPECT_EQ(cards[1]->descriptionLabel->plainText(), "Description of status") << "no Chinese description";
    EXPECT_EQ(cards[2]->descriptionLabel->plainText(), "Description of new_conversation") << "an empty one";
    EXPECT_EQ(cards[0]->descriptionLabel->toolTip(), "复制");

    // In Chinese, the copied text and the toast are the localized ones.
    QTest::mouseClick(cards[0]->descriptionLabel, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "描述 message");
    EXPECT_EQ(toastsOn(*console).front()->label()->text(), "复制成功");
  }
  EXPECT_EQ(console->cards()[0]->descriptionLabel->plainText(), "Description of message");
  EXPECT_EQ(console->subtitleLabel()->text(), "API ENDPOINTS");
}

// ---- highlighting -----------------------------------------------------------------------

constexpr ColorPair accentColor = Palette::accent;
// Palette colour pairs the highlighting is checked against; the test runs in both themes.
constexpr ColorPair blueColor = Palette::info;
constexpr ColorPair greenColor = Palette::success;
constexpr ColorPair plainColor = Palette::secondaryText;

// The shipped descriptions, on the page at the sizes the window gives it
// (its width less the sidebar's 72): scrolled to the end with the End key,
// the last card ends at the bottom of the view; the column is no taller than
// its cards.
class CobaltfinShippedPageTest : public testing::ConsoleEnvironment {};

// No temporary bundle is written here, so the console reads the description file that ships with
// the app.
TEST_F(CobaltfinShippedPageTest, ThePageEndsAtItsLastCard) {
  // Each width is the window width less the 72-pixel sidebar, for example 860 - 72 = 788.
  const QSize pageSizes[] = {{860 - 72, 560}, {1000 - 72, 684}, {1600 - 72, 684}, {1600 - 72, 900}};
  for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
    testing::AppearanceScope appearance(theme, Language::english);
    for (const QSize& size : pageSizes) {
      SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
      CobaltfinBotViewController console;
      console.resize(size);
      testing::grabShown(&console);
      testing::drainEvents();
      const QList<EndpointCard*> cards = console.cards();
      ASSERT_GT(cards.size(), 3);
      QScrollArea* area = console.scrollView();
      QWidget* column = area->widget();
      // bottom() is inclusive and the column starts at 0, so a column height of lastBottom + 1
      // means no space is left under the last card.
      const int lastBottom = cards.last()->geometry().bottom();
      // The cards must be taller than the view; otherwise there would be nothing to scroll and the
      // End check would prove nothing.
      ASSERT_GT(lastBottom, area->viewport()->height()) << "the cards fill more than the view";
      EXPECT_EQ(column->height(), lastBottom + 1) << "the column ends at its last card";

      cards.first()->curlLabel->setFocus(Qt::TabFocusReason);
      // Pressing End while the first card's example field has focus is expected to scroll the area
      // to its maximum.
      QTest::keyClick(cards.first()->curlLabel, Qt::Key_End);
      testing::drainEvents();
      QScrollBar* bar = area->verticalScrollBar();
      EXPECT_EQ(bar->value(), bar->maximum());
      // Mapping the point one past the last card's bottom into viewport coordinates gives the
      // viewport's height exactly when the card ends flush with the view.
      const QPoint lastEnd = cards.last()->mapTo(area->viewport(), QPoint(0, cards.last()->height()));
      EXPECT_EQ(lastEnd.y(), area->viewport()->height()) << "the last card's end is the view's end";
      // Only the smallest size is saved as a picture, once per theme.
      if (size == pageSizes[0]) {
        const QString suffix = theme == AppTheme::dark ? "_dark_en" : "_light_en";
        EXPECT_FALSE(testing::saveScreenshot(&console, "cobaltfin_end_860x560" + suffix).isEmpty());
      }
    }
  }
}

// Each expected span gives a text, which match of it counting from 0, a colour and, where given,
// whether it is bold. The second case shows a later rule taking over the colour: the quoted-text
// rule turns the quoted address and JSON green, while "POST" inside the JSON keeps the bold from
// the method rule. The third and fourth cases show where rules stop: "curl" must be a whole word
// ("curlx", "xcurl"); a method matches inside a longer word ("GET" of "GETS"); and "-X" needs its
// trailing space ("-Xfoo").
TEST(CobaltfinCurlHighlightTest, EveryMatchOfEachRuleIsColouredLaterRulesWinning) {
  testing::TempHome home;
  const struct {
    const char* curl;
    std::vector<testing::Span> expected;
  } cases[] = {
      {"curl -H 'X-Instance-ID: cf-1' -H 'A: b' http://127.0.0.1:10088/api/v1/ai/status",
       {{"curl", 0, accentColor},
        {"-H ", 0, blueColor},
        {"'X-Instance-ID: cf-1'", 0, greenColor},
        {"-H ", 1, blueColor},
        {"'A: b'", 0, greenColor},
        {"http://127.0.0.1:10088/api/v1/ai/status", 0, blueColor}}},
      {"curl -X POST \"http://localhost:10088/a\" -d '{\"method\":\"POST\"}'",
       {{"-X ", 0, blueColor, false},
        {"POST", 0, greenColor, true},
        {"\"http://localhost:10088/a\"", 0, greenColor, false},
        {"-d ", 0, blueColor},
        {"POST", 1, greenColor, true},
        {"'{\"method\":\"", 0, greenColor, false},
        {"\"}'", 0, greenColor, false}}},
      {"curlx GETS -Xfoo", {{"curlx", 0, plainColor}, {"GET", 0, greenColor, true}, {"S", 0, plainColor}, {"-Xfoo", 0, plainColor}}},
      {"xcurl curl", {{"xcurl", 0, plainColor}, {"curl", 1, accentColor}}},
  };
  for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
    testing::AppearanceScope appearance(theme, Language::english);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.curl);
      const QString curl = QString::fromUtf8(c.curl);
      const StyledText highlighted = CobaltfinBotViewController::highlightCurl(curl);
      EXPECT_EQ(highlighted.text(), curl);
      testing::expectSpans(highlighted, c.expected);
      // Every character uses an 11-pixel font and 3-pixel line spacing, whatever rule coloured it.
      for (qsizetype i = 0; i < curl.size(); ++i) EXPECT_EQ(highlighted.formatAt(i).font().pixelSize(), 11);
      for (qsizetype i = 0; i < curl.size(); ++i) {
        ASSERT_TRUE(highlighted.paragraphStyleAt(i));
        EXPECT_EQ(highlighted.paragraphStyleAt(i)->lineSpacing, 3);
      }
    }
  }
}

// ---- theme ------------------------------------------------------------------------------

// The page with every method tag painted over, for comparing looks: the
// tags keep the fill they were built with.
QImage withoutTags(CobaltfinBotViewController& console) {
  QImage image = testing::grabShown(&console);
  QPainter painter(&image);
  for (EndpointCard* card : console.cards()) {
    const QRect tag(card->methodTag->mapTo(&console, QPoint(0, 0)), card->methodTag->size());
    // Painting each tag magenta takes the tags out of the comparison, since their fill keeps the
    // theme the card was built in.
    painter.fillRect(tag, Qt::magenta);
  }
  return image;
}

TEST_F(CobaltfinConsoleTest, AConsoleSwitchedToAThemeLooksLikeOneBuiltInItButForTheTags) {
  for (const AppTheme target : {AppTheme::dark, AppTheme::light}) {
    // For each target theme, one console is built in that theme and another is built in the other
    // theme and then switched; their pictures are compared.
    const AppTheme other = target == AppTheme::dark ? AppTheme::light : AppTheme::dark;
    SCOPED_TRACE(str(rawValue(target)));
    testing::AppearanceScope builtIn(target, Language::english);
    auto reference = makeConsole();
    const QImage expected = withoutTags(*reference);
    QList<QColor> tagFillsInTarget;
    for (EndpointCard* card : reference->cards()) tagFillsInTarget.append(card->methodTag->layerStyle().background);
    // The reference page is destroyed before the theme scopes below change the appearance.
    reference.reset();

    testing::AppearanceScope before(other, Language::english);
    auto console = makeConsole();
    QList<QColor> tagFillsAsBuilt;
    for (EndpointCard* card : console->cards()) tagFillsAsBuilt.append(card->methodTag->layerStyle().background);
    const QImage beforeSwitch = withoutTags(*console);
    testing::AppearanceScope after(target, Language::english);
    const QImage switched = withoutTags(*console);
    // The switch must change some pixels, and afterwards the page must match the one built in the
    // target theme pixel for pixel.
    EXPECT_GT(testing::differingPixels(beforeSwitch, switched), 0);
    EXPECT_EQ(testing::differingPixels(expected, switched), 0);

    // Every method tag's text takes the caption colour; its fill stays.
    for (int i = 0; i < console->cards().size(); ++i) {
      const LayerLabel* tag = console->cards()[i]->methodTag;
      // themedColor gives the caption colour for the current theme: #A0A0A0 in dark, #8A8A83 in
      // light.
      EXPECT_EQ(textColor(tag), themedColor(u"#A0A0A0", u"#8A8A83"));
      EXPECT_EQ(tag->layerStyle().background, tagFillsAsBuilt[i]);
      // The fill still differs from the target theme's fill, which shows that a theme change does
      // not repaint the tag fills.
      EXPECT_NE(tag->layerStyle().background, tagFillsInTarget[i]);
    }
  }
}

}  // namespace
}  // namespace orvanta
