// Round trips: GET /api/v1/x/timeline through the hub to instances that
// answer at once, and the same client against the plain HTTP stack answering
// by itself, in the same run.

#include <fmt/format.h>

#include <chrono>

#include "http_client.hpp"
#include "scenarios.hpp"

namespace bench {
namespace {

// This is the path every round trip asks for, sent bare in the round trips and with an instanceId
// query in the spread.
constexpr std::string_view kTimeline = "/api/v1/x/timeline";
// The spread uses 8 instances, the owner plus 7 more, and 64 connections in flight.
constexpr int kSpreadInstances = 8;
constexpr int kSpreadInFlight = 64;

// These are the warm-up and measuring windows of every closed loop, and quick runs shorten both.
std::chrono::milliseconds Warmup(const Env& env) { return std::chrono::milliseconds(env.quick ? 200 : 500); }
std::chrono::milliseconds Measure(const Env& env) { return std::chrono::milliseconds(env.quick ? 500 : 3000); }

// Right when the answer is 200 with exactly the instance's payload.
std::function<std::string(const Answer&)> ExpectPayload(std::string payload) {
  // An empty string means the answer is right. Otherwise the text gives the status and at most 120
  // characters of the body, which become the run's first-failure text.
  return [payload = std::move(payload)](const Answer& answer) -> std::string {
    if (answer.status == 200 && answer.body == payload) return {};
    return fmt::format("status {} body {:.120}", answer.status, answer.body);
  };
}

// Keeps inFlight connections, each with one request outstanding, on the shared pool. next picks
// the request from the connection index and a sequence number, and check judges each answer.
LoopResult Loop(const Env& env, const tcp::endpoint& server, int inFlight,
                std::function<std::shared_ptr<const OutRequest>(int, std::uint64_t)> next,
                std::function<std::string(const Answer&)> check) {
  LoopPlan plan;
  plan.server = server;
  plan.connections = inFlight;
  plan.warmup = Warmup(env);
  plan.measure = Measure(env);
  plan.next = std::move(next);
  plan.check = std::move(check);
  return RunClosedLoop(*env.pool, plan);
}

void AddLatencyRows(Report& report, const std::string& scenario, const std::string& side, const LoopResult& run,
                    std::optional<Target> p99Target = std::nullopt) {
  // Only the p99 row can carry a target, while requests/s and p50 are shown for reference.
  report.Add({scenario, side + " requests/s", run.PerSecond(), "/s", 0, std::nullopt});
  report.Add({scenario, side + " p50 latency", Percentile(run.latencyMicros, 0.50), "us", 0, std::nullopt});
  report.Add({scenario, side + " p99 latency", Percentile(run.latencyMicros, 0.99), "us", 0, p99Target});
}

// What one request costs all of this process's threads (client, core and
// instances together), and the whole machine.
void AddCpuRows(Report& report, const std::string& scenario, const std::string& side, const LoopResult& run) {
  report.Add({scenario, side + " CPU per request, process", run.ProcessCpuMicrosPerAnswer(), "us", 1, std::nullopt});
  report.Add({scenario, side + " CPU per request, machine", run.MachineCpuMicrosPerAnswer(), "us", 1, std::nullopt});
}

// The bridge's share of the plain server's requests/s, both measured in this run.
void AddRatioRow(Report& report, const std::string& scenario, const LoopResult& bridge, const LoopResult& baseline,
                 std::optional<Target> target) {
  // A value of 1.0 means the bridge matched the plain server's rate, and 0.3 means it kept 30
  // percent of it.
  report.Add({scenario, "bridge/baseline requests/s", bridge.PerSecond() / baseline.PerSecond(), "", 2, target});
}

// The plain server of the baselines, answering with `payload`.
std::shared_ptr<platform::HttpServer> StartPlainAnswering(const std::string& payload) {
  return StartPlainServer([payload](const std::shared_ptr<platform::HttpExchange>& exchange) {
    exchange->SetHeader("Content-Type", "application/json");
    exchange->Respond(200, payload);
  });
}

bool Failed(Report& report, const std::string& scenario, const std::string& side, const LoopResult& run) {
  // A run fails when any answer was wrong or when none came back at all, so rows are added only
  // for runs that produced right answers.
  if (run.failed == 0 && run.answered > 0) return false;
  report.Fail(scenario, fmt::format("{}: {} wrong answer(s), {} right; first: {}", side, run.failed, run.answered,
                                    run.firstFailure));
  return true;
}

}  // namespace

void RunRoundTrip(Env& env) {
  Report& report = *env.report;
  // A single owner instance is started and kept in env.owner, and the spread and task-data
  // scenarios reuse it.
  const InstanceOptions ownerOptions{.clientName = "wrenfold", .instanceID = "bench-w0"};
  std::string failure;
  std::vector<std::shared_ptr<Instance>> started = StartInstances(env, env.wrenfoldHub, {ownerOptions}, 1, failure);
  if (!failure.empty()) return report.Fail("round trip", "instance: " + failure);
  env.owner = started.front();
  const std::string payload = ownerOptions.replyPayload;

  auto plain = StartPlainAnswering(payload);
  if (!plain) return report.Fail("round trip", "the plain server cannot listen");

  const auto timeline = MakeRequest("GET", kTimeline);
  const auto same = [timeline](int, std::uint64_t) { return timeline; };
  // Each load runs the baseline and then the bridge, back to back on the same pool. If either side
  // fails, that load's rows are skipped, but the next load still runs.
  for (const int inFlight : {1, 16, 64}) {
    const std::string scenario = fmt::format("1 round trip, {} in flight", inFlight);
    const LoopResult baseline = Loop(env, EndpointOf(*plain), inFlight, same, ExpectPayload(payload));
    const LoopResult bridge = Loop(env, env.rest, inFlight, same, ExpectPayload(payload));
    if (Failed(report, scenario, "baseline", baseline) || Failed(report, scenario, "bridge", bridge)) continue;
    std::optional<Target> p99Target;
    std::optional<Target> ratioTarget;
    // Targets apply only at the two ends: at 1 in flight the ratio must reach 0.6. At 64 the
    // bridge's p99 must stay at or under 2000 microseconds and the ratio must reach 0.3, while 16
    // in flight has no targets.
    if (inFlight == 1) ratioTarget = AtLeast(0.6);
    if (inFlight == 64) {
      p99Target = AtMost(2000);
      ratioTarget = AtLeast(0.3);
    }
    AddLatencyRows(report, scenario, "bridge", bridge, p99Target);
    AddCpuRows(report, scenario, "bridge", bridge);
    AddLatencyRows(report, scenario, "baseline", baseline);
    AddCpuRows(report, scenario, "baseline", baseline);
    AddRatioRow(report, scenario, bridge, baseline, ratioTarget);
  }
  plain->Close();
}

void RunSpread(Env& env) {
  Report& report = *env.report;
  const std::string scenario = fmt::format("2 {} instances, {} in flight", kSpreadInstances, kSpreadInFlight);
  if (!env.owner) return report.Fail(scenario, "no instance from the round trips");

  std::vector<InstanceOptions> options;
  // The loop starts at 1 because bench-w0 is the owner from the round trips. The owner is put in
  // front afterwards, so instances[i] is bench-w{i}.
  for (int i = 1; i < kSpreadInstances; ++i) {
    options.push_back({.clientName = "wrenfold", .instanceID = fmt::format("bench-w{}", i)});
  }
  std::string failure;
  std::vector<std::shared_ptr<Instance>> instances = StartInstances(env, env.wrenfoldHub, options, 8, failure);
  instances.insert(instances.begin(), env.owner);
  auto plain = StartPlainAnswering(env.owner->options().replyPayload);
  if (!plain) failure = "the plain server cannot listen";
  if (failure.empty()) {
    std::vector<std::shared_ptr<const OutRequest>> requests;
    std::vector<std::uint64_t> seenBefore;
    for (int i = 0; i < kSpreadInstances; ++i) {
      // Builds one request per instance, each naming its instance in the query, and records the
      // count each instance had already seen, so the check below counts only this run's requests.
      requests.push_back(MakeRequest("GET", fmt::format("{}?instanceId=bench-w{}", kTimeline, i)));
      seenBefore.push_back(instances[static_cast<std::size_t>(i)]->RequestsSeen());
    }
    const auto check = ExpectPayload(env.owner->options().replyPayload);
    const auto timeline = MakeRequest("GET", kTimeline);
    // The baseline has no instances to spread over, so it answers one fixed path with the owner's
    // payload.
    const LoopResult baseline = Loop(
        env, EndpointOf(*plain), kSpreadInFlight, [timeline](int, std::uint64_t) { return timeline; }, check);
    const LoopResult run = Loop(
        env, env.rest, kSpreadInFlight,
        [&requests](int connection, std::uint64_t sequence) {
          // Rotates by connection plus sequence, so connection 3 with sequence 4 goes to bench-w7.
          // The 64 connections therefore start staggered across all 8 instances.
          return requests[(static_cast<std::size_t>(connection) + sequence) % requests.size()];
        },
        check);
    if (!Failed(report, scenario, "baseline", baseline) && !Failed(report, scenario, "bridge", run)) {
      report.Add({scenario, "bridge requests/s", run.PerSecond(), "/s", 0, std::nullopt});
      report.Add({scenario, "bridge p99 latency", Percentile(run.latencyMicros, 0.99), "us", 0, std::nullopt});
      AddCpuRows(report, scenario, "bridge", run);
      report.Add({scenario, "baseline requests/s", baseline.PerSecond(), "/s", 0, std::nullopt});
      AddCpuRows(report, scenario, "baseline", baseline);
      AddRatioRow(report, scenario, run, baseline, AtLeast(0.5));
      for (int i = 0; i < kSpreadInstances; ++i) {
        // If an instance's count did not move, no request reached it through its instanceId.
        if (instances[static_cast<std::size_t>(i)]->RequestsSeen() == seenBefore[static_cast<std::size_t>(i)]) {
          report.Fail(scenario, fmt::format("instance bench-w{} got no request", i));
        }
      }
    }
  } else {
    report.Fail(scenario, "instances: " + failure);
  }
  if (plain) plain->Close();
  // Index 0 is the owner, which is left open for the task-data scenario.
  for (std::size_t i = 1; i < instances.size(); ++i) instances[i]->Close();
}

}  // namespace bench
