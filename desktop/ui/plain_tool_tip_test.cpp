// Tooltips of text from outside: shown literally, bounded, and able to wrap.

#include "ui/plain_tool_tip.hpp"

#include "ui/grapheme_text.hpp"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QTextDocument>
#include <QToolTip>

namespace orvanta {
namespace {

// What the tooltip shows, as Qt reads it (rich text when it looks like
// markup), in its lines.
QStringList shownLines(const QString& toolTip) {
  QTextDocument document;
  if (Qt::mightBeRichText(toolTip)) {
    document.setHtml(toolTip);
  } else {
    document.setPlainText(toolTip);
  }
  return document.toPlainText().split(QLatin1Char('\n'));
}

// The text the tooltip shows, its lines joined again.
QString shown(const QString& toolTip) { return shownLines(toolTip).join(QString()); }

TEST(PlainToolTipTest, ShowsTheTextLiterallyUpToItsBound) {
  const QString accented = QStringLiteral("e\u0301");
  const struct {
    const char* what;
    QString text;
    QString shows;
  } cases[] = {
      {"markup", R"(<h1 style="font-size:60px">BIG</h1> <a href="x">link</a> &  more)",
       R"(<h1 style="font-size:60px">BIG</h1> <a href="x">link</a> &  more)"},
      {"a short name", "Work", "Work"},
      {"a name of 10,000 letters", QString(10000, QLatin1Char('i')),
       QString(shownCharacters, QLatin1Char('i')) + QChar(0x2026)},
      {"accented letters, cut whole", accented.repeated(5000), accented.repeated(shownCharacters) + QChar(0x2026)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown(plainToolTip(shownText(c.text))), c.shows);
  }
}

// A tooltip of thousands of characters without a blank, or of many words,
// is laid out in lines that fit the screen's width, and never more lines
// than its height holds; words are not split.
TEST(PlainToolTipTest, LongTextsWrapIntoLinesThatFitTheScreen) {
  const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  const QFontMetricsF metrics(QToolTip::font());
  const QString words = QStringLiteral("Research profile of the quarterly market analysis team ").repeated(20);
  const QString thumbs = QString::fromUcs4(U"\U0001F44D\U0001F3FD", 2).repeated(300);
  for (const QString& text : {QString(shownCharacters, QLatin1Char('W')), words, thumbs}) {
    SCOPED_TRACE(text.left(20).toStdString());
    const QStringList lines = shownLines(plainToolTip(shownText(text)));
    EXPECT_GT(lines.size(), 1);
    EXPECT_LE(lines.size() * metrics.lineSpacing(), room.height());
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), room.width() * 2 / 3 + 4);
    const QString joined = lines.join(QString());
    EXPECT_TRUE(joined == text || (joined.endsWith(QChar(0x2026)) && text.startsWith(joined.chopped(1))))
        << "the text in order, whole characters only";
    if (text == words) {
      for (qsizetype i = 0; i + 1 < lines.size(); ++i) EXPECT_TRUE(lines[i].endsWith(u' ')) << "broken at a blank";
    }
  }
}

}  // namespace
}  // namespace orvanta
