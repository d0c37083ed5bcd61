// The task data path: a task's input uploaded in parts, sealed, read back by
// the owning instance, a result uploaded by the owner and downloaded by the
// program; each leg against the same bytes through a plain upload and
// download on the core's HTTP stack, in the same run.

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

#include "http_client.hpp"
#include "scenarios.hpp"
#include "types/json.hpp"

namespace bench {
namespace {

// A part is 32 MiB, and the full input is a whole number of parts.
constexpr std::size_t kMiB = 1024 * 1024;
constexpr std::size_t kPartBytes = 32 * kMiB;
constexpr std::string_view kOwnerClient = "wrenfold";
// This bounds both the wait for the owner to see the start command and the wait for the task to
// read completed.
constexpr std::chrono::seconds kCompletionLimit{10};

// Sets how many 32 MiB input parts are sent and how large the result is.
struct Sizes {
  std::size_t parts;
  std::size_t resultBytes;
};

Sizes SizesFor(const Env& env) {
  // Quick runs move 4 parts (128 MiB) and a 32 MiB result, and full runs move 32 parts (1 GiB) and
  // a 256 MiB result.
  return env.quick ? Sizes{4, 32 * kMiB} : Sizes{32, 256 * kMiB};
}

// Deterministic contents, different for every seed, so that a part read back
// can be checked against the one sent.
std::shared_ptr<const std::string> Pattern(std::size_t bytes, std::uint32_t seed) {
  // The seed is mixed into a starting state, and shift-and-xor steps then fill each 4-byte word in
  // turn. Any trailing 1 to 3 bytes stay zero, but all sizes used here are multiples of 4. Seeds
  // in use: part numbers for the task input, 1000 and up for the plain parts, 3 for the plain
  // result, 7 for the plain source and 99 for the task result.
  auto text = std::make_shared<std::string>(bytes, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  char* out = text->data();
  for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    std::memcpy(out + i, &state, 4);
  }
  return text;
}

// Bytes moved over the seconds the requests took.
struct Leg {
  std::size_t bytes = 0;
  double seconds = 0;

  // Sums each request's time from sent to received rather than wall time, so the rate covers only
  // the time requests were in flight.
  void Add(const Answer& answer, std::size_t moved) {
    bytes += moved;
    seconds += std::chrono::duration<double>(answer.received - answer.sent).count();
  }
  // Uses decimal megabytes, so 128 MiB in one second reads as about 134 MB/s. A leg with no timed
  // requests gives 0.
  double MegabytesPerSecond() const { return seconds > 0 ? static_cast<double>(bytes) / 1e6 / seconds : 0; }
};

std::string TextMember(std::string_view object, std::string_view key) {
  const std::optional<std::string_view> value = types::json::FindMember(object, key);
  // A missing member and a non-string value both give an empty string, which callers treat as
  // failure.
  if (!value || types::json::KindOf(*value) != types::json::Kind::String) return {};
  return types::json::DecodeString(*value);
}

std::string Describe(const Answer& answer) {
  if (answer.error) return "transport: " + answer.error.message();
  return fmt::format("status {} body {:.200}", answer.status, answer.body);
}

// The plain server: PUT or POST /sink takes a body and answers a small JSON;
// GET /source?bytes=N answers N bytes.
std::shared_ptr<platform::HttpServer> StartPlainTransfer(std::shared_ptr<const std::string> source) {
  return StartPlainServer([source](const std::shared_ptr<platform::HttpExchange>& exchange) {
    const platform::HttpRequest& request = exchange->request();
    if (request.path == "/sink") {
      exchange->SetHeader("Content-Type", "application/json");
      // Answers with the body's size so the uploader can check that the whole body arrived.
      return exchange->Respond(200, fmt::format(R"({{"ok":true,"bytes":{}}})", request.body.size()));
    }
    const std::string asked = request.QueryValue("bytes");
    std::size_t bytes = 0;
    // A missing or non-numeric bytes value leaves 0, and larger values are cut to the source's
    // size.
    std::from_chars(asked.data(), asked.data() + asked.size(), bytes);
    bytes = std::min(bytes, source->size());
    exchange->SetHeader("Content-Type", "application/octet-stream");
    exchange->Respond(200, std::string(source->data(), bytes));
  });
}

class TaskRun {
 public:
  TaskRun(Env& env, const Sizes& sizes) : env_(env), sizes_(sizes) {}

  // The whole path; the failure text, empty when every step worked.
  std::string Run() {
    // Steps run strictly in order and stop at the first failure. Each step needs what the earlier
    // ones set: the connections, taskID_, the owner having received start, and then resultRef_.
    // The plain legs run before any core leg.
    if (std::string failure = Connect(); !failure.empty()) return failure;
    if (std::string failure = PlainLegs(); !failure.empty()) return failure;
    if (std::string failure = CreateTask(); !failure.empty()) return failure;
    if (std::string failure = UploadInput(); !failure.empty()) return failure;
    if (std::string failure = SealAndStart(); !failure.empty()) return failure;
    if (std::string failure = ReadInput(); !failure.empty()) return failure;
    if (std::string failure = UploadResult(); !failure.empty()) return failure;
    if (std::string failure = Complete(); !failure.empty()) return failure;
    return DownloadResult();
  }

  // Closes only what Connect managed to create, so it can follow a Run that stopped at any step.
  void Close() {
    if (core_) core_->Close();
    if (plainConn_) plainConn_->Close();
    if (plain_) plain_->Close();
  }

  // These are public so that RunTaskData can pair each core leg with its plain counterpart.
  Leg plainPartUpload, plainPartDownload, plainResultUpload, plainResultDownload;
  Leg inputUpload, inputRead, resultUpload, resultDownload;

 private:
  std::string Connect() {
    // The source holds resultBytes bytes, which also covers the 32 MiB part downloads, since the
    // result is at least one part in both sizes.
    plain_ = StartPlainTransfer(Pattern(sizes_.resultBytes, 7));
    if (!plain_) return "the plain server cannot listen";
    // Uses one connection to the core and a separate one to the plain server, so the two stacks
    // never share a connection.
    core_ = HttpConn::Create(*env_.pool);
    plainConn_ = HttpConn::Create(*env_.pool);
    if (auto ec = core_->ConnectAndWait(env_.rest)) return "connect: " + ec.message();
    if (auto ec = plainConn_->ConnectAndWait(EndpointOf(*plain_))) return "connect: " + ec.message();
    return {};
  }

  // Uploads `body` to the plain sink; empty when it was taken whole.
  std::string PlainUpload(std::shared_ptr<const std::string> body, Leg& leg) {
    const std::size_t bytes = body->size();
    const Answer answer = plainConn_->Call(MakeRequest("PUT", "/sink", {}, std::move(body)));
    // The sink's reply must echo the exact byte count, so a body that arrived short fails here.
    if (answer.status != 200 || answer.body.find(fmt::format(R"("bytes":{})", bytes)) == std::string::npos) {
      return "plain upload: " + Describe(answer);
    }
    leg.Add(answer, bytes);
    return {};
  }

  std::string PlainDownload(std::size_t bytes, Leg& leg) {
    const Answer answer = plainConn_->Call(MakeRequest("GET", fmt::format("/source?bytes={}", bytes)));
    if (answer.status != 200 || answer.body.size() != bytes) return "plain download: " + Describe(answer);
    leg.Add(answer, bytes);
    return {};
  }

  std::string PlainLegs() {
    for (std::size_t part = 0; part < sizes_.parts; ++part) {
      // Plain parts use seeds from 1000 so their bytes differ from the task's parts, which use
      // seeds from 0.
      if (auto failure = PlainUpload(Pattern(kPartBytes, 1000 + static_cast<std::uint32_t>(part)), plainPartUpload);
          !failure.empty()) {
        return failure;
      }
      if (auto failure = PlainDownload(kPartBytes, plainPartDownload); !failure.empty()) return failure;
    }
    if (auto failure = PlainUpload(Pattern(sizes_.resultBytes, 3), plainResultUpload); !failure.empty()) {
      return failure;
    }
    return PlainDownload(sizes_.resultBytes, plainResultDownload);
  }

  std::string Owner() const { return env_.owner->options().instanceID; }

  std::string CreateTask() {
    const std::string body = fmt::format(R"({{"clientName":"{}","instanceId":"{}","taskKind":"bench","inputMode":"parts"}})",
                                         kOwnerClient, Owner());
    const Answer answer = core_->Call(MakeRequest("POST", "/api/v1/tasks", {{"Content-Type", "application/json"}},
                                                  std::make_shared<const std::string>(body)));
    taskID_ = TextMember(answer.body, "taskId");
    if (answer.status != 200 || taskID_.empty()) return "create: " + Describe(answer);
    return {};
  }

  std::string UploadInput() {
    for (std::size_t part = 0; part < sizes_.parts; ++part) {
      // The part number is the seed, so ReadInput can regenerate the same bytes to compare.
      auto bytes = Pattern(kPartBytes, static_cast<std::uint32_t>(part));
      const Answer answer =
          core_->Call(MakeRequest("PUT", fmt::format("/api/v1/tasks/{}/input/{}", taskID_, part), {}, bytes));
      if (answer.status != 200) return fmt::format("input part {}: {}", part, Describe(answer));
      inputUpload.Add(answer, bytes->size());
    }
    return {};
  }

  std::string SealAndStart() {
    const std::string seal = fmt::format(R"({{"totalParts":{},"totalBytes":{},"contentType":"application/octet-stream"}})",
                                         sizes_.parts, sizes_.parts * kPartBytes);
    Answer answer = core_->Call(MakeRequest("POST", fmt::format("/api/v1/tasks/{}/seal", taskID_),
                                            {{"Content-Type", "application/json"}},
                                            std::make_shared<const std::string>(seal)));
    if (answer.status != 200) return "seal: " + Describe(answer);
    // The owner's count is taken after seal and before start, so any rise after start is read as
    // the start command reaching it. The loop polls every 5 ms for up to 10 s.
    const std::uint64_t seenBefore = env_.owner->RequestsSeen();
    answer = core_->Call(MakeRequest("POST", fmt::format("/api/v1/tasks/{}/start", taskID_)));
    if (answer.status != 200) return "start: " + Describe(answer);
    const Clock::time_point deadline = Clock::now() + kCompletionLimit;
    while (env_.owner->RequestsSeen() == seenBefore) {
      if (Clock::now() > deadline) return "start: the owner got no start command";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  }

  std::string ReadInput() {
    for (std::size_t part = 0; part < sizes_.parts; ++part) {
      // Reads as the owner, naming its client and instance in the query.
      const Answer answer = core_->Call(MakeRequest(
          "GET", fmt::format("/api/v1/tasks/{}/input/{}?clientName={}&instanceId={}", taskID_, part, kOwnerClient,
                             Owner())));
      if (answer.status != 200) return fmt::format("read part {}: {}", part, Describe(answer));
      // Each part is regenerated from its seed and compared byte for byte with what came back.
      if (answer.body != *Pattern(kPartBytes, static_cast<std::uint32_t>(part))) {
        return fmt::format("read part {}: the bytes differ from the ones uploaded", part);
      }
      inputRead.Add(answer, answer.body.size());
    }
    return {};
  }

  std::string UploadResult() {
    // The result is kept in result_ so that DownloadResult compares against the same bytes.
    result_ = Pattern(sizes_.resultBytes, 99);
    const Answer answer = core_->Call(MakeRequest(
        "POST", fmt::format("/api/v1/tasks/{}/result", taskID_),
        {{"Content-Type", "application/octet-stream"}, {"X-Client-Name", std::string(kOwnerClient)},
         {"X-Instance-ID", Owner()}},
        result_));
    // The resultRef returned here goes into the completion event that Complete sends.
    resultRef_ = TextMember(answer.body, "resultRef");
    if (answer.status != 200 || resultRef_.empty()) return "result upload: " + Describe(answer);
    resultUpload.Add(answer, result_->size());
    return {};
  }

  // The owner reports the task completed; the program sees it.
  std::string Complete() {
    types::json::Writer event;
    event.BeginObject().Member("taskId", taskID_).Member("state", "completed").Member("phase", "done");
    event.Member("resultRef", resultRef_).EndObject();
    // The event goes over the owner's own connection, as an instance's report would. The task is
    // then polled until its state reads completed, every 5 ms for up to 10 s.
    env_.owner->SendEnvelope("event.task_completed", event.text());
    const Clock::time_point deadline = Clock::now() + kCompletionLimit;
    for (;;) {
      const Answer answer = core_->Call(MakeRequest("GET", fmt::format("/api/v1/tasks/{}", taskID_)));
      if (answer.status == 200 && TextMember(answer.body, "state") == "completed") return {};
      if (Clock::now() > deadline) return "completion: " + Describe(answer);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::string DownloadResult() {
    const Answer answer = core_->Call(MakeRequest("GET", fmt::format("/api/v1/tasks/{}/result", taskID_)));
    if (answer.status != 200) return "result download: " + Describe(answer);
    if (answer.body != *result_) return "result download: the bytes differ from the ones uploaded";
    resultDownload.Add(answer, answer.body.size());
    return {};
  }

  Env& env_;
  Sizes sizes_;
  std::shared_ptr<platform::HttpServer> plain_;
  std::shared_ptr<HttpConn> core_;
  std::shared_ptr<HttpConn> plainConn_;
  std::string taskID_;
  std::string resultRef_;
  std::shared_ptr<const std::string> result_;
};

void AddLeg(Report& report, const std::string& scenario, const std::string& name, const Leg& core,
            const Leg& plain) {
  report.Add({scenario, name + " MB/s", core.MegabytesPerSecond(), "MB/s", 0, std::nullopt});
  report.Add({scenario, name + " baseline MB/s", plain.MegabytesPerSecond(), "MB/s", 0, std::nullopt});
  // This is the core's rate over the plain stack's rate for the same bytes, and the target asks
  // for at least half.
  report.Add({scenario, name + " / baseline", core.MegabytesPerSecond() / plain.MegabytesPerSecond(), "", 2,
              AtLeast(0.5)});
}

}  // namespace

void RunTaskData(Env& env) {
  Report& report = *env.report;
  const Sizes sizes = SizesFor(env);
  const std::string scenario =
      fmt::format("5 task data, {} MiB input, {} MiB result", sizes.parts * kPartBytes / kMiB, sizes.resultBytes / kMiB);
  if (!env.owner) return report.Fail(scenario, "no owner instance");

  // Close runs whether or not Run failed, and before any failure is reported.
  TaskRun run(env, sizes);
  const std::string failure = run.Run();
  run.Close();
  if (!failure.empty()) return report.Fail(scenario, failure);
  // Legs are paired this way: input upload with plain part upload, the owner's read with plain
  // part download, and each result leg with its plain counterpart.
  AddLeg(report, scenario, "input upload (32 MiB parts)", run.inputUpload, run.plainPartUpload);
  AddLeg(report, scenario, "input read by owner", run.inputRead, run.plainPartDownload);
  AddLeg(report, scenario, "result upload", run.resultUpload, run.plainResultUpload);
  AddLeg(report, scenario, "result download", run.resultDownload, run.plainResultDownload);
}

}  // namespace bench
