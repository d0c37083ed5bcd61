#include "platform/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace platform {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// Collects every Write the logger makes.
class RecordingOutput final : public LogOutput {
 public:
  std::size_t Write(std::string_view bytes) override {
    writes.emplace_back(bytes);
    return bytes.size();
  }
  std::vector<std::string> writes;
};

// Makes `output` the logger's output for the lifetime of the guard.
class ScopedLogOutput {
 public:
  explicit ScopedLogOutput(LogOutput& output) : previous_(SetLogOutput(&output)) {}
  ~ScopedLogOutput() { SetLogOutput(previous_); }
  ScopedLogOutput(const ScopedLogOutput&) = delete;
  ScopedLogOutput& operator=(const ScopedLogOutput&) = delete;

 private:
  LogOutput* previous_;
};

// Sets the TZ variable for the lifetime of the guard.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    if (const char* current = std::getenv("TZ")) saved_ = current;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

system_clock::time_point At(std::int64_t unix_seconds, std::int64_t micros) {
  return system_clock::time_point(seconds(unix_seconds)) + microseconds(micros);
}

TEST(FormatLogPrefix, WritesLocalDateAndTimeWithSixFractionalDigits) {
  struct Case {
    const char* zone;
    system_clock::time_point when;
    const char* want;
  };
  const Case cases[] = {
      {"UTC0", At(0, 42), "1970/01/01 00:00:00.000042 "},
      // 2026-03-01 11:05:09 UTC seen three hours east of UTC.
      {"TST-03", At(1772363109, 42), "2026/03/01 14:05:09.000042 "},
      {"TST-03", At(1772363109, 123456), "2026/03/01 14:05:09.123456 "},
      // West of UTC the local date is still the day before.
      {"TST+05", At(0, 999999), "1969/12/31 19:00:00.999999 "},
      // Summer time: 2026-07-01 12:00:00 UTC in central Europe.
      {"CET-1CEST,M3.5.0,M10.5.0/3", At(1782907200, 7), "2026/07/01 14:00:00.000007 "},
      // A moment just before the epoch keeps its own second.
      {"UTC0", At(0, -1), "1969/12/31 23:59:59.999999 "},
  };
  for (const Case& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(FormatLogPrefix(c.when), c.want) << "TZ=" << c.zone;
  }
}

TEST(Logf, WritesOneLineWithTheCurrentLocalTimeAndTheFormattedMessage) {
  RecordingOutput output;
  const std::time_t before = std::time(nullptr);
  {
    ScopedLogOutput scoped(output);
    Logf("[WS] client %q sent %d bytes: %v", "wren fold", 42, std::vector<std::string>{"a", "b"});
  }
  const std::time_t after = std::time(nullptr);

  ASSERT_EQ(output.writes.size(), 1u);
  const std::regex line(
      R"((\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})\.\d{6} \[WS\] client "wren fold" sent 42 bytes: \[a b\]\n)");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(output.writes[0], match, line)) << output.writes[0];

  // The stamp reads back, as local time, to the moment of the call.
  std::tm local{};
  ASSERT_NE(strptime(match[1].str().c_str(), "%Y/%m/%d %H:%M:%S", &local), nullptr);
  local.tm_isdst = -1;
  const std::time_t stamped = std::mktime(&local);
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
}

TEST(Logf, EndsTheLineWithALineBreakOnlyWhenTheMessageHasNone) {
  struct Case {
    const char* message;
    const char* want;  // the line after its date and time prefix
  };
  const Case cases[] = {
      {"[Bridge] started", "[Bridge] started\n"},
      {"[Bridge] started\n", "[Bridge] started\n"},
      {"two\n\n", "two\n\n"},
      {"inner\nbreak", "inner\nbreak\n"},
      {"", "\n"},
  };
  for (const Case& c : cases) {
    RecordingOutput output;
    {
      ScopedLogOutput scoped(output);
      Logf("%s", c.message);
    }
    ASSERT_EQ(output.writes.size(), 1u) << c.message;
    const std::string& written = output.writes[0];
    const std::size_t prefix_length = std::string("2026/03/01 14:05:09.123456 ").size();
    ASSERT_GT(written.size(), prefix_length);
    EXPECT_EQ(written.substr(prefix_length), c.want) << testing::PrintToString(c.message);
  }
}

// Whatever a caller forgets to cut, no line carries more than the limit of
// message bytes, and a message at the limit is written whole.
TEST(LogMessage, BoundsEveryMessageAndMarksWhatWasCut) {
  const std::size_t prefix_length = std::string("2026/03/01 14:05:09.123456 ").size();
  struct Case {
    std::string message;
    std::string want;  // the line after its date and time prefix
  };
  const std::string at_limit(kLogMessageLimit, 'a');
  const std::string beyond = std::string(kLogMessageLimit, 'b') + std::string(200'000, 'c');
  const Case cases[] = {
      {at_limit, at_limit + "\n"},
      {beyond, std::string(kLogMessageLimit, 'b') + "\xE2\x80\xA6(" + std::to_string(beyond.size()) + " bytes)\n"},
  };
  for (const Case& c : cases) {
    RecordingOutput output;
    {
      ScopedLogOutput scoped(output);
      LogMessage(c.message);
    }
    ASSERT_EQ(output.writes.size(), 1u);
    EXPECT_EQ(output.writes[0].substr(prefix_length), c.want) << c.message.size();
  }
}

}  // namespace
}  // namespace platform
