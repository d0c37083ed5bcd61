// Cutting texts by the characters a reader sees.

#include "ui/grapheme_text.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(GraphemeTextTest, LeadingCharactersCountsWhatAReaderSees) {
  const QString accented = QStringLiteral("e\u0301");          // "e" and a combining acute accent
  const QString astral = QString::fromUcs4(U"\U0001F600", 1);  // one character, two UTF-16 units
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(leadingCharacters(c.text, c.count), c.expected);
  }
}

}  // namespace
}  // namespace orvanta
