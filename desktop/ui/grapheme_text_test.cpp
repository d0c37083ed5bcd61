// Outside text as it is shown: cut by the characters a reader sees, with
// line breaks, bidirectional controls and characters that show as nothing
// written visibly, and no character heavier than a few marks.

#include "ui/grapheme_text.hpp"

#include <gtest/gtest.h>

#include <QList>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <random>
#include <string>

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
      // Qt finds a boundary between the halves of a pair after a Devanagari
      // letter; no cut falls there.
      {"a pair after a Devanagari letter and its virama",
       QStringLiteral("\u0915\u094D") + QString::fromUcs4(U"\U0001F4BB", 1) + QStringLiteral("x"), 2,
       QStringLiteral("\u0915\u094D") + QString::fromUcs4(U"\U0001F4BB", 1)},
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
  // A single letter with millions of marks shows as the letter with a few
  // of them and the count of the rest, never as nothing.
  const QString giant = QStringLiteral("a") + QString(5'000'000, QChar(0x0301));
  EXPECT_EQ(shownText(giant), QStringLiteral("a") + QString(shownMarksPerCharacter, QChar(0x0301)) +
                                  QStringLiteral("\u2026(+4999996 marks)"));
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

// ---- characters that show as nothing ---------------------------------------------------

// The text of code points, a leading U+FEFF among them (fromUcs4 would take
// it for a byte order mark and drop it).
QString fromCodePoints(std::u32string_view codePoints) {
  QString text;
  for (const char32_t c : codePoints) {
    if (QChar::requiresSurrogates(c)) {
      text += QChar(QChar::highSurrogate(c));
      text += QChar(QChar::lowSurrogate(c));
    } else {
      text += QChar(char16_t(c));
    }
  }
  return text;
}

// Two ids that differ only by a format character read apart wherever they
// are shown: the character is written as an escape, by the rule for ids and
// by the rule for names alike (none of these joins anything).
TEST(GraphemeTextTest, IdsThatDifferOnlyByAnInvisibleCharacterReadApart) {
  const struct {
    const char* what;
    char32_t invisible;
    const char* escape;
  } cases[] = {
      {"zero width space", 0x200B, "\\u200b"},
      {"word joiner", 0x2060, "\\u2060"},
      {"byte order mark", 0xFEFF, "\\ufeff"},
      {"Arabic letter mark", 0x061C, "\\u061c"},
      {"soft hyphen", 0x00AD, "\\u00ad"},
      {"Mongolian vowel separator", 0x180E, "\\u180e"},
      {"invisible times", 0x2062, "\\u2062"},
      {"a tag past U+FFFF", 0xE0041, "\\U000e0041"},
      {"the zero width joiner", 0x200D, "\\u200d"},
      {"the zero width non-joiner", 0x200C, "\\u200c"},
  };
  const QString plain = QStringLiteral("wf-main");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString forged = QStringLiteral("wf-") + fromCodePoints(std::u32string(1, c.invisible)) + QStringLiteral("main");
    const QString expected = QStringLiteral("wf-") + QLatin1String(c.escape) + QStringLiteral("main");
    EXPECT_EQ(shownText(forged), expected);
    EXPECT_EQ(escapeControlCharacters(forged), expected) << "the log writes it so too";
    EXPECT_NE(shownText(forged), shownText(plain));
    EXPECT_NE(lookOf(shownText(forged)), lookOf(shownText(plain)));
    EXPECT_EQ(readText(shownText(forged)), expected) << "assistive technology reads it so";
    if (c.invisible != 0x200D && c.invisible != 0x200C) {
      EXPECT_EQ(shownName(forged), expected) << "nothing is joined: a name shows it too";
    }
  }
  // Characters that show as nothing without being format characters: an id
  // writes them out too; a name keeps the variation selectors its emoji use.
  EXPECT_EQ(shownText(QStringLiteral("wf-\uFE0Fmain")), "wf-\\ufe0fmain");
  EXPECT_EQ(shownText(QStringLiteral("wf-\u034Fmain")), "wf-\\u034fmain");
  EXPECT_EQ(shownText(QStringLiteral("wf-\u3164main")), "wf-\\u3164main");
  EXPECT_EQ(shownName(QStringLiteral("\u2764\uFE0F")), QStringLiteral("\u2764\uFE0F"));
  // The rule the log panel and the log file follow is the one for ids.
  EXPECT_EQ(escapeControlCharacters(QStringLiteral("[WS] hello: instance=wf-\u200Bmain")),
            "[WS] hello: instance=wf-\\u200bmain");
}

// A name keeps a joiner that stands between two visible characters, as emoji
// sequences and scripts that join or keep apart their letters need; any
// other joiner shows as an escape.
TEST(GraphemeTextTest, ANameKeepsTheJoinersBetweenVisibleCharacters) {
  const struct {
    const char* what;
    QString name;
    QString shown;
  } cases[] = {
      {"a technologist: woman, ZWJ, laptop", fromCodePoints(U"\U0001F469\u200D\U0001F4BB"),
       fromCodePoints(U"\U0001F469\u200D\U0001F4BB")},
      {"with a skin tone", fromCodePoints(U"\U0001F469\U0001F3FD\u200D\U0001F4BB"),
       fromCodePoints(U"\U0001F469\U0001F3FD\u200D\U0001F4BB")},
      {"a family of four", fromCodePoints(U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"),
       fromCodePoints(U"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466")},
      {"a heart on fire, its selector before the joiner", fromCodePoints(U"\u2764\uFE0F\u200D\U0001F525"),
       fromCodePoints(U"\u2764\uFE0F\u200D\U0001F525")},
      {"the longest emoji sequence: a kiss with two skin tones",
       fromCodePoints(U"\U0001F469\U0001F3FB\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468\U0001F3FC"),
       fromCodePoints(U"\U0001F469\U0001F3FB\u200D\u2764\uFE0F\u200D\U0001F48B\u200D\U0001F468\U0001F3FC")},
      {"a Persian word with a non-joiner", QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"),
       QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645")},
      {"a Devanagari half form after a virama", QStringLiteral("\u0915\u094D\u200D\u0937"),
       QStringLiteral("\u0915\u094D\u200D\u0937")},
      {"a joiner at the start", QStringLiteral("\u200DTwin"), "\\u200dTwin"},
      {"a joiner at the end", QStringLiteral("Twin\u200D"), "Twin\\u200d"},
      {"two joiners", QStringLiteral("Tw\u200D\u200Din"), "Tw\\u200d\\u200din"},
      {"a joiner beside a blank", QStringLiteral("Twin \u200Dx"), "Twin \\u200dx"},
      {"a joiner beside a zero width space", QStringLiteral("a\u200B\u200Db"), "a\\u200b\\u200db"},
      {"a word joiner between letters", QStringLiteral("Tw\u2060in"), "Tw\\u2060in"},
      {"a tag in a flag", fromCodePoints(U"\U0001F3F4\U000E0067\U000E007F"), "\U0001F3F4\\U000e0067\\U000e007f"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shownName(c.name), c.shown);
    EXPECT_EQ(lookOf(shownName(c.name)), lookOf(c.shown));
  }
  // An id keeps no joiner: two ids that differ by one read apart.
  EXPECT_EQ(shownText(fromCodePoints(U"\U0001F469\u200D\U0001F4BB")), fromCodePoints(U"\U0001F469\\u200d\U0001F4BB"));
  // A name with a joiner between its letters looks like the name without it.
  EXPECT_EQ(shownName(QStringLiteral("Tw\u200Din")), QStringLiteral("Tw\u200Din"));
  EXPECT_EQ(lookOf(shownName(QStringLiteral("Tw\u200Din"))), "Twin");
}

// ---- heavy characters ----------------------------------------------------------------

// How many code points the heaviest character of text holds.
qsizetype heaviestCharacter(const QString& text) {
  QTextBoundaryFinder boundaries(QTextBoundaryFinder::Grapheme, text);
  qsizetype heaviest = 0;
  for (qsizetype start = 0, end = boundaries.toNextBoundary(); end > 0; start = end, end = boundaries.toNextBoundary()) {
    heaviest = std::max(heaviest, qsizetype(text.sliced(start, end - start).toUcs4().size()));
  }
  return heaviest;
}

// A letter with a million combining marks shows as the letter with a few of
// them and the count of the rest: bounded, whatever the number of marks,
// and the same when the service manager has kept its head first.
TEST(GraphemeTextTest, AMillionMarksShowAsAFewAndTheirCount) {
  const QString million = QStringLiteral("a") + QString(1'000'000, QChar(0x0301));
  const QString expected = QStringLiteral("a") + QString(shownMarksPerCharacter, QChar(0x0301)) +
                           QStringLiteral("\u2026(+%1 marks)").arg(1'000'000 - shownMarksPerCharacter);
  EXPECT_EQ(shownName(million), expected);
  EXPECT_EQ(shownText(million), expected);
  EXPECT_EQ(escapeControlCharacters(million), expected) << "a line of the log likewise";
  bool cut = true;
  EXPECT_EQ(keptCharacters(million, shownCharacters + 1, &cut), expected);
  EXPECT_FALSE(cut);
  EXPECT_EQ(shownName(keptCharacters(million, shownCharacters + 1)), expected);
  EXPECT_LE(readText(shownName(million)).size(), readCharacters);

  // Ten megabytes of such letters: a few of them, each light, and the cut.
  const QString letter = QStringLiteral("a") + QString(9'999, QChar(0x0301));
  const QString heavy = letter.repeated(500) + QStringLiteral("tail");
  const QString shown = shownName(heavy);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << "the rest is cut";
  EXPECT_LE(shown.size(), 64 * 40) << "no more than a head's worth";
  EXPECT_LE(heaviestCharacter(shown), 1 + shownMarksPerCharacter);
  EXPECT_TRUE(shown.startsWith(QStringLiteral("a") + QString(shownMarksPerCharacter, QChar(0x0301)) +
                               QStringLiteral("\u2026(+9995 marks)a")));

  // A letter of many marks after a plain one keeps its place.
  // No character that starts past 16 units per character asked for is
  // taken: what follows such a letter may be cut.
  EXPECT_EQ(shownName(QStringLiteral("xy") + QString(100'000, QChar(0x0301)) + QStringLiteral("z")),
            QStringLiteral("xy") + QString(shownMarksPerCharacter, QChar(0x0301)) +
                QStringLiteral("\u2026(+99996 marks)\u2026"));
}

// Letters of real scripts keep all their marks; only a pile of them is cut.
TEST(GraphemeTextTest, ACharacterKeepsAFewMarksAndAnEmojiSequenceWhole) {
  const struct {
    const char* what;
    QString text;
    QString shown;
  } cases[] = {
      {"Vietnamese with two marks", QStringLiteral("Vie\u0323\u0302t"), QStringLiteral("Vie\u0323\u0302t")},
      {"Hebrew with four marks", QStringLiteral("\u05E9\u05BC\u05C1\u05B8\u0591"),
       QStringLiteral("\u05E9\u05BC\u05C1\u05B8\u0591")},
      {"five marks on a letter", QStringLiteral("e") + QString(5, QChar(0x0301)),
       QStringLiteral("e") + QString(4, QChar(0x0301)) + QStringLiteral("\u2026(+1 marks)")},
      {"a keycap", QStringLiteral("1\uFE0F\u20E3"), QStringLiteral("1\uFE0F\u20E3")},
      {"a flag of two regional indicators", fromCodePoints(U"\U0001F1E8\U0001F1F3"),
       fromCodePoints(U"\U0001F1E8\U0001F1F3")},
      {"an emoji after Devanagari letters (Qt splits its pair there)", fromCodePoints(U"\u0915\u0915\U0001F4BB"),
       fromCodePoints(U"\u0915\u0915\U0001F4BB")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shownName(c.text), c.shown);
  }
  // Characters that grow without marks: a chain of emoji joined by joiners,
  // Hangul leading consonants, alternating marks and joiners. Each keeps 11
  // code points at most.
  const QString chain = fromCodePoints(U"\U0001F468") + fromCodePoints(U"\u200D\U0001F468").repeated(50'000);
  const QString jamo(200'000, QChar(0x1100));
  const QString alternating = QStringLiteral("a") + QStringLiteral("\u0301\u200D").repeated(200'000);
  for (const QString& text : {chain, jamo, alternating}) {
    const QString shown = shownName(text);
    EXPECT_LE(heaviestCharacter(shown), 1 + shownPartsPerCharacter) << shown.left(40).toStdString();
    EXPECT_LE(shown.size(), 4 * shownCharacters) << "bounded";
  }
  EXPECT_EQ(shownName(alternating), QStringLiteral("a\u0301\u200D\u0301\u200D\u0301\u200D\u0301\u200D") +
                                        QStringLiteral("\u2026(+399992 marks)"));
}

// Assistive technology is given what a card's pill shows: 44 characters at
// most, "…" last where the text was longer.
TEST(GraphemeTextTest, ReadTextKeepsWhatAPillShows) {
  EXPECT_EQ(readText(QStringLiteral("Work")), "Work");
  EXPECT_EQ(readText(QString(readCharacters, QLatin1Char('w'))), QString(readCharacters, QLatin1Char('w')));
  EXPECT_EQ(readText(QString(readCharacters + 1, QLatin1Char('w'))),
            QString(readCharacters - 1, QLatin1Char('w')) + QChar(0x2026));
  const QString accented = QStringLiteral("e\u0301");
  EXPECT_EQ(readText(accented.repeated(100)), accented.repeated(readCharacters - 1) + QChar(0x2026));
  EXPECT_EQ(readText(shownText(QString(1'000'000, QLatin1Char('w')))).size(), readCharacters);
}

// Texts drawn at random from the pieces that make outside text hard (marks,
// joiners, format characters, emoji and their modifiers, halves of
// surrogate pairs, controls, Hangul jamo, plain letters): whatever they
// hold, what is shown is whole UTF-16 without a line break, an id shows no
// format character, a name none but a joiner between two characters, and
// no character keeps more code points than allowed, even where Qt's
// boundaries go astray around surrogate pairs.
TEST(GraphemeTextTest, RandomTextsKeepTheRule) {
  const char32_t pieces[] = {u'a', u'Z', u' ', u'\n', u'\t', u'\\', 0x0301, 0x0308, 0x094D, 0x0915, 0x200B, 0x200C,
                             0x200D, 0x2060, 0xFEFF, 0x061C, 0x202E, 0x00AD, 0xFE0F, 0x034F, 0x1100, 0x1161,
                             0x3164, 0x2028, 0x0085, 0x1F469, 0x1F3FD, 0x1F4BB, 0x1F1E8, 0xE0041, 0xD800, 0xDC00};
  std::mt19937 random(47);
  for (int round = 0; round < 2000; ++round) {
    QString text;
    const int length = int(random() % 64);
    for (int i = 0; i < length; ++i) {
      const char32_t c = pieces[random() % std::size(pieces)];
      const int repeat = random() % 8 == 0 ? int(random() % 40) : 1;
      for (int r = 0; r < repeat; ++r) text += fromCodePoints(std::u32string(1, c));
    }
    SCOPED_TRACE(text.toStdString());
    for (const OutsideText kind : {OutsideText::id, OutsideText::name}) {
      const QString shown = shownText(text, shownCharacters, kind);
      ASSERT_TRUE(shown.isValidUtf16()) << "no half of a surrogate pair alone";
      const QList<uint> codePoints = shown.toUcs4();
      for (qsizetype i = 0; i < codePoints.size(); ++i) {
        const char32_t c = codePoints[i];
        if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029 || c == 0x85) FAIL() << "a line break";
        if (QChar::category(c) != QChar::Other_Format) continue;
        ASSERT_EQ(kind, OutsideText::name) << "an id shows no format character";
        ASSERT_TRUE(c == 0x200C || c == 0x200D) << std::hex << uint(c);
        ASSERT_TRUE(i > 0 && i + 1 < codePoints.size()) << "a joiner stands between two characters";
      }
      ASSERT_LE(heaviestCharacter(shown), 1 + shownPartsPerCharacter);
    }
  }
}

}  // namespace
}  // namespace orvanta
