/*
 * Checks that each conversation type's raw value converts both ways, and that near misses give no
 * type: empty text, a different case, a singular form and a leading space.
 */
#include "shell/conversation.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(ConversationTypeTest, RawValuesGoBothWaysAndNothingElseIsAType) {
  const std::pair<ConversationType, const char*> rows[] = {
      {ConversationType::wrenfold, "wrenfold"},
      {ConversationType::cobaltfin, "cobaltfin"},
      {ConversationType::logs, "logs"},
      {ConversationType::instances, "instances"},
  };
  for (const auto& [type, text] : rows) {
    EXPECT_EQ(rawValue(type), QLatin1String(text));
    EXPECT_EQ(conversationTypeFromRawValue(QLatin1String(text)), type);
  }
  for (const char* other : {"", "Wrenfold", "instance", " logs"}) {
    EXPECT_EQ(conversationTypeFromRawValue(QLatin1String(other)), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace orvanta
