// Sessions: many instances connected at once, each pinging once a second;
// the memory they take, the time of the C interface's instance list and the
// pong latency.

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "http_client.hpp"
#include "scenarios.hpp"
#include "tarnlink.h"

namespace bench {
namespace {

constexpr std::chrono::milliseconds kPingPeriod{1000};
constexpr int kListCalls = 5;

// Pings every instance once per period, spread evenly over the period, for
// `rounds` periods; samples the process meanwhile.
ProcessFigures PingRounds(const std::vector<std::shared_ptr<Instance>>& instances, int rounds) {
  ProcessFigures peak = ReadProcessFigures();
  const Clock::time_point start = Clock::now();
  const std::size_t count = instances.size();
  // Splits the period into one slot per instance, so 5000 instances give a 200 microsecond step.
  // Ping k is due at start plus k steps and goes to instance k modulo count.
  const auto step = std::chrono::duration_cast<Clock::duration>(kPingPeriod) / static_cast<long>(count);
  std::size_t next = 0;
  const std::size_t total = count * static_cast<std::size_t>(rounds);
  while (next < total) {
    const Clock::time_point now = Clock::now();
    // Sends every ping already due since the last wake, so a late wake sends a burst instead of
    // drifting behind.
    while (next < total && start + step * static_cast<long>(next) <= now) {
      instances[next % count]->Ping();
      ++next;
    }
    // Samples only while the next ping falls among the first 64 of a round, so the status file is
    // not read on every wake of a large round.
    if (next % count < 64) {
      const ProcessFigures sample = ReadProcessFigures();
      peak.residentBytes = std::max(peak.residentBytes, sample.residentBytes);
      peak.threads = std::max(peak.threads, sample.threads);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return peak;
}

std::size_t CountInstances(const std::string& list) {
  std::size_t count = 0;
  // Counts occurrences of the quoted key, one per listed instance, without parsing the JSON.
  for (std::size_t at = list.find("\"clientName\""); at != std::string::npos; at = list.find("\"clientName\"", at + 1)) {
    ++count;
  }
  return count;
}

}  // namespace

void RunSessions(Env& env) {
  Report& report = *env.report;
  const int count = env.quick ? 500 : 5000;
  const int rounds = env.quick ? 2 : 5;
  const std::string scenario = fmt::format("4 {} sessions", count);

  // Trims the heap before the starting reading so that memory freed by earlier scenarios does not
  // hide the growth.
  TrimHeap();
  const ProcessFigures before = ReadProcessFigures();
  std::vector<InstanceOptions> options;
  for (int i = 0; i < count; ++i) options.push_back({.clientName = "wrenfold", .instanceID = fmt::format("s{}", i)});
  std::string failure;
  std::vector<std::shared_ptr<Instance>> instances = StartInstances(env, env.wrenfoldHub, options, 128, failure);
  const auto closeAll = [&instances] {
    for (auto& instance : instances) instance->Close();
  };
  if (!failure.empty()) {
    closeAll();
    return report.Fail(scenario, "instances: " + failure);
  }

  const ProcessFigures peak = PingRounds(instances, rounds);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the last pongs

  std::vector<double> listMillis;
  std::size_t listed = 0;
  for (int i = 0; i < kListCalls; ++i) {
    const Clock::time_point start = Clock::now();
    char* list = TarnlinkGetInstancesJSON();
    listMillis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    // Only the last call's count is kept for the check below.
    listed = CountInstances(list);
    TarnlinkFreeString(list);
  }

  std::vector<double> pongMillis;
  std::uint64_t missed = 0;
  for (auto& instance : instances) {
    for (double micros : instance->TakePongMicros()) pongMillis.push_back(micros / 1000.0);
    missed += instance->PongsMissed();
  }
  closeAll();

  // The check asks for at least count, not exactly count, because instances still connected, such
  // as the owner from the round trips, are listed too.
  if (listed < static_cast<std::size_t>(count)) {
    return report.Fail(scenario, fmt::format("the instance list holds {} instances, {} expected at least", listed,
                                             count));
  }
  if (missed > 0) return report.Fail(scenario, fmt::format("{} ping(s) without a pong", missed));

  const double mebibyte = 1024.0 * 1024.0;
  // The min keeps the unsigned subtraction from wrapping when the peak is below the starting
  // reading, in which case the growth is 0.
  const double growth = static_cast<double>(peak.residentBytes - std::min(peak.residentBytes, before.residentBytes));
  report.Add({scenario, "resident memory growth", growth / mebibyte, "MB", 1, AtMost(250)});
  // Over 5 samples, share 0.5 picks the third smallest and share 1.0 the largest.
  report.Add({scenario, "TarnlinkGetInstancesJSON (median of 5)", Percentile(listMillis, 0.5), "ms", 2, AtMost(50)});
  report.Add({scenario, "TarnlinkGetInstancesJSON (slowest of 5)", Percentile(listMillis, 1.0), "ms", 2,
              std::nullopt});
  report.Add({scenario, "pong latency p99", Percentile(pongMillis, 0.99), "ms", 2, std::nullopt});
  report.Note(fmt::format("{}: {} pings; the memory counts both ends of every connection (the simulated instances "
                          "live in this process too)",
                          scenario, pongMillis.size()));
}

}  // namespace bench
