// Outside text as it is shown: cut by the characters a reader sees, with
// line breaks and bidirectional controls written visibly.

#include "ui/grapheme_text.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(GraphemeTextTest, LeadingCharactersCountsWhatAReaderSees) {
  const QString accented = QStringLiteral("e\u0301");          // "e" and a combining acute accent
  const QString astral = QString::fromUcs4(U"\U0001F600", 1);  // one character, two UTF-16 units
  // One character of four units each: a base with three combining marks, and
  // a thumb with a skin tone (two surrogate pairs).
  const QString accentedMany = QStringLiteral("e\u0301\u0302\u0303");
  const QString thumb = QString::fromUcs4(U"\U0001F44D\U0001F3FD", 2);
  const struct {
    const char* what;
    QString text;
    qsizetype count;
    QString expected;
  } cases[] = {
      {"plain text is cut", QStringLiteral("abcdefghij"), 8, QStringLiteral("abcdefgh")},
      {"a mark stays with its base", accented + accented + QStringLiteral("x"), 2, accented + accented},
      {"a surrogate pair is one character", astral + astral + QStringLiteral("y"), 1, astral},
      {"exactly count characters", QStringLiteral("abc"), 3, QStringLiteral("abc")},
      {"fewer characters than count", accented + QStringLiteral("b"), 8, accented + QStringLiteral("b")},
      {"none asked", QStringLiteral("abc"), 0, QString()},
      {"an empty text", QString(), 4, QString()},
      {"a text of ten million characters", QString(10'000'000, QLatin1Char('a')), 4096,
       QString(4096, QLatin1Char('a'))},
      {"characters that fill the first look at the text", accentedMany.repeated(12), 8, accentedMany.repeated(8)},
      {"a pair of surrogates at the edge of a look", QStringLiteral("a") + thumb.repeated(12), 9,
       QStringLiteral("a") + thumb.repeated(8)},
      // A letter with more marks than any look takes: cut inside it, after
      // the letter and the marks that fit in 16 units per character asked.
      {"one letter with five million marks", QStringLiteral("a") + QString(5'000'000, QChar(0x0301)), 8,
       QStringLiteral("a") + QString(8 * 16 + 16 - 1, QChar(0x0301))},
      {"whole letters before such a giant", QStringLiteral("xy") + QString(100'000, QChar(0x0301)), 8,
       QStringLiteral("x")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(leadingCharacters(c.text, c.count), c.expected);
  }
}

TEST(GraphemeTextTest, ShownTextKeepsTheHeadOfALongTextAndMarksTheCut) {
  const QString accented = QStringLiteral("e\u0301");
  EXPECT_EQ(shownText(QStringLiteral("Work")), "Work");
  EXPECT_EQ(shownText(QString(shownCharacters, QLatin1Char('w'))), QString(shownCharacters, QLatin1Char('w')));
  EXPECT_EQ(shownText(QString(shownCharacters + 1, QLatin1Char('w'))),
            QString(shownCharacters, QLatin1Char('w')) + QChar(0x2026));
  // Letters of two units each: 3,000 of them (6,000 units) are kept whole;
  // 5,000 are cut after a whole letter.
  EXPECT_EQ(shownText(accented.repeated(3000)), accented.repeated(3000));
  EXPECT_EQ(shownText(accented.repeated(5000)), accented.repeated(shownCharacters) + QChar(0x2026));
  // A single letter with millions of marks shows as its head with the mark
  // of the cut, never as nothing.
  const QString giant = QStringLiteral("a") + QString(5'000'000, QChar(0x0301));
  const QString shown = shownText(giant);
  EXPECT_TRUE(shown.startsWith(QStringLiteral("a\u0301")));
  EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
  EXPECT_LE(shown.size(), shownCharacters * 16 + 16 + 1);
}

// One rule for the log and every view: what could end a line or turn the
// direction of the rest is written as visible text.
TEST(GraphemeTextTest, ControlsThatWouldForgeALineOrTurnTheTextAreWrittenVisibly) {
  const struct {
    const char* what;
    QString text;
    QString shown;
  } cases[] = {
      {"plain text", "Work profile", "Work profile"},
      {"a line feed", "a\n[12:00:00.000] [TarnlinkCore] forged", "a\\n[12:00:00.000] [TarnlinkCore] forged"},
      {"CR LF", "a\r\nb", "a\\r\\nb"},
      {"a right-to-left override", QStringLiteral("rlo-\u202Egnp.exe"), "rlo-\\u202egnp.exe"},
      {"the isolates and marks", QStringLiteral("\u2066\u2069\u200E\u200F\u061C"),
       "\\u2066\\u2069\\u200e\\u200f\\u061c"},
      {"separators, C1 and escape", QStringLiteral("\u2028\u2029\u0085\x1b\x7f"),
       "\\u2028\\u2029\\u0085\\x1b\\x7f"},
      {"a tab and a backslash stay", "a\tb\\n", "a\tb\\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(escapeControlCharacters(c.text), c.shown);
    EXPECT_EQ(shownText(c.text), c.shown);
  }
}

// The text is cut once, by its own characters, before anything is escaped:
// an escape never counts against the characters kept, and "…" follows
// only a cut.
TEST(GraphemeTextTest, ShownTextCutsBeforeItEscapes) {
  const QString lines = QStringLiteral("x\n").repeated(shownCharacters);
  EXPECT_EQ(shownText(lines), QStringLiteral("x\\n").repeated(shownCharacters / 2) + QChar(0x2026));
  EXPECT_EQ(shownText(QStringLiteral("ab\ncd"), 3), QStringLiteral("ab\\n") + QChar(0x2026));
  EXPECT_EQ(shownText(QStringLiteral("ab\n"), 3), QStringLiteral("ab\\n"));
}

}  // namespace
}  // namespace orvanta
