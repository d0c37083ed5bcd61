/*
 * Checks the C interface's log and string calls without starting the service: the log JSON is a
 * valid array whose last element decodes back to the line just logged, and freeing null is
 * allowed.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/log.hpp"
#include "tarnlink.h"
#include "types/json.hpp"

namespace {

std::string TakeString(char* text) {
  EXPECT_NE(text, nullptr);
  std::string copy = text ? text : "";
  TarnlinkFreeString(text);
  return copy;
}

TEST(CInterface, LogsAreAJsonArrayOfTheBufferedLines) {
  // The angle brackets, ampersand and quotes check both that the decoded element matches the
  // logged text exactly and that the JSON text carries the escaped forms.
  platform::Logf("[Bridge] capi test <%s> & \"quoted\"", "x");
  const std::string json = TakeString(TarnlinkGetLogsJSON());
  ASSERT_FALSE(types::json::Validate(json));
  ASSERT_EQ(types::json::KindOf(json), types::json::Kind::Array);
  const auto elements = types::json::Elements(json);
  ASSERT_FALSE(elements.empty());
  const std::string last = types::json::DecodeString(elements.back());
  EXPECT_NE(last.find("[Bridge] capi test <x> & \"quoted\""), std::string::npos);
  // Markup characters are escaped in the JSON text itself.
  EXPECT_NE(json.find("\\u003cx\\u003e \\u0026"), std::string::npos);
  // Reading leaves the buffer unchanged.
  EXPECT_EQ(TakeString(TarnlinkGetLogsJSON()), json);
}

// Passes if the call returns without crashing.
TEST(CInterface, FreeingNullDoesNothing) { TarnlinkFreeString(nullptr); }

}  // namespace
