// The JSON text-list reader against Qt's own JSON reading: the same texts,
// cut the way log values are cut; anything but an array of texts refused.

#include "host/json_text_list.hpp"

#include "host/log_text.hpp"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace orvanta {
namespace {

// What the reader must give: Qt's decoding, each text cut by cutToBytes.
std::optional<QStringList> expectedTexts(const QByteArray& json, qsizetype maxBytes) {
  // Qt's parse error or a document that is not an array gives none, matching the reader's
  // refusals.
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !document.isArray()) return std::nullopt;
  QStringList texts;
  for (const QJsonValue& value : document.array()) {
    // One element that is not a string refuses the whole list, as the reader does.
    if (!value.isString()) return std::nullopt;
    // Cut from the whole decoded text, so the reader's cut made while streaming is compared to
    // cutToBytes on the full string.
    texts.append(cutToBytes(value.toString(), maxBytes));
  }
  return texts;
}

TEST(JsonTextListTest, ReadsWhatQtReadsAndCutsEachTextAtItsBound) {
  // Cases at bound 32: 40 'x' are cut with a mark; 31 'x' followed by U+65E5, once raw and once
  // escaped, put a three-byte character across the bound, so the cut backs off to 31 bytes; 30 'x'
  // followed by a pair-escaped emoji has bytes 30 to 33 as one character, so the cut backs off to
  // 30; 32 'x' sit exactly at the bound and stay whole.
  const QByteArray cases[] = {
      "[]",
      " [ ] ",
      "[\"\"]",
      "[\"one\",\"two\"]",
      "[\"quote \\\" backslash \\\\ slash \\/ \\b\\f\\n\\r\\t\"]",
      "[\"\\u003chtml\\u003e \\u0026 \\u00e9 \\u65e5 \\ud83d\\ude00\"]",
      "[\"caf\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80\"]",
      "[\n  \"a\" ,\n  \"b\"\n]\n",
      "[\"" + QByteArray(40, 'x') + "\"]",
      "[\"" + QByteArray(31, 'x') + "\xE6\x97\xA5 tail\"]",
      "[\"" + QByteArray(31, 'x') + "\\u65e5 tail\"]",
      "[\"" + QByteArray(30, 'x') + "\\ud83d\\ude00\\ud83d\\ude00\"]",
      "[\"" + QByteArray(32, 'x') + "\",\"short\"]",
  };
  for (const QByteArray& json : cases) {
    const std::optional<QStringList> expected = expectedTexts(json, 32);
    // Every case must be one Qt accepts, so a case both sides refuse cannot pass unnoticed.
    ASSERT_TRUE(expected.has_value()) << json.toStdString();
    EXPECT_EQ(readJsonTextList(json, 32), expected) << json.toStdString();
  }
}

TEST(JsonTextListTest, TheMarkNamesTheWholeLength) {
  // A 100000-byte text at bound 1024: 1024 characters are kept and the mark names all 100000
  // bytes.
  const QByteArray json = "[\"" + QByteArray(100000, 'i') + "\"]";
  const std::optional<QStringList> texts = readJsonTextList(json, 1024);
  ASSERT_TRUE(texts.has_value());
  EXPECT_EQ(*texts, QStringList{QString(1024, 'i') + QString::fromUtf8("\u2026(100000 bytes)")});
}

TEST(JsonTextListTest, AnythingButAnArrayOfTextsIsRefused) {
  const QByteArray cases[] = {
      "",          "{}",          "[\"a\",2]",      "[\"a\"] x", "[\"a\",]", "[\"a\"",   "[\"a",
      "[\"\\x\"]", "[\"\\u12\"]", "[\"tab\there\"]", "[,]",       "[\"a\" \"b\"]", "null",
  };
  for (const QByteArray& json : cases) {
    EXPECT_FALSE(readJsonTextList(json, 32).has_value()) << json.toStdString();
  }
}

}  // namespace
}  // namespace orvanta
