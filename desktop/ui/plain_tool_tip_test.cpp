// Tooltips of text from outside: shown literally, bounded, and able to wrap.

#include "ui/plain_tool_tip.hpp"

#include "ui/grapheme_text.hpp"

#include <gtest/gtest.h>

#include <QTextDocument>

namespace orvanta {
namespace {

// What the tooltip shows, as Qt reads it (rich text when it looks like
// markup), without the invisible places to wrap.
QString shown(const QString& toolTip) {
  QTextDocument document;
  if (Qt::mightBeRichText(toolTip)) {
    document.setHtml(toolTip);
  } else {
    document.setPlainText(toolTip);
  }
  return document.toPlainText().remove(QChar(0x200B));
}

// The longest run of characters between two places where a line may break.
qsizetype longestUnbrokenRun(const QString& toolTip) {
  qsizetype longest = 0;
  qsizetype run = 0;
  QTextDocument document;
  document.setHtml(toolTip);
  for (const QChar c : document.toPlainText()) {
    run = c.isSpace() || c == QChar(0x200B) ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

TEST(PlainToolTipTest, ShowsTheTextLiterallyUpToItsBound) {
  const QString accented = QStringLiteral("e\u0301");
  const struct {
    const char* what;
    QString text;
    QString shows;
  } cases[] = {
      {"markup", R"(<h1 style="font-size:60px">BIG</h1> <a href="x">link</a> & more)",
       R"(<h1 style="font-size:60px">BIG</h1> <a href="x">link</a> & more)"},
      {"a short name", "Work", "Work"},
      {"a name of 10,000 letters", QString(10000, QLatin1Char('W')),
       QString(shownCharacters, QLatin1Char('W')) + QChar(0x2026)},
      {"accented letters, cut whole", accented.repeated(5000), accented.repeated(shownCharacters) + QChar(0x2026)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown(plainToolTip(c.text)), c.shows);
  }
}

TEST(PlainToolTipTest, ALongRunWithoutBlanksGetsPlacesToWrap) {
  EXPECT_EQ(plainToolTip("Research profile of the quarterly market analysis team"),
            "<p>Research profile of the quarterly market analysis team</p>")
      << "words wrap by themselves";
  const QString unbroken = plainToolTip(QString(1000, QLatin1Char('W')));
  EXPECT_EQ(longestUnbrokenRun(unbroken), toolTipBreakEvery);
  const QString thumbs = plainToolTip(QString::fromUcs4(U"\U0001F44D\U0001F3FD", 2).repeated(100));
  EXPECT_EQ(shown(thumbs), QString::fromUcs4(U"\U0001F44D\U0001F3FD", 2).repeated(100)) << "never inside a character";
}

}  // namespace
}  // namespace orvanta
