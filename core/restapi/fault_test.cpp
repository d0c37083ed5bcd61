// Faults a peer or the machine can produce while the REST API and the hub
// serve: extensions that vanish or stop reading mid-request, HTTP callers
// that never read their answer, and a tasks folder that disappears or turns
// into a file. Each test says what the caller gets and checks that nothing
// the core accepted is lost.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "restapi/testing/service_fixture.hpp"
#include "restapi/testing/sim_frames.hpp"
#include "tarnlink/logbuffer.hpp"
#include "testing/async_http_client.hpp"
#include "types/format.hpp"
#include "types/json.hpp"
#include "websocket/server.hpp"
#include "websocket/session.hpp"
#include "testing/log_watch.hpp"

namespace restapi {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReceivedRequest;
using testing::ServiceFixture;
using testing::TextMember;
using testing_support::AsyncHttpBatch;
using testing_support::AsyncRequest;
using testing_support::HttpAnswer;
using websocket::testing::ExtensionSim;
using Headers = std::map<std::string, std::string>;
using testing_support::Eventually;
using testing_support::LogHas;

// The payload a waiting request is answered with when its session closes.
const std::string kDisconnectedPayload =
    R"({"code":"session_disconnected","message":"WebSocket session disconnected"})";

// The body of a generic invoke aimed at one instance.
std::string InvokeBody(const std::string& instanceID, const std::string& payloadJSON, std::int64_t timeoutMs) {
  return types::Sprintf(R"({"messageType":"request.fault_probe","instanceId":"%s","payload":%s,"timeoutMs":%d})",
                        instanceID, payloadJSON, timeoutMs);
}

// ---- an extension that goes away mid-request -------------------------------------------------

class ExtensionGoneTest : public ServiceFixture {};

TEST_F(ExtensionGoneTest, WaitingRequestIsAnsweredAtOnceNotAtItsTimeOut) {
  struct Case {
    const char* name;
    // Makes the instance `instance` (whose simulator is `sim`) go away.
    std::function<void(ExtensionSim& sim, const std::string& instance)> fault;
  };
  const Case cases[] = {
      {"closes its TCP connection", [](ExtensionSim& sim, const std::string&) { sim.Close(); }},
      {"sends a text frame that is not UTF-8",
       [](ExtensionSim& sim, const std::string&) {
         sim.Send(std::string(R"({"id":"x","type":"response.x","payload":")") + "\xff\xfe" + "\"}");
       }},
      {"is replaced by a newer hello of the same instance",
       [this](ExtensionSim&, const std::string& instance) {
         ConnectInstance({.clientName = "cobaltfin", .instanceID = instance});
       }},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string instance = "gone-" + std::to_string(++round);
    auto sim = ConnectInstance({.clientName = "cobaltfin", .instanceID = instance, .answerRequests = false});
    const auto started = std::chrono::steady_clock::now();
    auto answer = std::async(std::launch::async, [this, instance] {
      return Client().Request("POST", "/api/v1/ai/message?instanceId=" + instance,
                              R"({"platform":"chatgpt","prompt":"hello","timeoutMs":120000})");
    });
    ASSERT_TRUE(ReceivedRequest(*sim, "request.execute_task"));
    c.fault(*sim, instance);

    ASSERT_EQ(answer.wait_for(60s), std::future_status::ready) << "still waiting after 60 s of 120 s";
    const HttpAnswer reply = answer.get();
    ASSERT_TRUE(reply.ok) << reply.error;
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, kDisconnectedPayload);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  }
}

// ---- an extension that stops reading -----------------------------------------------------------

class StalledReaderTest : public ServiceFixture {
 protected:
  StalledReaderTest() {
    hubOptions_.silenceLimit = 1500ms;
    hubOptions_.silenceCheckPeriod = 100ms;
    // The silence check is what closes the stalled session here.
    hubOptions_.writeStallLimit = std::chrono::hours(1);
  }

  void TearDown() override {
    keepAlive_ = false;
    if (keeper_.joinable()) keeper_.join();
    ServiceFixture::TearDown();
  }

  // Sends a readable frame from each simulator every 200 ms; `stuckAlive_`
  // decides whether the stalled one still does.
  void KeepAlive(std::shared_ptr<ExtensionSim> stuck, std::shared_ptr<ExtensionSim> healthy) {
    keeper_ = std::thread([this, stuck, healthy] {
      while (keepAlive_) {
        // A reply nobody waits for refreshes the last-seen time and queues nothing.
        if (stuckAlive_) stuck->SendEnvelope("response.keepalive", "{}");
        healthy->SendEnvelope("response.keepalive", "{}");
        std::this_thread::sleep_for(200ms);
      }
    });
  }

  std::atomic<bool> keepAlive_{true};
  std::atomic<bool> stuckAlive_{true};
  std::thread keeper_;
};

TEST_F(StalledReaderTest, FullQueueRefusesAtOnceSparesOthersAndSilenceCloseFreesEverything) {
  auto stuck = ConnectInstance({.instanceID = "stuck", .answerRequests = false, .receiveBufferBytes = 16 * 1024});
  auto healthy = ConnectInstance({.instanceID = "healthy"});
  KeepAlive(stuck, healthy);
  auto session = hub_->ResolveConn("wrenfold", "stuck");
  ASSERT_TRUE(session.ok());

  AsyncHttpBatch waiting("127.0.0.1", RestPort());
  const auto invoke = [](const std::string& instance, const std::string& payload) {
    return AsyncRequest{"POST", "/api/v1/plugins/wrenfold/invoke", InvokeBody(instance, payload, 60000), {}};
  };
  // The read the simulator had started takes one frame; after it nothing is read.
  stuck->PauseReading();
  waiting.Start(invoke("stuck", R"({"marker":"last-read"})"));
  ASSERT_TRUE(ReceivedRequest(*stuck, "request.fault_probe", "last-read"));

  // Frames far larger than the socket buffers: the writer gets stuck on the first.
  const std::string big = "\"" + std::string(8 * 1024 * 1024, 'b') + "\"";
  waiting.Start(invoke("stuck", big));
  waiting.Start(invoke("stuck", big));
  ASSERT_TRUE(Eventually([&] { return (*session)->QueuedFrames() == 1; }));
  for (int i = 0; i < 99; ++i) waiting.Start(invoke("stuck", R"({"n":)" + std::to_string(i) + "}"));
  ASSERT_TRUE(Eventually([&] { return (*session)->QueuedFrames() == websocket::ClientSession::kSendQueueCapacity; }));
  EXPECT_EQ(waiting.Finished(), 0u);

  // Later requests are refused at once, on every route.
  auto client = Client();
  const auto refusedAt = std::chrono::steady_clock::now();
  const HttpAnswer refusedInvoke =
      client.Request("POST", "/api/v1/plugins/wrenfold/invoke", InvokeBody("stuck", "{}", 60000));
  const HttpAnswer refusedRoute = client.Request("GET", "/api/v1/x/timeline?instanceId=stuck");
  EXPECT_LT(std::chrono::steady_clock::now() - refusedAt, 30s);
  for (const HttpAnswer& refused : {refusedInvoke, refusedRoute}) {
    ASSERT_TRUE(refused.ok) << refused.error;
    EXPECT_EQ(refused.status, 500u);
    EXPECT_EQ(refused.body, R"({"error":"ws_send_failed"})");
  }

  // The other instance is unaffected.
  const HttpAnswer other = client.Request("POST", "/api/v1/plugins/wrenfold/invoke", InvokeBody("healthy", "{}", 60000));
  EXPECT_EQ(other.status, 200u);
  EXPECT_EQ(other.body, R"({"ok":true,"requestType":"request.fault_probe"})");

  // Silence closes the stalled session and answers everything that waited on it.
  stuckAlive_ = false;
  ASSERT_TRUE(Eventually([&] {
    const auto instances = hub_->GetInstances();
    return instances.size() == 1 && instances[0].InstanceID == "healthy";
  }));
  EXPECT_TRUE(LogHas("[WS] heartbeat timeout: wrenfold/stuck"));
  ASSERT_TRUE(waiting.WaitAll(20s)) << waiting.Finished() << " of 102 answered";
  const std::vector<HttpAnswer> answers = waiting.Answers();
  ASSERT_EQ(answers.size(), 102u);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_TRUE(answers[i].ok) << i << ": " << answers[i].error;
    EXPECT_EQ(answers[i].status, 200u) << i;
    EXPECT_EQ(answers[i].body, kDisconnectedPayload) << i;
  }
  const HttpAnswer afterwards = client.Request("GET", "/api/v1/x/timeline");
  EXPECT_EQ(afterwards.status, 200u);
  EXPECT_EQ(afterwards.body, R"({"ok":true,"requestType":"request.query_home_timeline"})");
}

// An extension that stops reading but keeps pinging: once the bytes the hub
// has for it stand still for the write-stall limit, its session is closed,
// the callers waiting on it with long time-outs are told at that moment and
// it leaves the instance list.
class StoppedReaderTest : public ServiceFixture {
 protected:
  StoppedReaderTest() { hubOptions_.writeStallLimit = 1s; }

  void TearDown() override {
    pinging_ = false;
    if (pinger_.joinable()) pinger_.join();
    ServiceFixture::TearDown();
  }

  std::atomic<bool> pinging_{true};
  std::thread pinger_;
};

TEST_F(StoppedReaderTest, AnExtensionThatStopsReadingButKeepsPingingIsLetGoAndItsCallersAreTold) {
  auto stuck = ConnectInstance({.instanceID = "stuck", .answerRequests = false, .receiveBufferBytes = 4096});
  stuck->PauseReading();
  pinger_ = std::thread([this, stuck] {
    while (pinging_ && !stuck->Closed()) {
      stuck->SendPing();
      std::this_thread::sleep_for(50ms);
    }
  });

  AsyncHttpBatch waiting("127.0.0.1", RestPort());
  for (int i = 0; i < 4; ++i) {
    waiting.Start({"POST", "/api/v1/plugins/wrenfold/invoke",
                   InvokeBody("stuck", R"({"n":)" + std::to_string(i) + "}", 600000), {}});
  }
  ASSERT_TRUE(waiting.WaitAll(60s)) << waiting.Finished() << " of 4 answered";
  for (const HttpAnswer& answer : waiting.Answers()) {
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, kDisconnectedPayload);
  }
  EXPECT_TRUE(LogHas("[WS] write stall: client=wrenfold instance=stuck "));
  EXPECT_TRUE(hub_->GetInstances().empty());
  EXPECT_EQ(Client().Request("GET", "/api/v1/x/timeline?instanceId=stuck").status, 503u);
}

// ---- an HTTP caller that never reads its answer ---------------------------------------------------

class SlowCallerTest : public ServiceFixture {};

TEST_F(SlowCallerTest, LargeUnreadAnswerStallsOnlyItsOwnConnection) {
  auto large = ConnectInstance({.instanceID = "large"});
  auto small = ConnectInstance({.instanceID = "small"});
  // Far more than the loopback socket buffers hold, so the answer cannot be
  // written out while its caller does not read.
  const std::string hugePayload = "\"" + std::string(16 * 1024 * 1024, 'L') + "\"";
  std::atomic<int> largeRequests{0};
  large->SetResponder([&](const std::string& request) -> std::optional<std::string> {
    const std::string id = TextMember(request, "id");
    const bool first = largeRequests++ == 0;
    return R"({"id":")" + id + R"(","type":"response.x","payload":)" + (first ? hugePayload : "{\"small\":true}") +
           "}";
  });

  // A caller with a tiny receive buffer that sends its request and never reads.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket stalled(io);
  stalled.open(boost::asio::ip::tcp::v4());
  stalled.set_option(boost::asio::socket_base::receive_buffer_size(4096));
  stalled.connect({boost::asio::ip::make_address("127.0.0.1"), RestPort()});
  boost::asio::write(stalled, boost::asio::buffer(std::string(
                                  "GET /api/v1/x/status?instanceId=large HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
  ASSERT_TRUE(ReceivedRequest(*large, "request.query_x_tabs_status"));
  ASSERT_TRUE(Eventually([&] { return largeRequests.load() == 1; }));

  // Meanwhile the other instance keeps answering, and so does the large one
  // to everybody else.
  auto client = Client();
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    const HttpAnswer answer = client.Request("GET", "/api/v1/x/status?instanceId=small");
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, 200u) << i;
    EXPECT_EQ(answer.body, R"({"ok":true,"requestType":"request.query_x_tabs_status"})") << i;
  }
  // The large instance's next reply still gets through; a long wait keeps a
  // loaded machine from turning this into a time-out.
  const HttpAnswer fromLarge = client.Request(
      "POST", "/api/v1/plugins/wrenfold/invoke",
      R"({"messageType":"request.query_x_tabs_status","instanceId":"large","timeoutMs":60000})");
  EXPECT_EQ(fromLarge.status, 200u);
  EXPECT_EQ(fromLarge.body, R"({"small":true})");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  boost::system::error_code ignored;
  stalled.close(ignored);
}

// ---- the tasks folder goes away --------------------------------------------------------------

class TasksFolderFaultTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    owner_ = ConnectInstance({.instanceID = "owner"});
  }

  // A member of a JSON answer, decoded when it is a text.
  static std::string Member(const HttpAnswer& answer, std::string_view key) {
    const std::string_view object = types::json::Trim(answer.body);
    if (types::json::Validate(object) || types::json::KindOf(object) != types::json::Kind::Object) return {};
    const auto value = types::json::FindMember(object, key);
    if (!value) return {};
    if (types::json::KindOf(*value) == types::json::Kind::String) return types::json::DecodeString(*value);
    return std::string(*value);
  }

  HttpAnswer Call(const std::string& method, const std::string& target, const std::string& body = {},
                  const Headers& headers = {}) {
    return Client().Request(method, target, body, headers);
  }

  std::string CreateTask() {
    const HttpAnswer created =
        Call("POST", "/api/v1/tasks", R"({"clientName":"wrenfold","instanceId":"owner","taskKind":"k"})");
    EXPECT_EQ(created.status, 200u) << created.body;
    return Member(created, "taskId");
  }

  HttpAnswer PutPart(const std::string& id, int index, const std::string& bytes) {
    return Call("PUT", "/api/v1/tasks/" + id + "/input/" + std::to_string(index), bytes);
  }
  HttpAnswer Seal(const std::string& id, int parts) {
    return Call("POST", "/api/v1/tasks/" + id + "/seal", types::Sprintf(R"({"totalParts":%d})", parts));
  }
  HttpAnswer Start(const std::string& id) { return Call("POST", "/api/v1/tasks/" + id + "/start"); }
  HttpAnswer ReadPart(const std::string& id, int index) {
    return Call("GET", "/api/v1/tasks/" + id + "/input/" + std::to_string(index), "", OwnerHeaders());
  }
  HttpAnswer UploadResult(const std::string& id, const std::string& bytes) {
    return Call("POST", "/api/v1/tasks/" + id + "/result", bytes, OwnerHeaders());
  }
  HttpAnswer GetResult(const std::string& id) { return Call("GET", "/api/v1/tasks/" + id + "/result"); }
  std::string State(const std::string& id) { return Member(Call("GET", "/api/v1/tasks/" + id), "state"); }

  // A task with one sealed part, started on the owner.
  std::string StartedTask(const std::string& part) {
    const std::string id = CreateTask();
    EXPECT_EQ(PutPart(id, 0, part).status, 200u);
    EXPECT_EQ(Seal(id, 1).status, 200u);
    EXPECT_EQ(Start(id).status, 200u);
    EXPECT_TRUE(ReceivedRequest(*owner_, "request.start_task", id));
    return id;
  }

  // Completes a task through the owner's event and waits until the core has it.
  void Complete(const std::string& id, const std::string& resultRef) {
    owner_->SendEnvelope("event.task_completed",
                         types::Sprintf(R"({"taskId":"%s","resultRef":"%s"})", id, resultRef));
    ASSERT_TRUE(owner_->WaitForID(owner_->SendPing()));
    ASSERT_EQ(State(id), "completed");
  }

  static Headers OwnerHeaders() { return {{"X-Client-Name", "wrenfold"}, {"X-Instance-ID", "owner"}}; }

  static void ExpectTaskError(const HttpAnswer& answer, unsigned status, const std::string& code,
                              const std::string& detail) {
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, status) << answer.body;
    EXPECT_EQ(Member(answer, "code"), code) << answer.body;
    EXPECT_EQ(Member(answer, "detail"), detail) << answer.body;
  }

  // The core still serves an extension route and a task route.
  void ExpectStillServing() {
    const HttpAnswer status = Call("GET", "/api/v1/x/status");
    EXPECT_EQ(status.status, 200u);
    EXPECT_EQ(Call("POST", "/api/v1/tasks", "{}").status, 200u);
  }

  std::shared_ptr<ExtensionSim> owner_;
};

TEST_F(TasksFolderFaultTest, FolderReplacedByAFileGivesTheFileSystemsTextAndServingGoesOn) {
  const std::string started = StartedTask("input-of-started");
  const std::string receiving = CreateTask();
  ASSERT_EQ(PutPart(receiving, 0, "first").status, 200u);
  const std::string fresh = CreateTask();

  const std::string tasks = TasksDir().string();
  fs::remove_all(TasksDir());
  std::ofstream(TasksDir()) << "not a folder";

  const std::string notAFolder = "mkdir " + tasks + ": Not a directory";
  ExpectTaskError(PutPart(receiving, 1, "second"), 500, "WRITE_FAILED", notAFolder);
  ExpectTaskError(PutPart(fresh, 0, "first"), 500, "WRITE_FAILED", notAFolder);
  ExpectTaskError(Seal(receiving, 1), 500, "SEAL_FAILED",
                  "open " + tasks + "/" + receiving + "/input/metadata.json: Not a directory");
  ExpectTaskError(ReadPart(started, 0), 500, "READ_FAILED",
                  "open " + tasks + "/" + started + "/input/metadata.json: Not a directory");
  ExpectTaskError(UploadResult(started, "result"), 500, "WRITE_FAILED",
                  "failed to create result directory: " + notAFolder);
  // A refused result is not recorded: the task still waits for one.
  EXPECT_EQ(State(started), "starting");
  EXPECT_EQ(Member(Call("GET", "/api/v1/tasks/" + started), "resultRef"), "");
  ExpectStillServing();

  // Once the folder can be made again, the same task takes its result and
  // hands it out unchanged.
  fs::remove(TasksDir());
  const HttpAnswer stored = UploadResult(started, "the result");
  ASSERT_EQ(stored.status, 200u) << stored.body;
  Complete(started, Member(stored, "resultRef"));
  const HttpAnswer result = GetResult(started);
  EXPECT_EQ(result.status, 200u);
  EXPECT_EQ(result.body, "the result");
}

TEST_F(TasksFolderFaultTest, FolderRemovedWhileTasksRunGivesClearErrorsAndKeepsLaterResults) {
  const std::string completed = StartedTask("input-a");
  const HttpAnswer stored = UploadResult(completed, "result-a");
  ASSERT_EQ(stored.status, 200u);
  const std::string resultRef = Member(stored, "resultRef");
  Complete(completed, resultRef);
  const std::string running = StartedTask("input-b");

  fs::remove_all(TasksDir());

  ExpectTaskError(GetResult(completed), 500, "READ_FAILED",
                  "result reference " + resultRef + " is missing from disk");
  ExpectTaskError(ReadPart(running, 0), 500, "READ_FAILED",
                  "task " + running + " input is not sealed (cannot read parts until sealed)");
  ExpectStillServing();

  // A result accepted after the removal is kept and handed out.
  const HttpAnswer late = UploadResult(running, "result-b");
  ASSERT_EQ(late.status, 200u) << late.body;
  Complete(running, Member(late, "resultRef"));
  const HttpAnswer result = GetResult(running);
  EXPECT_EQ(result.status, 200u);
  EXPECT_EQ(result.body, "result-b");

  // A new task runs from start to end.
  const std::string fresh = StartedTask("input-c");
  const HttpAnswer part = ReadPart(fresh, 0);
  EXPECT_EQ(part.status, 200u);
  EXPECT_EQ(part.body, "input-c");
}

}  // namespace
}  // namespace restapi
