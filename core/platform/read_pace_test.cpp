#include "platform/read_pace.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <vector>

namespace platform {
namespace {

using namespace std::chrono_literals;

// Bodies as (seconds after the body began, bytes that arrived then), against
// the production bound: 1,024 bytes a second over windows of 30 s.
TEST(ReadPaceTest, OnlyABodyUnderTheRateOverAWindowIsTooSlow) {
  struct Read {
    double at;
    std::size_t bytes;
  };
  struct Case {
    const char* name;
    std::vector<Read> reads;
    double cutAt;  // the read that finds the body too slow; 0 for none
  };
  std::vector<Read> steady20k;
  for (double at = 0.1; at < 105; at += 0.1) steady20k.push_back({at, 2'000});  // 20 KB/s
  std::vector<Read> byteEvery20s;
  for (double at = 20; at <= 100; at += 20) byteEvery20s.push_back({at, 1});
  const Case cases[] = {
      {"a byte every 20 s", byteEvery20s, 40},
      {"2 MiB at 20 KB/s", steady20k, 0},
      {"slow for the first window only, then fast", {{10, 1}, {29, 1}, {31, 40'000}, {62, 40'000}}, 0},
      {"fast, then nothing but a byte after a minute", {{1, 1'000'000}, {31, 1}, {91, 1}}, 91},
      {"exactly the rate", {{15, 15'360}, {30, 15'360}, {45, 15'360}, {60, 15'360}}, 0},
      {"just under the rate", {{15, 15'360}, {30, 15'359}}, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadPace pace(30s, 1024);
    const auto start = ReadPace::Clock::time_point() + 1h;
    pace.Start(start);
    double cutAt = 0;
    for (const Read& read : c.reads) {
      const auto now = start + std::chrono::duration_cast<ReadPace::Clock::duration>(
                                   std::chrono::duration<double>(read.at));
      if (!pace.Note(now, read.bytes)) {
        cutAt = read.at;
        break;
      }
    }
    EXPECT_DOUBLE_EQ(cutAt, c.cutAt);
  }
}

}  // namespace
}  // namespace platform
