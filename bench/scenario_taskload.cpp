// Round trips of one instance while another program uploads large task input
// parts: GET /api/v1/x/timeline at a steady pace on a few connections, first
// alone and then with 64 MiB parts uploading without pause on a connection of
// their own, in the same run. Writing a part to its file must not hold up the
// answers of unrelated requests.
//
// Each connection sends on a fixed schedule, and a round trip is timed from
// the moment its request was due, not from when it could be sent: a
// connection held up for 300 ms counts every request it could not send in
// that time as late, which a closed loop (one sample per stall) would hide.

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "http_client.hpp"
#include "scenarios.hpp"
#include "types/json.hpp"

namespace bench {
namespace {

constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kUploadPartBytes = 64 * kMiB;
// Parts are written to these indexes in turn, so the disk holds at most this many.
constexpr int kUploadPartSlots = 4;
// One connection per runtime thread on this kind of machine, so that one of
// them shares its thread with the upload's connection.
constexpr int kRoundTripConnections = 8;
// Each connection sends one request per period: 1,600 round trips a second.
constexpr std::chrono::milliseconds kPacePeriod{5};
constexpr std::string_view kTimeline = "/api/v1/x/timeline";

std::chrono::milliseconds Measure(const Env& env) { return std::chrono::milliseconds(env.quick ? 1500 : 4000); }

struct PacedResult {
  std::vector<double> latencyMicros;  // from each request's due moment to its answer
  std::uint64_t failed = 0;
  std::string firstFailure;
};

// Round trips through the instance on `kRoundTripConnections` connections,
// each on its own thread, sending on its schedule for `measure`.
PacedResult RunPaced(Env& env, std::chrono::milliseconds measure) {
  PacedResult result;
  std::mutex lock;
  const auto request = MakeRequest("GET", kTimeline);
  const std::string payload = env.owner->options().replyPayload;
  const Clock::time_point start = Clock::now() + std::chrono::milliseconds(50);
  const Clock::time_point end = start + measure;
  std::vector<std::thread> lanes;
  for (int lane = 0; lane < kRoundTripConnections; ++lane) {
    lanes.emplace_back([&, lane] {
      auto conn = HttpConn::Create(*env.pool);
      std::vector<double> latencies;
      std::string failure;
      if (auto ec = conn->ConnectAndWait(env.rest)) failure = "connect: " + ec.message();
      // The lanes' schedules are spread over the period.
      Clock::time_point due = start + kPacePeriod * lane / kRoundTripConnections;
      for (; failure.empty() && due < end; due += kPacePeriod) {
        std::this_thread::sleep_until(due);
        const Answer answer = conn->Call(request);
        if (answer.status != 200 || answer.body != payload) {
          failure = fmt::format("status {} body {:.120}", answer.status, answer.body);
          break;
        }
        latencies.push_back(std::chrono::duration<double, std::micro>(answer.received - due).count());
      }
      conn->Close();
      std::lock_guard guard(lock);
      result.latencyMicros.insert(result.latencyMicros.end(), latencies.begin(), latencies.end());
      if (!failure.empty() && result.failed++ == 0) result.firstFailure = failure;
    });
  }
  for (std::thread& lane : lanes) lane.join();
  return result;
}

// Uploads 64 MiB input parts of one task, one after another, until stopped.
class Uploader {
 public:
  explicit Uploader(Env& env) : env_(env) {}
  ~Uploader() { Stop(); }
  Uploader(const Uploader&) = delete;
  Uploader& operator=(const Uploader&) = delete;

  // Connects and creates the task; the failure text, empty when ready.
  std::string Prepare() {
    conn_ = HttpConn::Create(*env_.pool);
    if (auto ec = conn_->ConnectAndWait(env_.rest)) return "upload connect: " + ec.message();
    const std::string body = R"({"clientName":"wrenfold","instanceId":"bench-uploader","taskKind":"bench"})";
    const Answer answer = conn_->Call(MakeRequest("POST", "/api/v1/tasks", {{"Content-Type", "application/json"}},
                                                  std::make_shared<const std::string>(body)));
    const std::optional<std::string_view> id = types::json::FindMember(answer.body, "taskId");
    if (answer.status != 200 || !id) return fmt::format("create: status {} body {:.200}", answer.status, answer.body);
    taskID_ = types::json::DecodeString(*id);
    return {};
  }

  // Starts uploading on a thread of its own; returns once the first part is on its way.
  void Start() {
    thread_ = std::thread([this] { Run(); });
    while (!started_) std::this_thread::yield();
  }

  // Stops after the part in flight; the failure text, empty when every part was taken.
  std::string Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (conn_) conn_->Close();
    conn_.reset();
    return failure_;
  }

  int parts() const { return parts_; }

 private:
  void Run() {
    const auto bytes = std::make_shared<const std::string>(kUploadPartBytes, 'p');
    for (int part = 0; !stop_; ++part) {
      const auto request =
          MakeRequest("PUT", fmt::format("/api/v1/tasks/{}/input/{}", taskID_, part % kUploadPartSlots), {}, bytes);
      started_ = true;
      const Answer answer = conn_->Call(request);
      if (answer.status != 200) {
        failure_ = fmt::format("input part {}: status {} body {:.200}", part, answer.status, answer.body);
        return;
      }
      ++parts_;
    }
  }

  Env& env_;
  std::shared_ptr<HttpConn> conn_;
  std::string taskID_;
  std::thread thread_;
  std::atomic<bool> started_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> parts_{0};
  std::string failure_;
};

}  // namespace

void RunTaskLoad(Env& env) {
  Report& report = *env.report;
  const std::string scenario = fmt::format("6 round trips every {} ms on {} connections during 64 MiB uploads",
                                           kPacePeriod.count(), kRoundTripConnections);
  if (!env.owner) return report.Fail(scenario, "no instance from the round trips");

  const PacedResult alone = RunPaced(env, Measure(env));
  Uploader uploader(env);
  if (std::string failure = uploader.Prepare(); !failure.empty()) return report.Fail(scenario, failure);
  uploader.Start();
  const PacedResult loaded = RunPaced(env, Measure(env));
  const std::string uploadFailure = uploader.Stop();

  if (!uploadFailure.empty()) return report.Fail(scenario, uploadFailure);
  for (const auto& [side, run] : {std::pair{"alone", &alone}, std::pair{"uploading", &loaded}}) {
    if (run->failed != 0 || run->latencyMicros.empty()) {
      return report.Fail(scenario, fmt::format("{}: {} connection(s) failed; first: {}", side, run->failed,
                                               run->firstFailure));
    }
  }
  report.Add({scenario, "alone p50 latency", Percentile(alone.latencyMicros, 0.50), "us", 0, std::nullopt});
  report.Add({scenario, "alone p99 latency", Percentile(alone.latencyMicros, 0.99), "us", 0, std::nullopt});
  report.Add({scenario, "uploading p50 latency", Percentile(loaded.latencyMicros, 0.50), "us", 0, std::nullopt});
  report.Add({scenario, "uploading p99 latency", Percentile(loaded.latencyMicros, 0.99), "us", 0, std::nullopt});
  report.Add({scenario, "uploading max latency", Percentile(loaded.latencyMicros, 1.0), "us", 0, std::nullopt});
  report.Add({scenario, "parts uploaded meanwhile", static_cast<double>(uploader.parts()), "", 0, std::nullopt});
}

}  // namespace bench
