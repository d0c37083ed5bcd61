/*
 * Checks the process-wide log buffer through the real logger: it keeps only the newest 2000 lines,
 * `bridgeLogWriter` strips only trailing line feeds, and lines from concurrent threads are stored
 * whole. Every test reads `CopyLogLines()`, so each one logs enough, or checks only the last
 * entry, that lines left by other tests do not matter.
 */
#include "tarnlink/logbuffer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.hpp"

namespace tarnlink {
namespace {

// A logged line starts with a date and a microsecond time; group 1 is the message after them.
const std::regex kStampedLine(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} (.*))");

// The message of a stored line, without its date and time.
std::string MessageOf(const std::string& line) {
  std::smatch match;
  // The marker makes an unstamped line fail the caller's comparison visibly instead of matching by
  // accident.
  if (!std::regex_match(line, match, kStampedLine)) return "<unstamped> " + line;
  return match[1].str();
}

// Expects the buffer to hold exactly "[Test] line <first>" to "[Test] line <first + 1999>".
void ExpectWindowFrom(int first) {
  const std::vector<std::string> lines = CopyLogLines();
  // The buffer must be full, so the caller must have logged at least 2000 lines.
  ASSERT_EQ(lines.size(), 2000u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    ASSERT_EQ(MessageOf(lines[i]), "[Test] line " + std::to_string(first + i)) << "entry " << i;
  }
}

TEST(LogBuffer, KeepsTheNewest2000LoggedLinesOldestFirst) {
  for (int i = 0; i < 2500; ++i) platform::Logf("[Test] line %d", i);
  ExpectWindowFrom(500);

  platform::Logf("[Test] line %d", 2500);
  ExpectWindowFrom(501);
}

TEST(BridgeLogWriter, StoresEachWriteAsOneEntryWithoutTrailingLineFeeds) {
  struct Case {
    std::string written;
    std::string stored;
  };
  const Case cases[] = {
      {"[WS] one\n", "[WS] one"},
      {"[WS] two breaks\n\n", "[WS] two breaks"},
      {"[WS] inner\nbreak\n", "[WS] inner\nbreak"},
      {"\nleading break", "\nleading break"},
      {"no break", "no break"},
      {"carriage return\r\n", "carriage return\r"},
      {"\n\n", ""},
  };
  bridgeLogWriter writer;
  for (const Case& c : cases) {
    EXPECT_EQ(writer.Write(c.written), c.written.size());
    const std::vector<std::string> lines = CopyLogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.stored) << testing::PrintToString(c.written);
  }
}

TEST(LogBuffer, KeepsLinesFromConcurrentLoggersWhole) {
  constexpr int kThreads = 4;
  constexpr int kLinesPerThread = 1000;
  std::vector<std::thread> loggers;
  for (int t = 0; t < kThreads; ++t) {
    loggers.emplace_back([t] {
      for (int i = 0; i < kLinesPerThread; ++i) platform::Logf("[Test] thread %d line %d", t, i);
    });
  }
  for (std::thread& logger : loggers) logger.join();

  const std::vector<std::string> lines = CopyLogLines();
  // 4 threads × 1000 lines = 4000, so the buffer is full with the newest 2000.
  ASSERT_EQ(lines.size(), 2000u);
  const std::regex message(R"(\[Test\] thread (\d) line (\d+))");
  std::vector<int> last_seen(kThreads, -1);
  for (const std::string& line : lines) {
    std::smatch match;
    const std::string text = MessageOf(line);
    ASSERT_TRUE(std::regex_match(text, match, message)) << line;
    // Each thread's lines keep their order.
    const int thread = std::stoi(match[1].str());
    const int number = std::stoi(match[2].str());
    // Lines may interleave across threads, but within one thread the numbers must rise.
    EXPECT_GT(number, last_seen[thread]) << line;
    last_seen[thread] = number;
  }
}

}  // namespace
}  // namespace tarnlink
