// The Wrenfold console: the list and the rendered description, the curl
// highlighting, the instance picker and its refresh, theme and language
// changes.

#include "platform/folders.hpp"
#include "consoles/wrenfold_skarn_view_controller.hpp"

#include "consoles/api_table_view.hpp"
#include "host/service_config.hpp"
#include "host/testing/extension_client.hpp"
#include "host/testing/ports.hpp"
#include "platform/global_queue.hpp"
#include "testing/accessibility_events.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/console_environment.hpp"
#include "testing/event_loop.hpp"
#include "testing/screenshots.hpp"
#include "ui/color_hex.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/flat_button.hpp"
#include "ui/palette.hpp"
#include "ui/grapheme_text.hpp"
#include "ui/passthrough_views.hpp"
#include "ui/plain_tool_tip.hpp"
#include "ui/text_color.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolTip>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <limits>
#include <set>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;
using InstanceSnapshot = TarnlinkCoreManager::InstanceSnapshot;
using testing::wrenfoldDoc;

// Turns a QString into the std::string that SCOPED_TRACE and gtest's failure streams take.
std::string str(const QString& text) { return text.toStdString(); }

// Builds expected colours in the palette's own hex form, with an optional alpha; for example,
// hex(u"#FF8A6B", 0.2) is the selected card's soft accent fill in the dark theme.
QColor hex(const char16_t* text, qreal alpha = 1.0) { return colorFromHex(text, alpha); }

// The format of the character at position in document.
QTextCharFormat formatAt(QTextDocument* document, int position) {
  QTextCursor cursor(document);
  // QTextCursor::charFormat gives the format of the character just before the cursor, so the
  // cursor sits one past position to read the character at position itself.
  cursor.setPosition(position + 1);
  return cursor.charFormat();
}

// The paragraph format of the block that holds position, used to check margins and line heights
// rather than character formats.
QTextBlockFormat blockAt(QTextDocument* document, int position) { return document->findBlock(position).blockFormat(); }

// The descriptions of the tests: with a body in both languages, without any
// body, with a Chinese body only, and a fourth.
QByteArray testDocs() {
  // Row 0 is a POST whose curl example has "-X", "-H" and "-d". The render cases read this exact
  // string back out of the JSON and put it in place of "@CURL@".
  QJsonObject withBody = wrenfoldDoc("post_tweet");
  withBody.insert("method", "POST");
  withBody.insert("curl", "curl -X POST http://127.0.0.1:10088/api/v1/x/tweets -H 'Content-Type: application/json' "
                          "-d '{\"text\":\"hi\"}'");
  // Row 1 has a null body and no Chinese body or Chinese name, so neither language shows a
  // request-body section. In Chinese its name stays "Name x_status", while its summary and
  // description still change.
  QJsonObject noBody = wrenfoldDoc("x_status");
  noBody.insert("request_body", QJsonValue::Null);
  noBody.remove("request_body_zh");
  noBody.remove("name_zh");
  // Row 2 keeps only its Chinese body, so "REQUEST BODY" appears only when the language is
  // Chinese; the language-change test relies on that when it switches back to English.
  QJsonObject chineseBodyOnly = wrenfoldDoc("chinese_body");
  chineseBodyOnly.remove("request_body");
  // The list's order is the order of this array: post_tweet, x_status, chinese_body, fourth. The
  // tests address the rows by these indices.
  return testing::jsonArray({withBody, noBody, chineseBodyOnly, wrenfoldDoc("fourth")});
}

// Tests in this fixture use core, delegate and instances() from testing::ConsoleEnvironment. Each
// test also gets a fresh bundle that holds the descriptions below.
class WrenfoldConsoleTest : public testing::ConsoleEnvironment {
protected:
  // A console over the test's descriptions, its first row shown and its
  // first instance list applied.
  std::unique_ptr<WrenfoldSkarnViewController> makeConsole() { return makeConsole(instances()); }
  // The fixed 928×700 size keeps layouts, widths and screenshots the same from run to run. A null
  // fetcher gives a console that lists no instance until a notice arrives.
  std::unique_ptr<WrenfoldSkarnViewController> makeConsole(std::shared_ptr<InstancesFetcher> fetcher) {
    auto console = std::make_unique<WrenfoldSkarnViewController>(nullptr, std::move(fetcher));
    console->resize(928, 700);
    // The picker stays empty until the first instance list is applied, and that list comes back
    // from the global queue. Once the list is applied, the picker has at least its "No instance
    // available" row, so a count above zero marks the first list as applied.
    EXPECT_TRUE(testing::spinUntil([&] { return console->instancePopup()->count() > 0; }));
    // Runs whatever was queued for the main thread's next turn, so every test starts with the
    // first row shown.
    testing::drainEvents();
    return console;
  }

  // The rendered description as plain text: each section and each paragraph break reads as "\n",
  // which the expected strings below spell out.
  QString detailText(WrenfoldSkarnViewController& console) const {
    return console.detailTextView()->document()->toPlainText();
  }

  // The picker's item texts in order, as the user would read them down the open list.
  QStringList pickerItems(WrenfoldSkarnViewController& console) const {
    QStringList items;
    for (int i = 0; i < console.instancePopup()->count(); ++i) items.append(console.instancePopup()->itemText(i));
    return items;
  }

  // Posts the change notice with a ready list under "instances". The picker applies such a list at
  // once, on the posting thread, with no fetch and no need to drain events.
  void postInstances(const QList<InstanceSnapshot>& instances) {
    NotificationCenter::defaultCenter().post(TarnlinkCoreManager::instancesDidChangeNotification, &delegate,
                                             {{QStringLiteral("instances"), QVariant::fromValue(instances)}});
  }

  testing::TempBundle testBundle;
  // The descriptions are read once, when the page is made. A test that rewrites api_docs.json
  // before makeConsole therefore changes what that console lists.
  QString docsPath = testBundle.write("api_docs.json", testDocs());
};

// Builds one snapshot for the picker. Only an instance whose client name is exactly "wrenfold" is
// listed; a different case such as "Wrenfold" is dropped.
InstanceSnapshot instance(const QString& client, const QString& id, std::optional<QString> name = {},
                          std::optional<QString> screenName = {}, bool temporary = false) {
  InstanceSnapshot snapshot;
  snapshot.clientName = client;
  snapshot.instanceId = id;
  snapshot.instanceName = std::move(name);
  snapshot.xScreenName = std::move(screenName);
  snapshot.isTemporary = temporary;
  return snapshot;
}

// ---- list, selection and the rendered description ----------------------------------------

TEST_F(WrenfoldConsoleTest, TheListShowsEveryDescriptionAndTheFirstRowIsSelected) {
  // Dark theme: the selected card takes the accent colour at 0.2 fill, a 1.2 border and 0.3 border
  // alpha. Every other card keeps the row colours with a 1.0 border.
  testing::AppearanceScope appearance(AppTheme::dark, Language::english);
  auto console = makeConsole();
  ApiTableView* table = console->tableView();
  ASSERT_EQ(table->numberOfRows(), 4);
  EXPECT_EQ(table->selectedRow(), 0);
  EXPECT_EQ(table->cellAt(1)->nameLabel()->text(), "Name x_status");
  EXPECT_EQ(table->cellAt(1)->summaryLabel()->text(), "Summary of x_status");
  EXPECT_EQ(table->cellAt(0)->objectName(), "ApiCell");

  // The selected row: soft accent fill, accent border and name; the others
  // the row colours.
  const ApiCellView* selected = table->cellAt(0);
  // The selected row's look comes from layerStyle() and the label colours, not from a Qt selection
  // palette.
  EXPECT_EQ(selected->layerStyle().background, hex(u"#FF8A6B", 0.2));
  EXPECT_EQ(selected->layerStyle().borderWidth, 1.2);
  EXPECT_EQ(selected->layerStyle().borderColor, hex(u"#FF8A6B", 0.3));
  EXPECT_EQ(textColor(selected->nameLabel()), hex(u"#FF8A6B"));
  const ApiCellView* other = table->cellAt(1);
  EXPECT_EQ(other->layerStyle().background, hex(u"#1E1E1E"));
  EXPECT_EQ(other->layerStyle().borderWidth, 1.0);
  EXPECT_EQ(other->layerStyle().borderColor, hex(u"#4A4A4A", 0.3));
  EXPECT_EQ(textColor(other->nameLabel()), hex(u"#E5E2E1"));
  EXPECT_EQ(textColor(other->summaryLabel()), hex(u"#C9C5C4"));
  // Making the console alone already shows row 0's description.
  EXPECT_TRUE(detailText(*console).startsWith("Name post_tweet\n"));
}

TEST_F(WrenfoldConsoleTest, NamesAndSummariesFromTheFileAreShownAsTheyAre) {
  // Names and summaries come from the file as they are. The labels must be plain text, so markup
  // shows literally.
  testing::AppearanceScope appearance(AppTheme::dark, Language::english);
  QJsonObject marked = testing::wrenfoldDoc("marked");
  marked.insert("name", R"(<h1 style="font-size:60px">BIG</h1>)");
  marked.insert("summary", "Profile 3 <b>&");
  testBundle.write("api_docs.json", testing::jsonArray({marked}));
  auto console = makeConsole();
  ASSERT_EQ(console->tableView()->numberOfRows(), 1);
  const ApiCellView* cell = console->tableView()->cellAt(0);
  EXPECT_EQ(cell->nameLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(cell->summaryLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(cell->nameLabel()->text(), R"(<h1 style="font-size:60px">BIG</h1>)");
  EXPECT_EQ(cell->summaryLabel()->text(), "Profile 3 <b>&");
  // A name rendered as rich text would turn the 60-pixel h1 into a heading far taller than 40
  // pixels.
  EXPECT_LT(cell->nameLabel()->sizeHint().height(), 40) << "no heading";
}

TEST_F(WrenfoldConsoleTest, AClickSelectsARowAndShowingThePageAgainSelectsTheFirst) {
  testing::AppearanceScope appearance(AppTheme::light, Language::english);
  auto console = makeConsole();
  // The page is shown and painted, so that the click lands on a laid-out cell.
  testing::grabShown(console.get());
  QTest::mouseClick(console->tableView()->cellAt(3), Qt::LeftButton);
  EXPECT_EQ(console->tableView()->selectedRow(), 3);
  EXPECT_TRUE(detailText(*console).startsWith("Name fourth\n"));
  // In the light theme, the selected name takes the darker accent #F5451E over a #FFF1EC fill at
  // 0.4, and the unselected name falls back to #1F1F1F.
  EXPECT_EQ(textColor(console->tableView()->cellAt(3)->nameLabel()), hex(u"#F5451E"));
  EXPECT_EQ(console->tableView()->cellAt(3)->layerStyle().background, hex(u"#FFF1EC", 0.4));
  EXPECT_EQ(textColor(console->tableView()->cellAt(0)->nameLabel()), hex(u"#1F1F1F"));

  // The detail is scrolled down first, so that the checks after the drain prove selectDefaultRow
  // also returns the detail to its top.
  console->detailTextView()->verticalScrollBar()->setValue(40);
  console->selectDefaultRow();
  // selectDefaultRow only queues its work; until the event loop turns, row 3 is still selected.
  EXPECT_EQ(console->tableView()->selectedRow(), 3) << "the selection moves on the next turn";
  testing::drainEvents();
  EXPECT_EQ(console->tableView()->selectedRow(), 0);
  EXPECT_TRUE(detailText(*console).startsWith("Name post_tweet\n"));
  EXPECT_EQ(console->detailTextView()->verticalScrollBar()->value(), 0);
}

TEST_F(WrenfoldConsoleTest, TheArrowKeysMoveTheSelection) {
  // Down twice from row 0 reaches row 2, and Up goes back to row 1. The detail follows each
  // keyboard move just as it follows a click.
  auto console = makeConsole();
  console->tableView()->setFocus();
  QTest::keyClick(console->tableView(), Qt::Key_Down);
  QTest::keyClick(console->tableView(), Qt::Key_Down);
  EXPECT_EQ(console->tableView()->selectedRow(), 2);
  QTest::keyClick(console->tableView(), Qt::Key_Up);
  EXPECT_EQ(console->tableView()->selectedRow(), 1);
  EXPECT_TRUE(detailText(*console).startsWith("Name x_status\n"));
}

// ---- assistive technology ---------------------------------------------------------------

using testing::ListItemReading;

TEST_F(WrenfoldConsoleTest, AssistiveTechnologyReadsTheListAsNamedItemsWithTheSelectedOne) {
  // Assistive technology reads the list under its English name "API Endpoints", and each cell as a
  // list item named by its name label and described by its summary.
  testing::AppearanceScope appearance(AppTheme::dark, Language::english);
  auto console = makeConsole();
  ApiTableView* table = console->tableView();
  QAccessibleInterface* list = testing::describedAs(table);
  EXPECT_EQ(list->role(), QAccessible::List);
  EXPECT_EQ(list->text(QAccessible::Name), "API Endpoints");
  QTest::mouseClick(table->cellAt(2), Qt::LeftButton);
  // The third field marks the selected row (row 2 after the click). The fourth field stays false
  // because the list has no keyboard focus here, unlike the next test.
  const QList<ListItemReading> expected = {{QAccessible::ListItem, "Name post_tweet", false, false},
                                           {QAccessible::ListItem, "Name x_status", false, false},
                                           {QAccessible::ListItem, "Name chinese_body", true, false},
                                           {QAccessible::ListItem, "Name fourth", false, false}};
  EXPECT_EQ(testing::readList(table), expected);
  EXPECT_EQ(testing::describedAs(table->cellAt(1))->text(QAccessible::Description), "Summary of x_status");
  EXPECT_TRUE(testing::describedAs(table->cellAt(1))->state().selectable);
}

TEST_F(WrenfoldConsoleTest, MovingTheSelectionTellsAssistiveTechnologyTheFocusedAndSelectedRow) {
  // The recorder is made before the console, so that the events raised while the page is built can
  // be cleared and are not counted.
  testing::AccessibilityEvents events;
  ASSERT_TRUE(events.recording());
  auto console = makeConsole();
  ApiTableView* table = console->tableView();
  ASSERT_TRUE(testing::focusFromKeyboard(table));
  events.clear();

  // One Down from row 0 must raise focus and selection on row 1, selection-remove on row 0 and
  // selection-within on the list. The readings then show row 1 as both selected and focused.
  QTest::keyClick(table, Qt::Key_Down);
  EXPECT_TRUE(events.contains(QAccessible::Focus, table->cellAt(1)));
  EXPECT_TRUE(events.contains(QAccessible::Selection, table->cellAt(1)));
  EXPECT_TRUE(events.contains(QAccessible::SelectionRemove, table->cellAt(0)));
  EXPECT_TRUE(events.contains(QAccessible::SelectionWithin, table));
  const QList<ListItemReading> rows = testing::readList(table);
  ASSERT_EQ(rows.size(), 4);
  EXPECT_EQ(rows[0], (ListItemReading{QAccessible::ListItem, "Name post_tweet", false, false}));
  EXPECT_EQ(rows[1], (ListItemReading{QAccessible::ListItem, "Name x_status", true, true}));
  EXPECT_EQ(testing::describedAs(table)->focusChild(), testing::describedAs(table->cellAt(1)));

  // Up at the first row selects nothing new and tells nothing.
  QTest::keyClick(table, Qt::Key_Up);
  // The first Up brings the selection back to row 0. Only the second Up, pressed at the top, has
  // to stay silent.
  events.clear();
  QTest::keyClick(table, Qt::Key_Up);
  EXPECT_TRUE(events.events().isEmpty());
}

TEST_F(WrenfoldConsoleTest, ThePickerIsNamedByItsLabelAndValuedByItsItem) {
  testing::AppearanceScope appearance(AppTheme::dark, Language::english);
  auto console = makeConsole();
  // A real instance is posted, so the picker's value is a title and not the placeholder text.
  postInstances({instance("wrenfold", "w-1", QStringLiteral("Profile 1"))});
  testing::drainEvents();
  QComboBox* picker = console->instancePopup();
  QAccessibleInterface* face = testing::describedAs(picker);
  EXPECT_EQ(face->role(), QAccessible::ComboBox);
  EXPECT_EQ(face->text(QAccessible::Name), "TARGET INSTANCE");
  EXPECT_EQ(face->text(QAccessible::Value), picker->currentText());
  EXPECT_FALSE(picker->currentText().isEmpty());
  EXPECT_TRUE(face->state().collapsed);
  // The label on screen names it too: its buddy is the picker.
  const auto labels = face->relations(QAccessible::Label);
  ASSERT_EQ(labels.size(), 1);
  EXPECT_EQ(labels[0].first->text(QAccessible::Name), "TARGET INSTANCE");
  ASSERT_EQ(face->childCount(), 1);
  // The picker's only accessible child is its drop-down view.
  EXPECT_EQ(face->child(0)->object(), picker->view());

  // The nested scope switches the language while the console lives. The label's name, and through
  // it the picker's name, changes with no rebuild, and so do the list's names.
  testing::AppearanceScope chinese(AppTheme::dark, Language::chinese);
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("目标实例"));
  EXPECT_EQ(testing::readList(console->tableView()).front().name, QStringLiteral("名称 post_tweet"));
}

struct RenderCase {
  int row;
  Language language;
  const char* expected;
};

TEST_F(WrenfoldConsoleTest, TheRenderedSectionsFollowTheDescriptionAndTheLanguage) {
  // The curl example is read back from the same JSON the console loads, so the expected text can't
  // drift from the file.
  const QString postCurl = QJsonDocument::fromJson(testDocs()).array()[0].toObject()["curl"].toString();
  const RenderCase cases[] = {
      {0, Language::english,
       "Name post_tweet\nPOST /api/v1/x/post_tweet\n\nSUMMARY\nSummary of post_tweet\nDESCRIPTION\n"
       "Description of post_tweet\nREQUEST BODY\n{\"id\":\"post_tweet\"}\ncURL EXAMPLE\n@CURL@\n"
       "RESPONSE FORMAT\n{\"ok\":true}\n"},
      {0, Language::chinese,
       "名称 post_tweet\nPOST /api/v1/x/post_tweet\n\n摘要\n摘要 post_tweet\n描述\n描述 post_tweet\n"
       "请求体\n{\"id\":\"post_tweet\"} // 中文\ncURL 示例\n@CURL@\n响应格式\n{\"ok\":true}\n"},
      {1, Language::english,
       "Name x_status\nGET /api/v1/x/x_status\n\nSUMMARY\nSummary of x_status\nDESCRIPTION\n"
       "Description of x_status\ncURL EXAMPLE\ncurl http://127.0.0.1:10088/api/v1/x/x_status\n"
       "RESPONSE FORMAT\n{\"ok\":true}\n"},
      {1, Language::chinese,
       "Name x_status\nGET /api/v1/x/x_status\n\n摘要\n摘要 x_status\n描述\n描述 x_status\n"
       "cURL 示例\ncurl http://127.0.0.1:10088/api/v1/x/x_status\n响应格式\n{\"ok\":true}\n"},
      {2, Language::english,
       "Name chinese_body\nGET /api/v1/x/chinese_body\n\nSUMMARY\nSummary of chinese_body\nDESCRIPTION\n"
       "Description of chinese_body\ncURL EXAMPLE\ncurl http://127.0.0.1:10088/api/v1/x/chinese_body\n"
       "RESPONSE FORMAT\n{\"ok\":true}\n"},
      {2, Language::chinese,
       "名称 chinese_body\nGET /api/v1/x/chinese_body\n\n摘要\n摘要 chinese_body\n描述\n描述 chinese_body\n"
       "请求体\n{\"id\":\"chinese_body\"} // 中文\ncURL 示例\ncurl http://127.0.0.1:10088/api/v1/x/chinese_body\n"
       "响应格式\n{\"ok\":true}\n"},
  };
  // Each case makes a new console, so it starts from row 0. Selecting the case's row then replaces
  // the whole detail.
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.row);
    SCOPED_TRACE(str(LanguageManager::rawValue(c.language)));
    testing::AppearanceScope appearance(AppTheme::dark, c.language);
    auto console = makeConsole();
    console->tableView()->selectRow(c.row);
    // Only row 0 has the long curl. Rows 1 and 2 show the example the description helper gives
    // them, which plainly names their own path.
    const QString expected = QString::fromUtf8(c.expected).replace("@CURL@", postCurl);
    EXPECT_EQ(detailText(*console), expected);
  }
}

TEST_F(WrenfoldConsoleTest, EachSectionHasItsFontColourAndParagraphStyle) {
  testing::AppearanceScope appearance(AppTheme::light, Language::english);
  auto console = makeConsole();
  QTextDocument* document = console->detailTextView()->document();
  const QString text = document->toPlainText();
  // Finds the first place a piece of text appears in the detail. A missing piece fails with its
  // text shown and returns -1.
  const auto at = [&](const char* piece) {
    const auto position = static_cast<int>(text.indexOf(QString::fromUtf8(piece)));
    EXPECT_GE(position, 0) << piece;
    return position;
  };

  const QTextCharFormat title = formatAt(document, at("Name post_tweet"));
  EXPECT_EQ(title.font().pixelSize(), 24);
  EXPECT_EQ(title.font().weight(), QFont::DemiBold);
  EXPECT_EQ(title.foreground().color(), hex(u"#1F1F1F"));
  EXPECT_EQ(blockAt(document, at("Name post_tweet")).bottomMargin(), 16);
  EXPECT_EQ(blockAt(document, at("Name post_tweet")).lineHeight(), 2);
  EXPECT_EQ(blockAt(document, at("Name post_tweet")).lineHeightType(), QTextBlockFormat::LineDistanceHeight);

  // On the method line, "POST" takes the accent in a monospaced DemiBold 13 px font, and the path
  // takes the secondary colour at Normal weight. The line's paragraph keeps the default zero
  // margin.
  const QTextCharFormat method = formatAt(document, at("POST /api"));
  EXPECT_EQ(method.foreground().color(), hex(u"#F5451E"));
  EXPECT_EQ(method.font().pixelSize(), 13);
  EXPECT_EQ(method.font().weight(), QFont::DemiBold);
  EXPECT_TRUE(method.font().fixedPitch());
  const QTextCharFormat path = formatAt(document, at("/api/v1/x/post_tweet"));
  EXPECT_EQ(path.foreground().color(), hex(u"#5F5F5F"));
  EXPECT_EQ(path.font().weight(), QFont::Normal);
  EXPECT_EQ(blockAt(document, at("POST /api")).bottomMargin(), 0) << "the method line has no paragraph style";

  // Section headings take a 12-pixel top margin and an 8-pixel bottom margin. Body text uses line
  // spacing 6 and a bottom margin of 16.
  const QTextCharFormat heading = formatAt(document, at("SUMMARY"));
  EXPECT_EQ(heading.foreground().color(), hex(u"#1F1F1F"));
  EXPECT_EQ(heading.font().pixelSize(), 13);
  EXPECT_EQ(heading.font().weight(), QFont::DemiBold);
  EXPECT_EQ(blockAt(document, at("SUMMARY")).topMargin(), 12);
  EXPECT_EQ(blockAt(document, at("SUMMARY")).bottomMargin(), 8);

  const QTextCharFormat summary = formatAt(document, at("Summary of"));
  EXPECT_EQ(summary.foreground().color(), hex(u"#5F5F5F"));
  EXPECT_EQ(blockAt(document, at("Summary of")).lineHeight(), 6);
  EXPECT_EQ(blockAt(document, at("Summary of")).bottomMargin(), 16);

  // The request body is green, monospaced and 12 px. The curl block sits on the code background
  // and starts in the accent colour of its highlighted "curl".
  const QTextCharFormat body = formatAt(document, at("{\"id\""));
  EXPECT_EQ(body.foreground().color(), hex(u"#16A34A"));
  EXPECT_EQ(body.font().pixelSize(), 12);
  EXPECT_TRUE(body.font().fixedPitch());
  EXPECT_EQ(blockAt(document, at("{\"id\"")).lineHeight(), 4);

  const int curl = at("curl -X");
  EXPECT_EQ(formatAt(document, curl).background().color(), DSV2::codeBackground());
  EXPECT_EQ(formatAt(document, curl).foreground().color(), hex(u"#F5451E"));
  EXPECT_EQ(blockAt(document, curl).lineHeight(), 4);

  // The response format is also monospaced and 12 px, but in the primary colour, not green.
  const QTextCharFormat response = formatAt(document, at("{\"ok\""));
  EXPECT_EQ(response.foreground().color(), hex(u"#1F1F1F"));
  EXPECT_EQ(response.font().pixelSize(), 12);
  EXPECT_TRUE(response.font().fixedPitch());
}

TEST(WrenfoldConsoleWithoutDocsTest, NoDescriptionsLeaveTheListAndTheDetailEmpty) {
  // The temporary home, an empty bundle and the working-directory scope leave api_docs.json in
  // none of the places the page looks. The page must handle that in silence: the captured stdout
  // has to stay empty.
  testing::TempHome home;
  testing::TempBundle emptyBundle;
  testing::WorkingDirectoryScope workingDirectory;
  ::testing::internal::CaptureStdout();
  WrenfoldSkarnViewController console;
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // With no rows, selectDefaultRow selects nothing and leaves the detail empty. The "Select"
  // placeholder is not shown either.
  console.selectDefaultRow();
  testing::drainEvents();
  EXPECT_EQ(console.tableView()->numberOfRows(), 0);
  EXPECT_EQ(console.tableView()->selectedRow(), -1);
  EXPECT_TRUE(console.detailTextView()->document()->isEmpty()) << "not even the placeholder";
  // Lets the global queue and the hand-back to the main thread finish while the console still
  // exists.
  waitForGlobalQueue();
  testing::drainEvents();
}

// ---- curl highlighting ------------------------------------------------------------------

constexpr ColorPair accentColor = Palette::accent;
// Each Palette colour pair is checked in both themes by the same names. Addresses are blue, POST
// is green, DELETE is red, untouched text is secondary, and curl, "-X", "-H", "-d" and PUT take
// the accent.
constexpr ColorPair blueColor = Palette::info;
constexpr ColorPair greenColor = Palette::success;
constexpr ColorPair redColor = Palette::error;
constexpr ColorPair plainColor = Palette::secondaryText;

// Tokens are found as substrings, not whole words, and only the first of each is coloured. The
// span's number picks which occurrence of its text it means.
TEST(WrenfoldCurlHighlightTest, TheFirstOccurrenceOfEachTokenAndTheFirstAddressAreColoured) {
  testing::TempHome home;
  // Case by case: the address stops before "?x=1", and the second "-H" stays plain. The first "-d"
  // found lies inside "--data-raw", so the standalone "-d" stays plain. "curlGETter" colours
  // "curl" and "GET" but not "ter". The quoted second POST stays plain.
  const struct {
    const char* curl;
    std::vector<testing::Span> expected;
  } cases[] = {
      {"curl -X DELETE http://127.0.0.1:10088/api/v1/x/tweets/12?x=1 -H 'A: b' -H 'C: d'",
       {{"curl", 0, accentColor},
        {"-X", 0, accentColor},
        {"DELETE", 0, redColor},
        {"http://127.0.0.1:10088/api/v1/x/tweets/12", 0, blueColor},
        {"?x=1", 0, plainColor},
        {"-H", 0, accentColor},
        {"-H", 1, plainColor},
        {"'A: b'", 0, plainColor}}},
      {"curl --data-raw '{}' -d x http://localhost/a", {{"-d", 0, accentColor}, {"-d", 1, plainColor}, {"http://localhost/a", 0, blueColor}}},
      {"curlGETter -X PUT https://h/p",
       {{"curl", 0, accentColor}, {"GET", 0, blueColor}, {"ter", 0, plainColor}, {"PUT", 0, accentColor}, {"https://h/p", 0, blueColor}}},
      {"curl -X POST http://a/b -d 'POST'", {{"POST", 0, greenColor}, {"POST", 1, plainColor}, {"-d", 0, accentColor}}},
  };
  for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
    testing::AppearanceScope appearance(theme, Language::english);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.curl);
      const QString curl = QString::fromUtf8(c.curl);
      const StyledText highlighted = WrenfoldSkarnViewController::highlightCurl(curl);
      // Highlighting only colours: the text is unchanged, set in the small monospaced font, with
      // no paragraph style of its own.
      EXPECT_EQ(highlighted.text(), curl);
      EXPECT_EQ(highlighted.formatAt(0).font(), DSV2::fontMonoSm());
      testing::expectSpans(highlighted, c.expected);
      EXPECT_FALSE(highlighted.paragraphStyleAt(0)) << "no line spacing of its own";
    }
  }
}

// ---- the instance picker ----------------------------------------------------------------

// The picker's tests never show the page: nothing is painted, so they can run
// under ThreadSanitizer (Qt's raster engine paints on threads of its own).
class WrenfoldPickerTest : public WrenfoldConsoleTest {};
// The picker's looks: these show and paint the page, so they stay out of the
// ThreadSanitizer run.
class WrenfoldPickerLooksTest : public WrenfoldConsoleTest {};

TEST(WrenfoldDisplayNameTest, NamesScreenNamesAndIdsAsThePickerShowsThem) {
  // Dark theme is used for both languages, since only the temporary suffix depends on the
  // language.
  testing::TempHome home;
  const struct {
    InstanceSnapshot instance;
    const char* english;
    const char* chinese;
  } cases[] = {
      {instance("wrenfold", "wf-1", " \n Work profile\t"), "Work profile", "Work profile"},
      {instance("wrenfold", "wf-2", "   ", "  jack  "), "@jack", "@jack"},
      {instance("wrenfold", "0123456789abcdef", std::nullopt, " "), "[01234567...]", "[01234567...]"},
      {instance("wrenfold", "abc"), "[abc...]", "[abc...]"},
      {instance("wrenfold", "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"),
       "[e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301...]",
       "[e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301...]"},
      {instance("wrenfold", "tmp-1", "Work", std::nullopt, true), "Work (Legacy)", "Work (旧版)"},
      {instance("wrenfold", "tmp-123456789", std::nullopt, std::nullopt, true), "[tmp-1234...] (Legacy)",
       "[tmp-1234...] (旧版)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(str(c.instance.instanceId));
    testing::AppearanceScope english(AppTheme::dark, Language::english);
    EXPECT_EQ(WrenfoldSkarnViewController::displayName(c.instance), QString::fromUtf8(c.english));
    testing::AppearanceScope chinese(AppTheme::dark, Language::chinese);
    EXPECT_EQ(WrenfoldSkarnViewController::displayName(c.instance), QString::fromUtf8(c.chinese));
  }
  // A name of ten million characters: trimmed, its head kept and the cut
  // marked.
  const QString huge = QString(10 * 1000 * 1000, QLatin1Char('W'));
  EXPECT_EQ(WrenfoldSkarnViewController::displayName(instance("wrenfold", "wf-long", " " + huge + " ")),
            QString(shownCharacters, QLatin1Char('W')) + QChar(0x2026));
  EXPECT_EQ(WrenfoldSkarnViewController::displayName(instance("wrenfold", "wf-long", std::nullopt, huge)),
            "@" + QString(shownCharacters, QLatin1Char('W')) + QChar(0x2026));
}

TEST_F(WrenfoldPickerTest, ThePickerListsOnlyWrenfoldInstancesFromTheChangeNotice) {
  testing::AppearanceScope appearance(AppTheme::dark, Language::english);
  auto console = makeConsole();
  const struct {
    const char* what;
    QList<InstanceSnapshot> posted;
    QStringList items;
  } cases[] = {
      {"mixed clients",
       {instance("wrenfold", "wf-1", "Work"), instance("cobaltfin", "cf-1", "Chat"),
        instance("wrenfold", "0123456789", std::nullopt, "jack"), instance("Wrenfold", "wf-3", "Capitalised")},
       {"Work", "@jack"}},
      {"only other clients", {instance("cobaltfin", "cf-1", "Chat")}, {"No instance available"}},
      {"nothing connected", {}, {"No instance available"}},
      {"one temporary", {instance("wrenfold", "tmp-0123456789", std::nullopt, std::nullopt, true)},
       {"[tmp-0123...] (Legacy)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    postInstances(c.posted);
    EXPECT_EQ(pickerItems(*console), c.items) << "applied at once, on the posting thread";
    // Each applied list selects its first row.
    EXPECT_EQ(console->instancePopup()->currentIndex(), 0);
    const bool none = c.items == QStringList{"No instance available"};
    EXPECT_EQ(console->instanceSnapshots().size(), none ? 0 : c.items.size());
    // The picker keeps the light look in both themes. Instance titles use its primary #1F1F1F, and
    // the placeholder uses red #DC2626. Every row uses the small monospaced font.
    const QColor color = console->instancePopup()->itemData(0, Qt::ForegroundRole).value<QColor>();
    // The picker keeps its light face in both themes; its titles take the
    // light look's primary or red.
    EXPECT_EQ(color, none ? hex(u"#DC2626") : hex(u"#1F1F1F"));
    EXPECT_EQ(console->instancePopup()->itemData(0, Qt::FontRole).value<QFont>(), DSV2::fontMonoSm());
  }
}

// A paint device that keeps the texts drawn on it, in order, and draws
// nothing else.
class TextRecorder : public QPaintDevice {
public:
  // The device reports a fixed size and 96 DPI, so the item view lays out its text and elides it
  // exactly as on screen, without drawing any pixels.
  explicit TextRecorder(QSize size) : size_(size) {}
  ~TextRecorder() override = default;

  QPaintEngine* paintEngine() const override { return &engine_; }
  QString drawn() const { return texts_.join(QString()); }

protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      // Millimetres at 96 DPI: 96 pixels make 25.4 mm, so mm = px × 254 / 960; for example, 960 px
      // reports 254 mm.
      case PdmWidthMM: return size_.width() * 254 / 960;
      case PdmHeightMM: return size_.height() * 254 / 960;
      case PdmDepth: return 32;
      case PdmNumColors: return std::numeric_limits<int>::max();
      case PdmDevicePixelRatio: return 1;
      // QPaintDevice's fixed scale multiplied by this device's ratio of 1.
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return 96;  // the DPI values
    }
  }

private:
  class Engine : public QPaintEngine {
  public:
    // Declaring every feature lets QPainter hand text straight to drawTextItem instead of
    // emulating it through other drawing calls.
    explicit Engine(QStringList& texts) : QPaintEngine(QPaintEngine::AllFeatures), texts_(texts) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    // Only text is kept, in the order drawn. Backgrounds, icons and frames fall into the empty
    // overrides above.
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts_.append(item.text()); }
    Type type() const override { return QPaintEngine::User; }

  private:
    QStringList& texts_;
  };

  QSize size_;
  QStringList texts_;
  // paintEngine() is const yet returns a writable engine, so the engine is mutable. It is declared
  // after texts_, so the list it binds to is already built.
  mutable Engine engine_{texts_};
};

// The open list draws a title longer than its row cut once, at its end,
// like the closed face: a name so long it was cut to its shown head shows
// one "…", not a second one in the middle of the row.
TEST_F(WrenfoldPickerLooksTest, TheOpenListCutsALongTitleOnceAtItsEnd) {
  // Case one arrives already cut to its shown head with "…", and the row must not add a second
  // mark. Case two is short enough to arrive whole, but wider than the row.
  const QString head = QStringLiteral("Research-profile-");
  const struct {
    const char* name;
    QString title;
  } cases[] = {{"a name longer than is ever shown", head + QString(shownCharacters + 900, QLatin1Char('W'))},
               {"a name longer than its row", head + QStringLiteral("e\u0301").repeated(300)}};
  testing::AppearanceScope appearance(AppTheme::light, Language::english);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto console = makeConsole();
    testing::grabShown(console.get());
    postInstances({instance("wrenfold", "wf-1", c.title)});
    testing::drainEvents();
    QComboBox* picker = console->instancePopup();
    picker->showPopup();
    QAbstractItemView* list = picker->view();
    ASSERT_TRUE(testing::spinUntil([&] { return list->window()->isVisible(); }));
    testing::drainEvents();
    // Only row 0's rectangle is rendered, so the recorder sees that title alone.
    const QRect row = list->visualRect(list->model()->index(0, 0));
    TextRecorder recorder(list->viewport()->size());
    list->viewport()->render(&recorder, QPoint(), QRegion(row));
    const QString drawn = recorder.drawn();
    // Exactly one "…", at the end, and what comes before it must be the title's head and longer
    // than "Research-profile-".
    EXPECT_EQ(drawn.count(QChar(0x2026)), 1) << str(drawn.left(200));
    EXPECT_TRUE(drawn.endsWith(QChar(0x2026))) << str(drawn.right(40));
    EXPECT_TRUE(c.title.startsWith(drawn.chopped(1))) << "the title's head";
    EXPECT_GT(drawn.size(), head.size());
    picker->hidePopup();
    testing::drainEvents();
  }
}

// A long name is cut before it reaches the picker; its face ends in "…"
// where the room ends and keeps within its row (the refresh button stays
// where it was), the whole name is the tooltip, the list it pops up is no
// wider than the page, and a tooltip of a long unbroken name wraps and stays
// on the screen even at its right edge.
TEST_F(WrenfoldPickerLooksTest, ALongNameStaysWithinItsRowAndItsListAndTooltipStayOnScreen) {
  // A long name whose tail is combining pairs, checked in both themes for screenshots.
  const QString longName = QStringLiteral("Research-profile-of-the-quarterly-market-analysis-team-") +
                           QStringLiteral("e\u0301").repeated(200);
  for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
    const QString suffix = theme == AppTheme::dark ? "_dark_en" : "_light_en";
    SCOPED_TRACE(str(suffix));
    testing::AppearanceScope appearance(theme, Language::english);
    auto console = makeConsole();
    testing::grabShown(console.get());
    QComboBox* picker = console->instancePopup();
    FlatButton* refresh = console->refreshInstancesButton();
    // The refresh button's left edge and the picker's width before the long name, so the checks
    // can show the picker grew and pushed the button right but not off the page.
    const int refreshBefore = refresh->mapTo(console.get(), QPoint(0, 0)).x();
    const int shortWidth = picker->width();

    postInstances({instance("wrenfold", "wf-1", longName), instance("wrenfold", "wf-2", "Work")});
    testing::drainEvents();
    const QString image = testing::saveScreenshot(console.get(), "wrenfold_picker_long_name" + suffix);
    EXPECT_FALSE(image.isEmpty());
    EXPECT_EQ(picker->itemText(0), longName);
    // The item keeps the whole name. The tooltip carries the shown form of the name and the id on
    // a second line, passed through plainToolTip.
    EXPECT_EQ(picker->toolTip(), plainToolTip(shownName(longName) + "\nID: wf-1")) << "the whole name, and the id";
    EXPECT_EQ(picker->itemData(1, Qt::ToolTipRole).toString(), plainToolTip("Work\nID: wf-2"));
    const QRect row = picker->parentWidget()->rect();
    EXPECT_LE(picker->geometry().right(), row.right());
    // The face grows at most to pickerMaxTitleWidth (420) plus 64 for the rest of the control, so
    // 484 pixels, and never shrinks below its width with a short title.
    EXPECT_LE(picker->width(), WrenfoldSkarnViewController::pickerMaxTitleWidth + 64) << "it grows only up to its bound";
    EXPECT_GE(picker->width(), shortWidth);
    // The button's right edge stays at least 24 pixels inside the page.
    EXPECT_LE(refresh->mapTo(console.get(), QPoint(refresh->width(), 0)).x(), console->width() - 24)
        << "the refresh button stays on the page";
    EXPECT_GE(refresh->mapTo(console.get(), QPoint(0, 0)).x(), refreshBefore);

    picker->showPopup();
    QWidget* list = picker->view()->window();
    ASSERT_TRUE(testing::spinUntil([&] { return list->isVisible(); }));
    // The page rectangle is in global coordinates, since the popped-up list is a top-level window.
    const QRect page(console->mapToGlobal(QPoint(0, 0)), console->size());
    EXPECT_TRUE(page.contains(list->geometry())) << "no wider than the page, and on it";
    EXPECT_FALSE(testing::saveScreenshot(list, "wrenfold_picker_list" + suffix).isEmpty());
    picker->hidePopup();

    // The tooltip of a long name without a blank, shown at the screen's
    // right edge.
    const QRect screen = console->screen()->geometry();
    // A 3000-character word with no blank, asked for 2 pixels from the screen's right edge. The
    // tooltip must wrap and move so it lies fully on the screen.
    QToolTip::showText(QPoint(screen.right() - 2, screen.top() + 40), plainToolTip(QString(3000, QLatin1Char('W'))),
                       console.get());
    QWidget* tip = nullptr;
    ASSERT_TRUE(testing::spinUntil([&] {
      // Qt's tooltip window is the private QTipLabel class, so it is found by class name among the
      // top-level widgets.
      for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
      }
      return tip != nullptr;
    }));
    EXPECT_TRUE(screen.contains(tip->geometry())) << "on the screen, wrapped: " << tip->geometry().x() << "," << tip->geometry().y() << " " << tip->width() << "x" << tip->height() << " in " << screen.width() << "x" << screen.height();
    // Wrapping keeps the tooltip to two thirds of the screen plus 32; for example, at most 1312
    // pixels on a 1920-wide screen.
    EXPECT_LE(tip->width(), screen.width() * 2 / 3 + 32);
    // The picture: the page where it lies on the screen, the tooltip over it.
    const QPixmap tipImage = tip->grab();
    // The tooltip is painted at its place relative to the screen, over the page grabbed at its own
    // screen position, so the picture shows where the user would see it.
    const QPoint tipAt = tip->geometry().topLeft() - screen.topLeft();
    QImage shot(screen.size(), QImage::Format_ARGB32);
    shot.fill(Qt::darkGray);
    QPainter painter(&shot);
    painter.drawImage(console->mapToGlobal(QPoint(0, 0)) - screen.topLeft(), testing::grabShown(console.get()));
    painter.drawPixmap(tipAt, tipImage);
    painter.end();
    EXPECT_TRUE(shot.save(testing::screenshotsFolder() + "/wrenfold_long_tooltip_at_screen_edge" + suffix + ".png"));
    QToolTip::hideText();
    testing::drainEvents();
  }
}

TEST_F(WrenfoldPickerTest, ThePickerFetchesTheListWhenItIsMadeAndOnANoticeWithoutAList) {
  // Entries given no client name are listed, and the cobaltfin entry is dropped. The list is
  // fetched while makeConsole waits for the first list.
  core.setInstancesJSON(testing::instancesJson({
      {.clientName = "cobaltfin", .instanceId = "cf-1", .instanceName = "Chat"},
      {.instanceId = "wf-1", .instanceName = "Desk"},
  }));
  auto console = makeConsole();
  EXPECT_EQ(pickerItems(*console), QStringList({"Desk"}));

  core.setInstancesJSON(testing::instancesJson({{.instanceId = "wf-2", .xScreenName = "jill"}}));
  // A notice with no "instances" list makes the page fetch again; the fetched list then arrives
  // through the global queue, hence the spin.
  NotificationCenter::defaultCenter().post(TarnlinkCoreManager::instancesDidChangeNotification, &delegate);
  EXPECT_TRUE(testing::spinUntil([&] { return pickerItems(*console) == QStringList({"@jill"}); }));

  core.setInstancesJSON(testing::instancesJson({{.instanceId = "wf-3", .instanceName = "Other key"}}));
  // A value under "instances" that is not a list of snapshots counts as no list, so the page
  // fetches again.
  NotificationCenter::defaultCenter().post(TarnlinkCoreManager::instancesDidChangeNotification, &delegate,
                                           {{QStringLiteral("instances"), QStringLiteral("not a list")}});
  EXPECT_TRUE(testing::spinUntil([&] { return pickerItems(*console) == QStringList({"Other key"}); }));
}

TEST_F(WrenfoldPickerTest, WithoutAServiceManagerThePickerShowsNoInstance) {
  // With no fetcher, the picker is filled with the placeholder alone.
  auto console = makeConsole(nullptr);
  EXPECT_EQ(pickerItems(*console), QStringList({"No instance available"}));
}

TEST_F(WrenfoldPickerTest, TheRefreshAnimatesUntilItsFetchReturnsAndThenAppliesTheList) {
  testing::AppearanceScope appearance(AppTheme::dark, Language::english);
  // The idle button: the first frame symbol, secondary colour on #3A3A3A, 32×32.
  auto console = makeConsole();
  FlatButton* button = console->refreshInstancesButton();
  EXPECT_EQ(button->text(), "\u21BB");
  EXPECT_EQ(button->titleColor(), hex(u"#C9C5C4"));
  EXPECT_EQ(button->layerStyle().background, hex(u"#3A3A3A"));
  EXPECT_EQ(button->size(), QSize(32, 32));
  // makeConsole has already begun one fetch, so later counts are taken relative to this one.
  const int fetchesBefore = core.fetchesBegun();

  core.setInstancesJSON(testing::instancesJson({{.instanceId = "wf-1", .instanceName = "Desk"}}));
  // The gate holds the fetch open, so the refreshing state can be seen: button and picker
  // disabled, and the accent fill at 0.16 with a border at 0.5.
  core.closeGate();
  button->click();
  EXPECT_TRUE(console->isRefreshingInstances());
  EXPECT_FALSE(button->isEnabled());
  EXPECT_FALSE(console->instancePopup()->isEnabled());
  EXPECT_EQ(button->layerStyle().background, hex(u"#FF8A6B", 0.16));
  EXPECT_EQ(button->layerStyle().borderColor, hex(u"#FF8A6B", 0.5));
  EXPECT_EQ(button->titleColor(), hex(u"#FF8A6B"));
  ASSERT_NE(console->refreshAnimationTimer(), nullptr);
  EXPECT_TRUE(console->refreshAnimationTimer()->isActive());
  // 120 ms is refreshFrameIntervalMs.
  EXPECT_EQ(console->refreshAnimationTimer()->interval(), 120);

  // The symbols cycle while the fetch is held.
  std::set<int> framesSeen;
  // Spins until all four frame indices have been seen. At each check the button shows
  // refreshFrames at the current index.
  EXPECT_TRUE(testing::spinUntil([&] {
    framesSeen.insert(console->refreshFrameIndex());
    EXPECT_EQ(button->text(), WrenfoldSkarnViewController::refreshFrames[console->refreshFrameIndex()]);
    return framesSeen.size() == 4;
  }));

  // A second click while refreshing starts nothing.
  console->refreshInstancesClicked();
  testing::drainEvents();
  EXPECT_TRUE(testing::spinUntil([&] { return core.fetchesBegun() == fetchesBefore + 1; }));
  EXPECT_EQ(core.fetchesBegun(), fetchesBefore + 1);
  EXPECT_EQ(pickerItems(*console), QStringList({"No instance available"}));

  core.openGate();
  // After the gate opens, the list is applied once refreshApplyDelayMs has passed and the refresh
  // ends. The timer is then gone, and the idle look and symbol return.
  ASSERT_TRUE(testing::spinUntil([&] { return !console->isRefreshingInstances(); }));
  EXPECT_EQ(pickerItems(*console), QStringList({"Desk"})) << "the list is applied as the refresh ends";
  EXPECT_EQ(console->refreshAnimationTimer(), nullptr);
  EXPECT_TRUE(button->isEnabled());
  EXPECT_TRUE(console->instancePopup()->isEnabled());
  EXPECT_EQ(button->text(), "\u21BB");
  EXPECT_EQ(button->titleColor(), hex(u"#C9C5C4"));
  EXPECT_EQ(button->layerStyle().background, hex(u"#3A3A3A"));
  EXPECT_EQ(core.fetchesBegun(), fetchesBefore + 1);
}

TEST_F(WrenfoldPickerTest, ANoticeDuringARefreshIsAppliedAtOnce) {
  auto console = makeConsole();
  // The core's list is left empty here, so the refresh's own fetch returns no instance.
  core.closeGate();
  console->refreshInstancesClicked();
  postInstances({instance("wrenfold", "wf-9", "Noticed")});
  // A notice's list replaces the picker even mid-refresh, and refreshing keeps going.
  EXPECT_EQ(pickerItems(*console), QStringList({"Noticed"}));
  EXPECT_TRUE(console->isRefreshingInstances());
  core.openGate();
  ASSERT_TRUE(testing::spinUntil([&] { return !console->isRefreshingInstances(); }));
  // The refresh's list is applied when it ends, over the noticed one, which leaves only the
  // placeholder.
  EXPECT_EQ(pickerItems(*console), QStringList({"No instance available"})) << "the refresh's own list comes last";
}

TEST_F(WrenfoldPickerTest, AConsoleGoneBeforeItsRefreshEndsIsLeftAlone) {
  auto console = makeConsole();
  core.closeGate();
  console->refreshInstancesClicked();
  // Two fetches have begun, one at construction and one from the refresh, so the held fetch really
  // is in flight when the console dies.
  ASSERT_TRUE(testing::spinUntil([&] { return core.fetchesBegun() >= 2; }));
  console.reset();
  // Destroying the console removes its observer, so later notices reach nothing.
  EXPECT_EQ(NotificationCenter::defaultCenter().observerCount(TarnlinkCoreManager::instancesDidChangeNotification), 0)
      << "the page left the notification centre";
  // The fetch ends and its hand-off finds the page gone (the sanitizer
  // builds would see a use after free).
  core.openGate();
  // The held fetch finishes on the global queue after the page is gone. Its hand-back must then do
  // nothing, which the page's weakly held alive_ token allows.
  waitForGlobalQueue();
  testing::drainEvents();
}

TEST_F(WrenfoldConsoleTest, ThePickerKeepsTheLightLookOnADarkSystem) {
  const QPalette system = QApplication::palette();
  // A dark application palette is set before the console is made. The picker's button and window
  // colours must still read light, with a lightness above 200 out of 255. The system palette is
  // put back afterwards.
  QApplication::setPalette(QPalette(QColor(u"#2A2A2A"), QColor(u"#1E1E1E")));
  testing::drainEvents();
  auto console = makeConsole();
  EXPECT_GT(console->instancePopup()->palette().color(QPalette::Button).lightness(), 200);
  EXPECT_GT(console->instancePopup()->palette().color(QPalette::Window).lightness(), 200);
  QApplication::setPalette(system);
  testing::drainEvents();
}

// ---- language and theme -----------------------------------------------------------------

TEST_F(WrenfoldConsoleTest, ALanguageChangeRetitlesThePageAndRendersAgain) {
  // The page starts in English with the placeholder, and row 2 is selected so the Chinese-only
  // body can show.
  testing::AppearanceScope english(AppTheme::dark, Language::english);
  auto console = makeConsole();
  EXPECT_EQ(console->headerTitleLabel()->text(), "Wrenfold");
  EXPECT_EQ(console->instanceLabel()->text(), "TARGET INSTANCE");
  EXPECT_EQ(pickerItems(*console), QStringList({"No instance available"}));
  console->tableView()->selectRow(2);

  {
    testing::AppearanceScope chinese(AppTheme::dark, Language::chinese);
    EXPECT_EQ(console->instanceLabel()->text(), "目标实例");
    EXPECT_EQ(pickerItems(*console), QStringList({"无可用实例"}));
    EXPECT_EQ(console->tableView()->cellAt(0)->nameLabel()->text(), "名称 post_tweet");
    // x_status has no Chinese name, so its cell keeps the English one.
    EXPECT_EQ(console->tableView()->cellAt(1)->nameLabel()->text(), "Name x_status") << "no Chinese name";
    // The language change keeps the selection and renders the same row again, now with its Chinese
    // body.
    EXPECT_EQ(console->tableView()->selectedRow(), 2);
    EXPECT_TRUE(detailText(*console).startsWith("名称 chinese_body\n"));
    EXPECT_TRUE(detailText(*console).contains("请求体\n"));

    // Listed instances keep their titles until the list is applied again.
    postInstances({instance("wrenfold", "tmp-1", "Work", std::nullopt, true)});
    EXPECT_EQ(pickerItems(*console), QStringList({"Work (旧版)"}));
  }
  EXPECT_EQ(pickerItems(*console), QStringList({"Work (旧版)"}));
  EXPECT_EQ(console->instanceLabel()->text(), "TARGET INSTANCE");
  // Back in English, row 2 has no English body, so the rendered detail drops that section.
  EXPECT_FALSE(detailText(*console).contains("REQUEST BODY"));
}

// A console grabbed after its first row and instance list are shown.
QImage grabConsole(WrenfoldSkarnViewController& console) {
  // Drains first, so the queued selection and instance list are painted.
  testing::drainEvents();
  return testing::grabShown(&console);
}

TEST_F(WrenfoldConsoleTest, AConsoleSwitchedToAThemeLooksLikeOneBuiltInIt) {
  // A listed "Desk" instance puts a real title in the picker for the pixel comparison.
  core.setInstancesJSON(testing::instancesJson({{.instanceId = "wf-1", .instanceName = "Desk"}}));
  for (const AppTheme target : {AppTheme::dark, AppTheme::light}) {
    const AppTheme other = target == AppTheme::dark ? AppTheme::light : AppTheme::dark;
    SCOPED_TRACE(str(rawValue(target)));
    testing::AppearanceScope builtIn(target, Language::english);
    auto reference = makeConsole();
    const QImage expected = grabConsole(*reference);
    // The reference console is gone before the second one is made.
    reference.reset();

    testing::AppearanceScope before(other, Language::english);
    auto console = makeConsole();
    const QImage beforeSwitch = grabConsole(*console);
    testing::AppearanceScope after(target, Language::english);
    const QImage switched = grabConsole(*console);
    // The switch must change pixels, and must land exactly on what a console built in the target
    // theme draws, with zero differing pixels.
    EXPECT_GT(testing::differingPixels(beforeSwitch, switched), 0);
    EXPECT_EQ(testing::differingPixels(expected, switched), 0);
  }
}

TEST_F(WrenfoldConsoleTest, WithoutDescriptionsAThemeChangeRecoloursTheDetailText) {
  testing::AppearanceScope dark(AppTheme::dark, Language::english);
  testing::TempBundle emptyBundle;
  testing::WorkingDirectoryScope workingDirectory;
  // An empty array in the working directory gives a page with no rows, made without failing.
  workingDirectory.write("api_docs.json", "[]");
  auto console = makeConsole();
  // Plain text is set by hand, because with no rows the page renders nothing itself. The theme
  // change must still recolour the detail's text to the light primary.
  console->detailTextView()->setPlainText("Select");
  testing::AppearanceScope light(AppTheme::light, Language::english);
  EXPECT_EQ(formatAt(console->detailTextView()->document(), 0).foreground().color(), hex(u"#1F1F1F"));
}

// ---- against the real core --------------------------------------------------------------

TEST(WrenfoldConsoleWithCoreTest, TheRefreshListsTheConnectedWrenfoldInstances) {
  testing::TempHome home;
  const folders::BundleOverride build(QStringLiteral(ORVANTA_BUNDLE_DIR));
  // Each service listens on a free loopback port. The extension clients below connect to the
  // Wrenfold and cobaltfin ports taken from this config.
  const BridgeConfig config{ServiceConfig{{ListenAddress{"127.0.0.1", testing::freePort(), true}}},
                            ServiceConfig{{ListenAddress{"127.0.0.1", testing::freePort(), true}}},
                            ServiceConfig{{ListenAddress{"127.0.0.1", testing::freePort(), true}}}};
  config.save();
  BridgeLogger logger(home.dataHome(), QStringLiteral("/opt/Orvanta.app"));
  AppDelegate delegate(TarnlinkCoreInterface::linked(), logger);
  // The core server is started before any client connects, so the hellos are accepted.
  delegate.coreServer().start();

  testing::ExtensionClient wrenfold;
  testing::ExtensionClient cobaltfin;
  ASSERT_TRUE(wrenfold.connectAndHello(static_cast<quint16>(config.wrenfoldWS.addresses[0].port),
                                       {.instanceId = "wf-desk", .instanceName = "Desk"}));
  ASSERT_TRUE(cobaltfin.connectAndHello(static_cast<quint16>(config.cobaltfinWS.addresses[0].port),
                                        {.clientName = "cobaltfin", .instanceId = "cf-chat", .instanceName = "Chat"}));
  {
    testing::AppearanceScope appearance(AppTheme::dark, Language::english);
    // The console asks the running core through its real fetcher. After the refresh, only the
    // Wrenfold client is listed, titled by its name and carrying its id.
    WrenfoldSkarnViewController console(nullptr, delegate.coreServer().instancesFetcher());
    console.refreshInstancesClicked();
    ASSERT_TRUE(testing::spinUntil([&] { return !console.isRefreshingInstances(); }));
    ASSERT_EQ(console.instancePopup()->count(), 1);
    EXPECT_EQ(console.instancePopup()->itemText(0), "Desk");
    EXPECT_EQ(console.instanceSnapshots().front().instanceId, "wf-desk");
  }
  // The console's scope has ended, so the clients close, queued work ends and the server stops
  // only after the console is gone.
  wrenfold.close();
  cobaltfin.close();
  waitForGlobalQueue();
  delegate.coreServer().stop();
  testing::drainEvents();
}

}  // namespace
}  // namespace orvanta
