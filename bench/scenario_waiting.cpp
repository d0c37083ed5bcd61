// Waiting requests: many concurrent POST /api/v1/ai/message with timeoutMs
// 2000 to a Cobaltfin instance that never answers. Each must come back 504
// close to its due moment, while the core's memory and threads stay small.

#include <fmt/format.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "http_client.hpp"
#include "scenarios.hpp"

namespace bench {
namespace {

constexpr std::chrono::milliseconds kWait{2000};
constexpr std::string_view kExpectedBody = R"({"error":"timeout after 2s"})";
constexpr std::string_view kRefusedBody = R"({"error":"ws_send_failed"})";
// Requests go out at this rate: all of them still wait at the same time, and
// the burst stays within what one instance's writer passes on before its
// send queue (100 frames) is full.
constexpr double kSendsPerSecond = 6000;
// When the sending thread is held up (a busy or virtual machine), it does not
// catch up by more than this: a catch-up burst of hundreds of requests at
// once would fill the instance's send queue, which is not what this measures.
constexpr std::chrono::milliseconds kCatchUpLimit{5};
// Descriptors kept free for everything else in the process.
constexpr rlim_t kSpareDescriptors = 256;
// However late the answers, the scenario ends this long after the last send.
constexpr std::chrono::seconds kAnswerLimit{30};

struct Outcome {
  unsigned status = 0;
  bool rightBody = false;
  bool refusedBody = false;
  double lateMillis = 0;  // after the due moment (sent + 2 s)
  std::string error;
};

struct Waiting {
  explicit Waiting(std::size_t count) : outcomes(count) {}
  std::vector<Outcome> outcomes;  // each written once, by its connection
  std::atomic<std::size_t> answered{0};
  std::promise<void> all;
};

}  // namespace

void RunWaitingRequests(Env& env) {
  Report& report = *env.report;
  // Both ends of every connection live in this process.
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const int wanted = env.quick ? 1000 : 10000;
  const int count = static_cast<int>(std::min<rlim_t>(wanted, (limit.rlim_cur - kSpareDescriptors) / 2));
  if (count < wanted) {
    report.Note(fmt::format("waiting requests: {} instead of {}, as the open files limit is {} and both ends of "
                            "every connection count",
                            count, wanted, limit.rlim_cur));
  }
  const std::string scenario = fmt::format("3 {} waiting requests", count);

  std::string failure;
  const InstanceOptions silent{.clientName = "cobaltfin", .instanceID = "bench-c0", .answer = false};
  std::vector<std::shared_ptr<Instance>> instances = StartInstances(env, env.cobaltfinHub, {silent}, 1, failure);
  if (!failure.empty()) return report.Fail(scenario, "instance: " + failure);

  TrimHeap();
  const ProcessFigures before = ReadProcessFigures();
  std::vector<std::shared_ptr<HttpConn>> conns = OpenConnections(*env.pool, env.rest, count, 256, failure);
  if (!failure.empty()) {
    for (auto& conn : conns) conn->Close();
    instances.front()->Close();
    return report.Fail(scenario, failure + fmt::format(" (open files limit too low for {} connections?)", count));
  }
  const ProcessFigures connected = ReadProcessFigures();

  const auto request = MakeRequest("POST", "/api/v1/ai/message", {{"Content-Type", "application/json"}},
                                   std::make_shared<const std::string>(
                                       R"({"platform":"chatgpt","prompt":"bench","timeoutMs":2000})"));
  auto waiting = std::make_shared<Waiting>(conns.size());
  auto all = waiting->all.get_future();
  const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / kSendsPerSecond));
  Clock::time_point due = Clock::now();
  std::size_t peakWaiting = 0;
  for (std::size_t i = 0; i < conns.size(); ++i) {
    std::this_thread::sleep_until(due);
    due = std::max(due, Clock::now() - kCatchUpLimit) + interval;
    peakWaiting = std::max(peakWaiting, i - std::min(i, waiting->answered.load()));
    conns[i]->Send(request, [waiting, i](Answer& answer) {
      Outcome& outcome = waiting->outcomes[i];
      outcome.status = answer.status;
      outcome.rightBody = answer.body == kExpectedBody;
      outcome.refusedBody = answer.body == kRefusedBody;
      outcome.lateMillis =
          std::chrono::duration<double, std::milli>(answer.received - (answer.sent + kWait)).count();
      if (answer.error) outcome.error = answer.error.message();
      if (waiting->answered.fetch_add(1) + 1 == waiting->outcomes.size()) waiting->all.set_value();
    });
  }

  // The peak is sampled here, on the main thread, so the sampling adds no thread.
  ProcessFigures peak = connected;
  const Clock::time_point deadline = Clock::now() + kWait + kAnswerLimit;
  while (all.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready && Clock::now() < deadline) {
    const ProcessFigures now = ReadProcessFigures();
    peak.residentBytes = std::max(peak.residentBytes, now.residentBytes);
    peak.threads = std::max(peak.threads, now.threads);
  }
  const bool complete = all.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  for (auto& conn : conns) conn->Close();
  if (!complete) {
    // The answers still missing would write into `waiting`, which they keep alive.
    instances.front()->Close();
    return report.Fail(scenario, fmt::format("only {} of {} answered in time", waiting->answered.load(), count));
  }

  std::vector<double> lateness;
  lateness.reserve(waiting->outcomes.size());
  int wrong = 0;
  int refused = 0;  // 500 "ws_send_failed": the instance's send queue was full
  std::string firstWrong;
  for (const Outcome& outcome : waiting->outcomes) {
    if (outcome.status == 500 && outcome.refusedBody && outcome.error.empty()) {
      ++refused;
      continue;
    }
    if (outcome.status != 504 || !outcome.rightBody || !outcome.error.empty()) {
      if (wrong++ == 0) firstWrong = fmt::format("status {} error {:?}", outcome.status, outcome.error);
      continue;
    }
    lateness.push_back(outcome.lateMillis);
  }
  const std::uint64_t seen = instances.front()->RequestsSeen();
  instances.front()->Close();
  if (wrong > 0) return report.Fail(scenario, fmt::format("{} answer(s) neither 504 \"timeout after 2s\" nor a "
                                                          "refusal; first: {}",
                                                          wrong, firstWrong));
  if (seen != static_cast<std::uint64_t>(count - refused)) {
    return report.Fail(scenario, fmt::format("the instance got {} of {} requests", seen, count - refused));
  }

  const double mebibyte = 1024.0 * 1024.0;
  const double growth = static_cast<double>(peak.residentBytes - std::min(peak.residentBytes, before.residentBytes));
  const double connectionsOnly =
      static_cast<double>(connected.residentBytes - std::min(connected.residentBytes, before.residentBytes));
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  report.Add({scenario, "answered 504 \"timeout after 2s\"", static_cast<double>(lateness.size()), "", 0,
              AtLeast(count)});
  report.Add({scenario, "refused 500 ws_send_failed (queue full)", static_cast<double>(refused), "", 0, AtMost(0)});
  report.Add({scenario, "requests waiting at once (most)", static_cast<double>(peakWaiting + 1), "", 0,
              std::nullopt});
  report.Add({scenario, "answer after due moment p50", Percentile(lateness, 0.50), "ms", 1, std::nullopt});
  report.Add({scenario, "answer after due moment p99", Percentile(lateness, 0.99), "ms", 1, AtMost(50)});
  report.Add({scenario, "resident memory growth", growth / mebibyte, "MB", 1, AtMost(100)});
  report.Add({scenario, "process threads at peak", static_cast<double>(peak.threads), "", 0, AtMost(2.0 * cores)});
  report.Note(fmt::format("{}: {:.1f} MB of the growth came with the {} client and server connections before any "
                          "request was sent (both ends live in this process)",
                          scenario, connectionsOnly / mebibyte, count));
}

}  // namespace bench
