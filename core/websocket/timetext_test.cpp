/*
 * Checks both formatters against case tables; the local-time cases switch the process's TZ through
 * a fixture that restores the original value after each test.
 */
#include "websocket/timetext.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

namespace websocket {
namespace {

using namespace std::chrono_literals;

TEST(FormatDuration, WritesDurationsLikeTheLogLinesShowThem) {
  struct Case {
    std::chrono::nanoseconds duration;
    std::string text;
  };
  const Case cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {1500ns, "1.5\u00b5s"},
      {250ms, "250ms"},
      {1s, "1s"},
      {64500ms, "1m4.5s"},
      {60s, "1m0s"},
      {3600s + 1ms, "1h0m0.001s"},
      {90061s, "25h1m1s"},
      {-1500ms, "-1.5s"},
      {61s + 123456789ns, "1m1.123456789s"},
  };
  // Streaming the count identifies the failing case in the assertion message.
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.duration), c.text) << c.duration.count();
}

class FormatRFC3339Test : public ::testing::Test {
 protected:
  void SetZone(const char* zone) {
    setenv("TZ", zone, 1);
    // tzset makes the new TZ take effect, since localtime_r is not required to reread it.
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Captured when the fixture is constructed, before any SetZone, so TearDown can restore or unset
  // it.
  std::optional<std::string> saved_ = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ"))
                                                        : std::nullopt;
};

TEST_F(FormatRFC3339Test, UsesLocalTimeTrimmedFractionAndOffset) {
  // 2026-03-01T06:05:09Z
  const auto base = std::chrono::system_clock::from_time_t(1772345109);
  struct Case {
    const char* zone;
    std::chrono::nanoseconds fraction;
    std::string text;
  };
  // POSIX TZ strings without DST rules have inverted signs, so "CST-8" is eight hours east and
  // yields +08:00 while "EST5" yields -05:00.
  const Case cases[] = {
      {"UTC0", 0ns, "2026-03-01T06:05:09Z"},
      {"UTC0", 123456000ns, "2026-03-01T06:05:09.123456Z"},
      {"UTC0", 100ms, "2026-03-01T06:05:09.1Z"},
      {"UTC0", 999999999ns, "2026-03-01T06:05:09.999999999Z"},
      {"CST-8", 123456000ns, "2026-03-01T14:05:09.123456+08:00"},
      {"EST5", 0ns, "2026-03-01T01:05:09-05:00"},
      {"IST-5:30", 5ms, "2026-03-01T11:35:09.005+05:30"},
  };
  for (const Case& c : cases) {
    SetZone(c.zone);
    // base plus nanoseconds is a nanosecond time point, which does not narrow implicitly to the
    // clock's own duration, hence the cast; all nine digits survive only where system_clock counts
    // nanoseconds.
    EXPECT_EQ(FormatRFC3339(base + std::chrono::duration_cast<std::chrono::system_clock::duration>(c.fraction)),
              c.text)
        << c.zone;
  }
}

}  // namespace
}  // namespace websocket
