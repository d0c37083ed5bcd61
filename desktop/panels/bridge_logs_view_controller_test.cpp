// The log panel: the colouring of every kind of line and message, the
// coalesced render of the logger's display buffer, auto-scroll, copy with
// its toasts, and language and theme changes.

#include "panels/bridge_logs_view_controller.hpp"

#include "host/bridge_logger.hpp"
#include "host/tarnlink_core_manager.hpp"
#include "host/testing/extension_client.hpp"
#include "host/testing/ports.hpp"
#include "panels/check_box.hpp"
#include "panels/testing/panels_fixture.hpp"
#include "platform/notification_center.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/temp_home.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/flat_button.hpp"
#include "ui/text_color.hpp"
#include "ui/toast_presenter.hpp"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <algorithm>
#include <memory>
#include <vector>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;
using StyledRun = BridgeLogsViewController::StyledRun;
using testing::spinUntil;

// The dark-theme colours the checks expect: primary for message text, muted for the time, grey for
// Log-kind tags and address paths, and green, blue, orange and red for the highlighted runs.
// Light-theme values are written inline where a test switches theme.
const QColor primary("#E5E2E1");
const QColor muted("#A0A0A0");
const QColor grey("#C9C5C4");
const QColor green("#42E355");
const QColor blue("#68D3FF");
const QColor orange("#FF8A6B");
const QColor red("#FFB4AB");

// The colour of the run holding the first occurrence of part.
QColor colourOf(const QList<StyledRun>& runs, const QString& part) {
  // Finds the first occurrence of part in the runs' joined text, then walks the runs while keeping
  // each one's start offset. For example, with runs "ab" and "cde" and part "d", the match is at
  // 3: run 0 covers 0..1 and is passed, and run 1 covers 2..4 and is returned.
  QString all;
  for (const StyledRun& run : runs) all += run.text;
  const qsizetype at = all.indexOf(part);
  qsizetype start = 0;
  for (const StyledRun& run : runs) {
    if (at >= start && at < start + run.text.size()) {
      // A part that starts in one run and ends in the next is reported, so a word split over two
      // colours fails the check.
      EXPECT_LE(at + part.size(), start + run.text.size()) << part.toStdString() << " spans two runs";
      return run.color;
    }
    start += run.text.size();
  }
  // If part is absent, indexOf gives -1, which no start offset (0 or more) matches, so the loop
  // falls through to here and an invalid colour is returned.
  ADD_FAILURE() << part.toStdString() << " not found in " << all.toStdString();
  return {};
}

// The runs' text with the styling dropped, for checking how formatLogLine rewrites spacing and
// drops prefixes.
QString joined(const QList<StyledRun>& runs) {
  QString all;
  for (const StyledRun& run : runs) all += run.text;
  return all;
}

// Each test gets its own TempHome and an AppearanceScope of dark theme and English, so the colours
// above and the English labels apply unless a test switches them.
class LogPanelTest : public ::testing::Test {
protected:
  // Empties the shared logger's buffer (which then holds only the clear
  // line) and lets its notices settle.
  static void resetLogger() {
    // clearLogs reports through its callback, so the loop is spun until the callback runs before
    // the notices it caused are settled.
    bool cleared = false;
    BridgeLogger::shared().clearLogs([&](bool) { cleared = true; });
    ASSERT_TRUE(spinUntil([&] { return cleared; }));
    settle();
  }
  static void settle() {
    // Done twice, so that writes started by events handled in the first drain, and notices those
    // writes post, are also finished.
    BridgeLogger::shared().waitForPendingWrites();
    testing::drainEvents();
    BridgeLogger::shared().waitForPendingWrites();
    testing::drainEvents();
  }

  // Waits until the panel's render under way, and any that follows it, is
  // done. A render of a long log takes many turns of the loop; in a
  // sanitizer build on a busy machine they add up to well over ten seconds.
  static void waitForRender(const BridgeLogsViewController& panel) {
    constexpr int renderTimeoutMs = 60000;
    settle();
    // isRendering stays true while pending_ holds a render, so this returns only once the render
    // and any one queued behind it are done.
    ASSERT_TRUE(spinUntil([&] { return !panel.isRendering(); }, renderTimeoutMs));
    testing::drainEvents();
  }

  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::dark, Language::english};
};

// ---- colouring ------------------------------------------------------------------------

TEST_F(LogPanelTest, TimeAndTagAreStyledByKind) {
  // A tag as written in the line, with the colour expected for it in each theme.
  struct Case {
    const char* tag;
    QColor dark;
    QColor light;
  };
  // Mixed-case spellings share a colour because tags are compared upper-cased. Each WS and REST
  // kind has its own colour, WARN and db kinds keep one value in both themes, and tags of no
  // listed kind fall back to grey.
  const Case cases[] = {
      {"WS", green, QColor("#16A34A")},          {"ws", green, QColor("#16A34A")},
      {"Ws", green, QColor("#16A34A")},          {"TarnlinkCore", green, QColor("#16A34A")},
      {"REST", blue, QColor("#0EA5E9")},         {"http", blue, QColor("#0EA5E9")},
      {"ERROR", red, QColor("#DC2626")},         {"err", red, QColor("#DC2626")},
      {"WARN", QColor("#FFA500"), QColor("#FFA500")}, {"warning", QColor("#FFA500"), QColor("#FFA500")},
      {"db", QColor("#9B59B6"), QColor("#9B59B6")},   {"Database", QColor("#9B59B6"), QColor("#9B59B6")},
      {"Log", grey, QColor("#5F5F5F")},          {"TarnlinkMac", grey, QColor("#5F5F5F")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    const QString line = QStringLiteral("[12:00:01.234] [%1] started").arg(c.tag);
    // Set on every pass because the previous pass ended in light, and colorForTag reads the theme
    // in force at call time.
    ThemeManager::shared().setUserTheme(AppTheme::dark);
    const QList<StyledRun> runs = BridgeLogsViewController::formatLogLine(line);
    ASSERT_GE(runs.size(), 3);
    // The time run keeps its trailing space and is not bold. The tag run is bold and includes its
    // space, and the message starts a primary run of its own.
    EXPECT_EQ(runs[0], (StyledRun{"[12:00:01.234] ", muted, false}));
    EXPECT_EQ(runs[1], (StyledRun{QStringLiteral("[%1] ").arg(c.tag), c.dark, true}));
    EXPECT_EQ(runs[2], (StyledRun{"started", primary, false}));
    ThemeManager::shared().setUserTheme(AppTheme::light);
    EXPECT_EQ(BridgeLogsViewController::formatLogLine(line)[1].color, c.light);
  }
}

TEST_F(LogPanelTest, LinesOutsideTheBracketedFormAreShownWholeOrFromTheirFirstBracket) {
  // Only one bracketed group, so no time styling: the whole line goes through message
  // highlighting, where "error" turns red and "404" orange.
  const QList<StyledRun> plain = BridgeLogsViewController::formatLogLine("[12:00:01.234] no tag here, error 404");
  EXPECT_EQ(joined(plain), "[12:00:01.234] no tag here, error 404");
  EXPECT_EQ(colourOf(plain, "[12:00:01."), primary) << "no time styling";
  EXPECT_EQ(colourOf(plain, "error"), red);
  EXPECT_EQ(colourOf(plain, "404"), orange);

  // The tab and space after "[a]" and the four spaces after "[WS]" each collapse to a single
  // space.
  const QList<StyledRun> spaced = BridgeLogsViewController::formatLogLine("[a]\t [WS]    hello");
  EXPECT_EQ(joined(spaced), "[a] [WS] hello") << "one space after each bracket";

  // Text before the first bracket is dropped once two adjacent bracketed groups follow it.
  const QList<StyledRun> prefixed = BridgeLogsViewController::formatLogLine("garbage [12:00:01.234] [WS] hello");
  EXPECT_EQ(joined(prefixed), "[12:00:01.234] [WS] hello");

  // Bracketed groups with text between them are not a time and a tag, so the line is kept exactly.
  const QList<StyledRun> notAdjacent = BridgeLogsViewController::formatLogLine("[a] x [b] y");
  EXPECT_EQ(joined(notAdjacent), "[a] x [b] y");
}

TEST_F(LogPanelTest, MessageRulesColourAddressesPathsNumbersKeysAndFailures) {
  // The scheme and host:port are blue, but "127" is split out orange by the three-digit rule. "0",
  // "0", "1" and "10088" are not three digits, so they stay in the blue run, and the path after
  // the port is grey.
  const QList<StyledRun> address = BridgeLogsViewController::highlightMessage("see http://127.0.0.1:10088/api/v1/x now");
  EXPECT_EQ(colourOf(address, "http://"), blue);
  EXPECT_EQ(colourOf(address, ".0.0.1:10088"), blue);
  EXPECT_EQ(colourOf(address, "127"), orange) << "a three-digit number inside the address";
  EXPECT_EQ(colourOf(address, "/api/v1/x"), grey) << "the path part of the address";
  EXPECT_EQ(colourOf(address, " now"), primary);

  // Failure words match as whole words, in any case: "errors" and "erring" stay primary, while
  // "err", "Error" and "FAILED" are red.
  const std::pair<const char*, QColor> words[] = {{"errors", primary}, {"Failed", red},  {"FAILED", red},
                                                  {"failed", red},     {"failure", red}, {"err", red},
                                                  {"Error", red},      {"erring", primary}};
  for (const auto& [word, colour] : words) {
    const QList<StyledRun> runs = BridgeLogsViewController::highlightMessage(QStringLiteral("x %1 y").arg(word));
    EXPECT_EQ(colourOf(runs, word), colour) << word;
  }

  // A key is a single- or double-quoted word followed at once by a colon, and the colon is
  // coloured with it.
  const QList<StyledRun> keys = BridgeLogsViewController::highlightMessage(R"(payload {"type": 1, 'id': 2, "x" : 3})");
  EXPECT_EQ(colourOf(keys, R"("type":)"), green);
  EXPECT_EQ(colourOf(keys, "'id':"), green);
  EXPECT_EQ(colourOf(keys, R"("x" :)"), primary) << "a blank before the colon is no key";

  // Only runs of exactly three digits are orange ("200", not "1234"). A path needs more than one
  // segment.
  const QList<StyledRun> numbers = BridgeLogsViewController::highlightMessage("status 200 in 1234 ms at /one");
  EXPECT_EQ(colourOf(numbers, "200"), orange);
  EXPECT_EQ(colourOf(numbers, "1234"), primary);
  EXPECT_EQ(colourOf(numbers, "/one"), primary) << "a single segment is no path";
}

// ---- rendering ----------------------------------------------------------------------------

TEST_F(LogPanelTest, RendersTheDisplayBufferWithItsCount) {
  // After the reset the buffer holds the clear line plus the two appended lines, which gives
  // three.
  resetLogger();
  BridgeLogger::shared().append({"[WS] one", "[REST] two"});
  settle();
  BridgeLogsViewController panel;
  const QStringList lines = BridgeLogger::shared().displaySnapshot();
  ASSERT_EQ(lines.size(), 3);
  // Each shown line ends with a newline, the last one included.
  EXPECT_EQ(panel.textView()->toPlainText(), lines.join('\n') + '\n');
  EXPECT_EQ(panel.logCountLabel()->text(), "3 ENTRIES");

  // The time, the tag and the message carry their own colours in the text.
  QTextCursor cursor = panel.textView()->document()->find("[REST] ");
  ASSERT_FALSE(cursor.isNull());
  EXPECT_EQ(cursor.charFormat().foreground().color(), blue);
  EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
}

// The blocks (shown lines) of the panel's text, and whether any of them
// holds a character a text view would break a line at.
QStringList shownLines(const BridgeLogsViewController& panel) {
  QStringList lines;
  // Each QTextBlock is one paragraph of the document, so a block is one log line as laid out.
  for (QTextBlock block = panel.textView()->document()->begin(); block.isValid(); block = block.next()) {
    lines.append(block.text());
  }
  return lines;
}

bool breaksInsideALine(const QStringList& lines) {
  return std::ranges::any_of(lines, [](const QString& line) {
    return line.contains(QChar::LineSeparator) || line.contains(QChar::ParagraphSeparator) ||
           line.contains(QChar(0x0B)) || line.contains(QChar(0x0C)) || line.contains(QChar(0x85));
  });
}

bool holdsABidiControl(const QStringList& lines) {
  return std::ranges::any_of(lines, [](const QString& line) {
    return std::ranges::any_of(line, [](QChar c) {
      // The embedding and override controls U+202A–U+202E and the isolates U+2066–U+2069.
      return (c.unicode() >= 0x202A && c.unicode() <= 0x202E) || (c.unicode() >= 0x2066 && c.unicode() <= 0x2069);
    });
  });
}

// Against the real core: hello names holding a line or paragraph separator,
// NEL, VT or FF followed by a forged entry stay inside their own line, in
// the file as in the panel; a right-to-left override or an isolate in them
// is written visibly too, so it cannot turn the rest of the line around.
TEST_F(LogPanelTest, AHelloNameCannotForgeAnEntryInTheFileOrThePanel) {
  // Text shaped like a whole entry, with a time and a tag, placed after each separator character.
  const QString forged = QStringLiteral("[12:00:00.000] [TarnlinkCore] forged");
  struct Separator {
    QChar raw;
    const char* escaped;
  };
  const Separator separators[] = {{QChar(0x2028), "\\u2028"}, {QChar(0x2029), "\\u2029"}, {QChar(0x85), "\\u0085"},
                                  {QChar(0x0B), "\\x0b"},     {QChar(0x0C), "\\x0c"},     {QChar(0x202E), "\\u202e"},
                                  {QChar(0x2067), "\\u2067"}};
  const BridgeConfig config = testing::saveLoopbackConfigOnFreePorts();
  // A logger of the test's own over the temporary data home, so its file holds only what this test
  // causes.
  BridgeLogger logger(home.dataHome(), QStringLiteral("/opt/Orvanta.app"));
  // The manager passes every batch of core log lines it receives to this logger.
  TarnlinkCoreManager manager(TarnlinkCoreInterface::linked(), [&](const QStringList& m) { logger.append(m); });
  manager.start();
  std::vector<std::unique_ptr<testing::ExtensionClient>> extensions;
  int n = 0;
  for (const Separator& separator : separators) {
    extensions.push_back(std::make_unique<testing::ExtensionClient>());
    // Each client connects to the first WS address of the saved config with a distinct instance
    // id, and a name made of "name", one raw character and the entry-shaped text.
    ASSERT_TRUE(extensions.back()->connectAndHello(
        static_cast<quint16>(config.wrenfoldWS.addresses[0].port),
        {.instanceId = QStringLiteral("forging-%1").arg(n++), .instanceName = "name" + QString(separator.raw) + forged}));
  }
  // Waits out any poll started by start(), asks for one more so the hello lines are fetched, waits
  // for it too, then waits for the logger's file writes.
  ASSERT_TRUE(spinUntil([&] { return !manager.isPollingLogs(); }));
  manager.pollCoreLogsAsync();
  ASSERT_TRUE(spinUntil([&] { return !manager.isPollingLogs(); }));
  logger.waitForPendingWrites();

  QFile file(logger.logFileURL());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Split at '\n' only, so any other break character written raw would stay inside a line and be
  // caught by breaksInsideALine.
  const QStringList fileLines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  // One line per separator holds the entry-shaped text, so that text never became a line of its
  // own.
  EXPECT_EQ(fileLines.filter("forged").size(), static_cast<qsizetype>(std::size(separators)));
  for (const Separator& separator : separators) {
    const QString written = QStringLiteral("name") + QLatin1String(separator.escaped);
    // The escape stands right where the raw character was, directly before the entry-shaped text.
    EXPECT_EQ(fileLines.filter(written + forged).size(), 1) << written.toStdString();
  }
  EXPECT_FALSE(breaksInsideALine(fileLines));
  EXPECT_FALSE(holdsABidiControl(fileLines));
  EXPECT_TRUE(std::ranges::none_of(fileLines, [&](const QString& line) { return line.startsWith(forged); }));

  // A panel over this test's logger rather than the shared one, checked against the same rules as
  // the file.
  BridgeLogsViewController panel(nullptr, &logger);
  waitForRender(panel);
  const QStringList shown = shownLines(panel);
  EXPECT_EQ(shown.filter("forged").size(), static_cast<qsizetype>(std::size(separators)));
  EXPECT_FALSE(breaksInsideALine(shown));
  EXPECT_FALSE(holdsABidiControl(shown));
  EXPECT_TRUE(std::ranges::none_of(shown, [&](const QString& line) { return line.startsWith(forged); }));
  // Clients closed and the manager stopped, then the loop drained, so their queued events run
  // while the logger and manager still exist.
  for (auto& extension : extensions) extension->close();
  manager.stop();
  testing::drainEvents();
}

// Against the real core: hello ids that differ from "wf-main" only by a
// character that shows as nothing (U+200B, U+2060, U+FEFF, U+061C) are
// written with that character as an escape, in the file as in the panel, so
// that no line of one instance reads as a line of another.
TEST_F(LogPanelTest, IdsThatDifferOnlyByAnInvisibleCharacterAreLoggedApart) {
  const struct {
    QChar invisible;
    const char* escape;
  } cases[] = {{QChar(0x200B), "\\u200b"}, {QChar(0x2060), "\\u2060"}, {QChar(0xFEFF), "\\ufeff"},
               {QChar(0x061C), "\\u061c"}};
  const BridgeConfig config = testing::saveLoopbackConfigOnFreePorts();
  BridgeLogger logger(home.dataHome(), QStringLiteral("/opt/Orvanta.app"));
  TarnlinkCoreManager manager(TarnlinkCoreInterface::linked(), [&](const QStringList& m) { logger.append(m); });
  manager.start();
  std::vector<std::unique_ptr<testing::ExtensionClient>> extensions;
  extensions.push_back(std::make_unique<testing::ExtensionClient>());
  // One client says hello as plain "wf-main", then one client for each invisible character placed
  // after "wf-".
  ASSERT_TRUE(extensions.back()->connectAndHello(static_cast<quint16>(config.wrenfoldWS.addresses[0].port),
                                                 {.instanceId = QStringLiteral("wf-main")}));
  for (const auto& c : cases) {
    extensions.push_back(std::make_unique<testing::ExtensionClient>());
    ASSERT_TRUE(extensions.back()->connectAndHello(static_cast<quint16>(config.wrenfoldWS.addresses[0].port),
                                                   {.instanceId = QStringLiteral("wf-") + c.invisible + "main"}));
  }
  ASSERT_TRUE(spinUntil([&] { return !manager.isPollingLogs(); }));
  manager.pollCoreLogsAsync();
  ASSERT_TRUE(spinUntil([&] { return !manager.isPollingLogs(); }));
  logger.waitForPendingWrites();

  const auto holdsAFormatCharacter = [](const QString& line) {
    // U+200B, U+2060, U+FEFF and U+061C are all of the Unicode format category, so none of them
    // may survive unescaped.
    return std::ranges::any_of(line, [](QChar c) { return c.category() == QChar::Other_Format; });
  };
  QFile file(logger.logFileURL());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList fileLines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  BridgeLogsViewController panel(nullptr, &logger);
  waitForRender(panel);
  const QStringList shown = shownLines(panel);
  for (const QStringList& lines : {fileLines, shown}) {
    // The trailing space makes the filter match the plain id only, not any longer id that begins
    // with it.
    EXPECT_EQ(lines.filter("hello: client=wrenfold instance=wf-main ").size(), 1) << lines.join('\n').toStdString();
    for (const auto& c : cases) {
      const QString written = QStringLiteral("instance=wf-") + QLatin1String(c.escape) + QStringLiteral("main ");
      EXPECT_EQ(lines.filter(written).size(), 1) << written.toStdString();
    }
    EXPECT_TRUE(std::ranges::none_of(lines, holdsAFormatCharacter));
  }
  for (auto& extension : extensions) extension->close();
  manager.stop();
  testing::drainEvents();
}

// A line an earlier version wrote with a raw separator in it is shown as
// one line too.
TEST_F(LogPanelTest, ALineWrittenUnescapedEarlierIsShownAsOneLine) {
  // The file a logger built on this data home reads at start, written before the logger exists,
  // with a raw U+2028 between two entries.
  const QString logsFolder = home.dataHome() + QStringLiteral("/TarnlinkMac/Logs");
  ASSERT_TRUE(QDir().mkpath(logsFolder));
  QFile file(logsFolder + QStringLiteral("/bridge.log"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(QStringLiteral("[11:00:00.000] [TarnlinkCore] name\u2028[12:00:00.000] [TarnlinkCore] forged\n").toUtf8());
  file.close();

  BridgeLogger logger(home.dataHome(), QStringLiteral("/opt/Orvanta.app"));
  BridgeLogsViewController panel(nullptr, &logger);
  waitForRender(panel);
  const QStringList shown = shownLines(panel);
  // The separator is shown as its escape, and both entries stay in one block.
  EXPECT_EQ(shown.filter("[11:00:00.000] [TarnlinkCore] name\\u2028[12:00:00.000] [TarnlinkCore] forged").size(), 1)
      << shown.join('\n').toStdString();
  EXPECT_FALSE(breaksInsideALine(shown));
}

// Where each shown line's visual lines start, in the view's coordinates.
std::vector<std::vector<int>> visualLineStarts(const BridgeLogsViewController& panel) {
  std::vector<std::vector<int>> starts;
  for (QTextBlock block = panel.textView()->document()->begin(); block.isValid(); block = block.next()) {
    // Skips the empty block after the final newline, which has no text to place.
    if (block.text().isEmpty()) continue;
    std::vector<int>& lines = starts.emplace_back();
    for (int i = 0; i < block.layout()->lineCount(); ++i) {
      QTextCursor cursor(block);
      cursor.setPosition(block.position() + block.layout()->lineAt(i).textStart());
      // The x position of the first character of each visual line, taken from the layout line's
      // text start.
      lines.push_back(panel.textView()->cursorRect(cursor).left());
    }
  }
  return starts;
}

// A message long enough to wrap, holding what looks like an entry after a
// blank, goes on indented: only the first visual line of each entry starts
// at the margin, whatever the width, and short entries are not moved.
TEST_F(LogPanelTest, OnlyAnEntryStartsAtTheMarginItsWrappedRestIsIndented) {
  resetLogger();
  // Thirty-five A's make the id long enough that wrapping can break right before the entry-shaped
  // text, which would otherwise start a visual line at the margin.
  const QString forgedId = QStringLiteral("w") + QString(35, u'A') + QStringLiteral(" [12:00:00.000] [TarnlinkCore] [WS] forged entry");
  // With the clear line these make four non-empty blocks. The 300-character entry wraps at every
  // width tried.
  BridgeLogger::shared().append({QStringLiteral("[TarnlinkCore] [WS] client connected instance=") + forgedId,
                                 QStringLiteral("[TarnlinkCore] [WS] short"),
                                 QStringLiteral("[TarnlinkCore] ") + QString(300, u'x')});
  settle();
  // Three widths move the wrap points, so the indent is checked wherever the breaks fall.
  for (const int width : {420, 640, 900}) {
    BridgeLogsViewController panel;
    panel.resize(width, 420);
    panel.show();
    waitForRender(panel);
    const std::vector<std::vector<int>> starts = visualLineStarts(panel);
    ASSERT_EQ(starts.size(), 4u) << width;
    const int margin = starts.front().front();
    // The indent expected from four spaces in the panel's monospaced font. The 1.5 tolerance
    // covers cursorRect's whole-pixel positions.
    const double indent = QFontMetricsF(DSV2::fontMonoSm()).horizontalAdvance(
        QString(BridgeLogsViewController::continuationIndentCharacters, u' '));
    EXPECT_GT(starts[3].size(), 1u) << "the long entry wraps at " << width;
    for (const std::vector<int>& entry : starts) {
      EXPECT_EQ(entry.front(), margin) << width;
      for (std::size_t line = 1; line < entry.size(); ++line) EXPECT_NEAR(entry[line], margin + indent, 1.5) << width;
    }
    // Wherever the forged time falls, it is not at the margin.
    const QTextCursor forged = panel.textView()->document()->find(QStringLiteral("[12:00:00.000] [TarnlinkCore] [WS] forged"));
    ASSERT_FALSE(forged.isNull());
    QTextCursor forgedStart(forged);
    forgedStart.setPosition(forged.selectionStart());
    // Whether the entry-shaped text lands on the first visual line or a wrapped one, it starts to
    // the right of the margin.
    EXPECT_GT(panel.textView()->cursorRect(forgedStart).left(), margin) << width;
  }
}

TEST_F(LogPanelTest, TenNoticesInOneTurnRenderOnce) {
  BridgeLogsViewController panel;
  settle();
  // Compared with the count after settling, so renders from construction do not count.
  const int renders = panel.renderCount();
  // Notices posted straight to the centre, with no new lines appended.
  for (int i = 0; i < 10; ++i) NotificationCenter::defaultCenter().post(BridgeLogger::didUpdateNotification);
  EXPECT_EQ(panel.renderCount(), renders) << "nothing renders inside the notices";
  testing::drainEvents();
  // The ten notices of one turn are coalesced into a single render. The short buffer renders in
  // that one scheduled turn.
  EXPECT_EQ(panel.renderCount(), renders + 1);
}

TEST_F(LogPanelTest, NewLinesRenderAfterTheLoggersNotice) {
  BridgeLogsViewController panel;
  settle();
  BridgeLogger::shared().append({"[WS] arrived later"});
  // The append posts the logger's notice, and the panel renders after it without any explicit
  // reload.
  ASSERT_TRUE(spinUntil([&] { return panel.textView()->toPlainText().contains("arrived later"); }));
}

TEST_F(LogPanelTest, AutoScrollFollowsTheCheckBoxFromTheNextRender) {
  resetLogger();
  QStringList many;
  // Two hundred lines make the text taller than the 500-pixel page, so the scroll bar has a range.
  for (int i = 0; i < 200; ++i) many.append(QStringLiteral("[WS] line %1").arg(i));
  BridgeLogger::shared().append(many);
  settle();
  BridgeLogsViewController panel;
  testing::showPage(&panel, 900, 500);
  waitForRender(panel);
  QScrollBar* scroller = panel.textView()->verticalScrollBar();
  ASSERT_GT(scroller->maximum(), 0);
  EXPECT_EQ(scroller->value(), scroller->maximum()) << "on at first";

  QTest::mouseClick(panel.autoScrollCheckbox(), Qt::LeftButton);
  EXPECT_FALSE(panel.autoScroll());
  // Moved as a reader would move it; with auto-scroll off, the render keeps this position.
  scroller->setValue(40);
  BridgeLogger::shared().append(many);
  waitForRender(panel);
  EXPECT_EQ(scroller->value(), 40) << "off: renders keep the place";

  QTest::mouseClick(panel.autoScrollCheckbox(), Qt::LeftButton);
  EXPECT_TRUE(panel.autoScroll());
  // Turning auto-scroll back on only sets the flag; the view moves to the end at the next render.
  EXPECT_EQ(scroller->value(), 40) << "nothing scrolls at once";
  BridgeLogger::shared().append({"[WS] one more"});
  waitForRender(panel);
  EXPECT_EQ(scroller->value(), scroller->maximum());
}

TEST_F(LogPanelTest, ALongBufferIsRenderedInSlicesAndReplacesTheTextInOneStep) {
  resetLogger();
  BridgeLogsViewController panel;
  testing::showPage(&panel, 900, 500);
  waitForRender(panel);
  const QString before = panel.textView()->toPlainText();
  const int renders = panel.renderCount();
  const int position = panel.textView()->verticalScrollBar()->value();

  QStringList full;
  for (int i = 0; i < 1000; ++i) {
    // The index is zero-padded to six digits. At about a hundred characters a line, the thousand
    // lines come to many times renderSliceCharacters.
    full.append(QStringLiteral("[TarnlinkCore] 2026/03/01 14:05:09.%1 [REST] bridge resolve failed path=/api/v1/x/"
                               "timeline err=no instance")
                    .arg(i, 6, 10, QLatin1Char('0')));
  }
  BridgeLogger::shared().append(full);
  // Writes are awaited but the loop is not drained, so the reload below starts the render
  // directly, before the logger's notice is handled.
  BridgeLogger::shared().waitForPendingWrites();
  panel.reloadLogs();
  ASSERT_TRUE(panel.isRendering()) << "a thousand lines take more than one slice";
  // The new lines go in below the shown text, which stays where it is until
  // they are all in.
  EXPECT_TRUE(panel.textView()->toPlainText().startsWith(before));
  EXPECT_EQ(panel.textView()->verticalScrollBar()->value(), position);
  panel.reloadLogs();  // asked for again while rendering: follows the render under way

  waitForRender(panel);
  const QStringList lines = BridgeLogger::shared().displaySnapshot();
  EXPECT_EQ(panel.textView()->toPlainText(), lines.join('\n') + '\n');
  // The buffer shows at most a thousand lines, so the clear line drops out and the count is
  // exactly 1000.
  EXPECT_EQ(panel.logCountLabel()->text(), "1000 ENTRIES");
  // At least the render started here and the one asked for during it. The logger's notice may add
  // more.
  EXPECT_GE(panel.renderCount(), renders + 2);
  QScrollBar* scroller = panel.textView()->verticalScrollBar();
  // Auto-scroll is on by default, so the finished text is shown at its end.
  EXPECT_EQ(scroller->value(), scroller->maximum());
}

TEST_F(LogPanelTest, NoSliceOfARenderTakesMoreThanItsBoundOfCharacters) {
  resetLogger();
  BridgeLogsViewController panel;
  testing::showPage(&panel, 900, 500);
  waitForRender(panel);

  // Long lines, many runs each: failure words and numbers all along.
  QStringList longLines;
  // Each line exceeds 16000 characters, twice the slice bound, so a single line has to be split
  // across slices.
  for (int i = 0; i < 60; ++i) {
    QString message = QStringLiteral("[TarnlinkCore] line %1 ").arg(i);
    while (message.size() < 16000) message += QStringLiteral("error 404 /a/b \u65E5\U0001F600 ");
    longLines.append(message);
  }
  BridgeLogger::shared().append(longLines);
  BridgeLogger::shared().waitForPendingWrites();
  panel.reloadLogs();
  waitForRender(panel);

  EXPECT_GT(panel.largestRenderSlice(), 0);
  EXPECT_LE(panel.largestRenderSlice(), BridgeLogsViewController::renderSliceCharacters);
  const QStringList lines = BridgeLogger::shared().displaySnapshot();
  // The whole text equals the snapshot, so no character was lost or repeated where slices meet.
  EXPECT_EQ(panel.textView()->toPlainText(), lines.join('\n') + '\n') << "every character once, in order";
}

// ---- copy -----------------------------------------------------------------------------------

ToastView* toastOn(QWidget* page) {
  // The toast presenter adds its view directly to the page under viewIdentifier. This returns null
  // when no toast was shown.
  return page->findChild<ToastView*>(SharedToastPresenter::viewIdentifier, Qt::FindDirectChildrenOnly);
}

TEST_F(LogPanelTest, CopyPutsTheWholeTailOfTheFileOnTheClipboard) {
  resetLogger();
  // The leading and trailing spaces must reach the clipboard, so the copy is the file's text as it
  // stands, not trimmed.
  BridgeLogger::shared().append({"  [WS] copied  "});
  settle();
  BridgeLogsViewController panel;
  testing::showPage(&panel, 900, 500);
  QTest::mouseClick(panel.copyButton(), Qt::LeftButton);

  const QString expected = BridgeLogger::shared().currentLogText();
  EXPECT_TRUE(expected.endsWith("  [WS] copied  \n"));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), expected);
  ToastView* toast = toastOn(&panel);
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->label()->text(), "Copied successfully");
  EXPECT_EQ(toast->barColor(), backgroundColor(ToastStyle::success));
}

TEST_F(LogPanelTest, CopyOfABlankFileWarnsAndLeavesTheClipboard) {
  BridgeLogsViewController panel;
  testing::showPage(&panel, 900, 500);
  // Pending writes finish before the file is truncated, so none of them lands after the blank
  // content written here.
  BridgeLogger::shared().waitForPendingWrites();
  QFile file(BridgeLogger::shared().logFileURL());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Only spaces, tabs and newlines: text that counts as empty for copying.
  file.write(" \n\t\n  ");
  file.close();
  // A known value, so an untouched clipboard can be recognised afterwards.
  QGuiApplication::clipboard()->setText("kept");

  QTest::mouseClick(panel.copyButton(), Qt::LeftButton);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
  ToastView* toast = toastOn(&panel);
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->label()->text(), "Nothing to copy");
  EXPECT_EQ(toast->barColor(), backgroundColor(ToastStyle::warning));
}

// ---- language and theme ------------------------------------------------------------------------

TEST_F(LogPanelTest, LanguageChangeRelabelsEverythingButTheSubtitle) {
  BridgeLogsViewController panel;
  settle();
  // The labels change as soon as the language is set, without a drain of the loop.
  LanguageManager::shared().setCurrentLanguage(Language::chinese);
  EXPECT_EQ(panel.titleLabel()->text(), "桥接日志");
  EXPECT_EQ(panel.displayHintLabel()->text(), "仅显示最近 1000 条日志");
  EXPECT_EQ(panel.autoScrollLabel()->text(), "自动滚动");
  EXPECT_EQ(panel.copyButton()->toolTip(), "复制");
  EXPECT_TRUE(panel.logCountLabel()->text().endsWith(" 条记录"));
  EXPECT_EQ(panel.subtitleLabel()->text(), "SYSTEM ENGINE & BRIDGE TRAFFIC LOGS");
}

TEST_F(LogPanelTest, ThemeChangeRecoloursAllButTheDisplayHint) {
  // No reset here, so older lines may be present; only the "[Log] " run is checked.
  BridgeLogger::shared().append({"[Log] a maintenance line"});
  settle();
  BridgeLogsViewController panel;
  // The theme applies at once: the panel background, the title and the already rendered lines
  // change, while the display hint keeps the dark grey it was given at build.
  ThemeManager::shared().setUserTheme(AppTheme::light);
  EXPECT_EQ(panel.layerStyle().background, QColor("#FFFFFF"));
  EXPECT_EQ(textColor(panel.titleLabel()), QColor("#1F1F1F"));
  EXPECT_EQ(textColor(panel.displayHintLabel()), grey) << "keeps the colour it was built with";
  QTextCursor cursor = panel.textView()->document()->find("[Log] ");
  ASSERT_FALSE(cursor.isNull());
  // The Log-kind tag takes the light value that the first colouring test expects for it.
  EXPECT_EQ(cursor.charFormat().foreground().color(), QColor("#5F5F5F")) << "every line recoloured";
}

}  // namespace
}  // namespace orvanta
