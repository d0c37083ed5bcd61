// The REST servers, the CORS layer and the request/reply cycle, over real
// sockets with simulated extension instances.

#include "restapi/server.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "restapi/testing/service_fixture.hpp"
#include "restapi/testing/sim_frames.hpp"
#include "tarnlink/logbuffer.hpp"
#include "types/json.hpp"
#include "testing/log_watch.hpp"

namespace restapi {
namespace {

using testing::ServiceFixture;
using websocket::testing::SimOptions;
using testing_support::LogHas;

// Returns the frame's "type" member as read by testing::TextMember; IDOf below does the same for
// "id".
std::string TypeOf(const std::string& frame) { return testing::TextMember(frame, "type"); }
std::string IDOf(const std::string& frame) { return testing::TextMember(frame, "id"); }

// Adds nothing to ServiceFixture, which supplies the running hub, the REST server, Client() and
// the simulated instances each test uses.
class RestServerTest : public ServiceFixture {};

// The 404 comes from the multiplexer, yet it still carries the CORS headers: withCORS sets them
// with SetHeaderOfEveryAnswer before it calls mux->Serve. The allowed Origin is echoed back, and
// no credentials header is sent.
TEST_F(RestServerTest, CORSHeadersOnEveryAnswer) {
  auto client = Client();
  const auto withOrigin = client.Request("GET", "/api/v1/x/unknown", "", {{"Origin", "chrome-extension://abc"}});
  ASSERT_TRUE(withOrigin.ok) << withOrigin.error;
  EXPECT_EQ(withOrigin.status, 404u);
  EXPECT_EQ(withOrigin.body, "404 page not found\n");
  EXPECT_EQ(withOrigin.Header("Access-Control-Allow-Origin"), "chrome-extension://abc");
  EXPECT_EQ(withOrigin.Header("Vary"), "Origin");
  EXPECT_EQ(withOrigin.Header("Access-Control-Allow-Methods"), "GET, POST, PUT, OPTIONS");
  EXPECT_EQ(withOrigin.Header("Access-Control-Allow-Headers"),
            "Content-Type, X-Client-Name, X-Instance-ID, Authorization");
  EXPECT_EQ(withOrigin.Header("Access-Control-Max-Age"), "600");
  EXPECT_FALSE(withOrigin.HasHeader("Access-Control-Allow-Credentials"));

  // The doubled slash is redirected with 301 to the cleaned path. With no Origin header,
  // SetCORSHeaders sends "*".
  const auto withoutOrigin = client.Request("GET", "/api/v1/x//status");
  EXPECT_EQ(withoutOrigin.status, 301u);
  EXPECT_EQ(withoutOrigin.Header("Location"), "/api/v1/x/status");
  EXPECT_EQ(withoutOrigin.Header("Access-Control-Allow-Origin"), "*");
  // "*" is chosen by the missing Origin: a cache must not reuse it for a request with one.
  EXPECT_EQ(withoutOrigin.Header("Vary"), "Origin");
}

// No answer may be stored by a browser's cache (a page could read a stored
// answer later through the cache), successes and errors alike, whichever part
// of the server writes it: a route, the hub's reader thread with the
// extension's reply, the task API, the multiplexer, the CORS layer's refusal.
TEST_F(RestServerTest, EveryAnswerIsMarkedNoStoreVaryOriginNoSniffAndSandboxed) {
  // One request and the status it must get. The four headers checked afterwards are the same for
  // every case.
  struct Case {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;
    std::string body;
    unsigned status;
  };
  // Until an instance connects, the timeline route answers 503, and that error must carry the same
  // headers.
  const Case beforeInstance[] = {
      {"GET", "/api/v1/x/timeline", {}, "", 503},
  };
  // Each part that can write an answer is covered. These are a route with the extension's reply,
  // the CORS layer's 204 and its 403s (foreign Origin, cross-site fetch, foreign Host), the
  // multiplexer's 404, 301 and 405, and the 400 and 404 answers of malformed bodies and the task
  // API.
  const Case withInstance[] = {
      {"GET", "/api/v1/x/timeline", {}, "", 200},
      {"GET", "/api/v1/x/instances", {{"Origin", "chrome-extension://abc"}}, "", 200},
      {"GET", "/api/v1/plugins", {}, "", 200},
      {"OPTIONS", "/api/v1/x/likes", {{"Origin", "https://x.com"}}, "", 204},
      {"GET", "/api/v1/x/unknown", {}, "", 404},
      {"GET", "/api/v1/x//status", {}, "", 301},
      {"GET", "/api/v1/ai/message", {}, "", 405},
      {"POST", "/api/v1/x/docs", {}, "", 405},
      {"POST", "/wrenfold/open-tab", {}, "{", 400},
      {"POST", "/api/v1/tasks", {}, "{", 400},
      {"GET", "/api/v1/tasks/no-such-task", {}, "", 404},
      {"GET", "/api/v1/x/instances", {{"Origin", "https://evil.example"}}, "", 403},
      {"GET", "/api/v1/x/instances", {{"Sec-Fetch-Site", "cross-site"}}, "", 403},
      {"GET", "/api/v1/x/instances", {{"Host", "rebind.example"}}, "", 403},
  };
  // Each case gets its own client, and SCOPED_TRACE names the failing request in the output.
  auto check = [&](const Case& c) {
    SCOPED_TRACE(c.method + " " + c.target);
    auto client = Client();
    const auto answer = client.Request(c.method, c.target, c.body, c.headers);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, c.status) << answer.body;
    EXPECT_EQ(answer.Header("Cache-Control"), "no-store");
    EXPECT_EQ(answer.Header("Vary"), "Origin");
    EXPECT_EQ(answer.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer.Header("Content-Security-Policy"), "sandbox");
  };
  // The 503 case must run before ConnectInstance; with an instance connected, the timeline answers
  // 200.
  for (const Case& c : beforeInstance) check(c);
  ConnectInstance();
  for (const Case& c : withInstance) check(c);
}

// Even a path no route knows gets 204, because withCORS returns on OPTIONS before the multiplexer
// is reached.
TEST_F(RestServerTest, OptionsIsAnsweredBeforeAnyRoute) {
  auto sim = ConnectInstance();
  // Counts the frames the instance has received so far, so that ExpectNothingSentSince can show
  // that no request was forwarded afterwards.
  const std::size_t before = sim->Received().size();
  auto client = Client();
  for (const std::string path : {"/api/v1/x/timeline", "/no/such/path"}) {
    const auto answer = client.Request("OPTIONS", path, "", {{"Origin", "https://x.com"}});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, 204u) << path;
    EXPECT_EQ(answer.body, "");
    EXPECT_EQ(answer.Header("Access-Control-Allow-Origin"), "https://x.com");
  }
  // The timeline route never ran: nothing but the hello ack reached the instance.
  ExpectNothingSentSince(*sim, before);
}

// The gate runs before the OPTIONS shortcut, so a preflight from a refused origin also gets 403.
// Because the refusal returns before SetCORSHeaders, none of these answers carries
// Access-Control-Allow-Origin.
TEST_F(RestServerTest, OriginsOutsideTheAllowListAreRefused) {
  auto sim = ConnectInstance();
  const std::size_t before = sim->Received().size();
  struct Case {
    std::string method;
    std::string origin;
  };
  // "null" and a look-alike origin that merely starts with an allowed one are refused like any
  // other foreign origin.
  const Case cases[] = {{"GET", "https://evil.example"}, {"OPTIONS", "https://evil.example"},
                        {"GET", "null"},                 {"GET", ""},
                        {"GET", "https://x.com.evil.example"}};
  for (const Case& c : cases) {
    auto client = Client();
    const auto answer = client.Request(c.method, "/api/v1/x/timeline", "", {{"Origin", c.origin}});
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, 403u) << c.method << " " << c.origin;
    EXPECT_EQ(answer.body, R"({"error":"origin_not_allowed"})");
    EXPECT_FALSE(answer.HasHeader("Access-Control-Allow-Origin"));
  }
  ExpectNothingSentSince(*sim, before);

  // The allowed origin still gets 200, so the 403s above come from the gate and not from a broken
  // route.
  auto client = Client();
  const auto allowed = client.Request("GET", "/api/v1/x/timeline", "", {{"Origin", "https://x.com"}});
  EXPECT_EQ(allowed.status, 200u);
}

// The payload has an integer too long for 64 bits, a number beyond double range, HTML characters
// and odd spacing. An equal body shows the payload text is passed through unparsed.
TEST_F(RestServerTest, ReplyPayloadIsPassedOnByteForByte) {
  auto sim = ConnectInstance();
  const std::string payload = R"({ "tweets" : [ {"id": 1234567890123456789012345, "big": 1e400, "t": "<b>&"} ] ,  "x":null })";
  // The reply carries the request's own id, by which the hub matches it to the waiting HTTP
  // request.
  sim->SetResponder([&payload](const std::string& request) -> std::optional<std::string> {
    return R"({"id":")" + IDOf(request) + R"(","type":"response.timeline","payload":)" + payload + "}";
  });
  auto client = Client();
  const auto answer = client.Request("GET", "/api/v1/x/timeline");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.status, 200u);
  EXPECT_EQ(answer.Header("Content-Type"), "application/json");
  EXPECT_EQ(answer.body, payload);
}

// A reply without a payload gives an empty body. The payload member is matched in any letter case,
// and any JSON value, an error object included, is passed on with 200.
TEST_F(RestServerTest, ReplyShapes) {
  auto sim = ConnectInstance();
  struct Case {
    std::string replyTail;  // after "id" and "type"
    std::string body;
  };
  const Case cases[] = {
      {"}", ""},                                  // no payload
      {R"(,"payload":null})", "null"},            // null payload
      {R"(,"PAYLOAD":[1, 2]})", "[1, 2]"},        // any letter case, any JSON value
      {R"(,"payload":{"error":"tab_closed"}})", R"({"error":"tab_closed"})"},
  };
  for (const Case& c : cases) {
    // The responder is replaced for each case. It holds c by reference, which stays valid because
    // each request completes within its own iteration.
    sim->SetResponder([&c](const std::string& request) -> std::optional<std::string> {
      return R"({"id":")" + IDOf(request) + R"(","type":"response.x")" + c.replyTail;
    });
    auto client = Client();
    const auto answer = client.Request("GET", "/api/v1/x/status");
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, 200u) << c.replyTail;
    EXPECT_EQ(answer.body, c.body) << c.replyTail;
  }
}

// The hub's error text becomes the 503 body. The log line names the client and path and shows an
// empty instanceId, since none was asked for.
TEST_F(RestServerTest, NoInstanceGives503WithTheHubsText) {
  auto client = Client();
  const auto none = client.Request("GET", "/api/v1/x/timeline");
  ASSERT_TRUE(none.ok) << none.error;
  EXPECT_EQ(none.status, 503u);
  EXPECT_EQ(none.body, R"({"error":"wrenfold extension is not connected or installed"})");
  EXPECT_TRUE(LogHas("[REST] bridge resolve failed client=wrenfold msgID=http_timeline_"));
  EXPECT_TRUE(LogHas("path=/api/v1/x/timeline instanceId=\"\" err=wrenfold extension is not connected or installed"));

  // Two instances of one client make an untargeted request ambiguous. The instanceId query picks
  // one, while an X-Instance-ID naming no instance gets 503.
  ConnectInstance({.instanceID = "a"});
  ConnectInstance({.instanceID = "b"});
  const auto ambiguous = client.Request("GET", "/api/v1/x/timeline");
  EXPECT_EQ(ambiguous.status, 503u);
  EXPECT_NE(ambiguous.body.find("ambiguous_target: multiple wrenfold instances"), std::string::npos) << ambiguous.body;

  const auto chosen = client.Request("GET", "/api/v1/x/timeline?instanceId=b");
  EXPECT_EQ(chosen.status, 200u);
  const auto unknown = client.Request("GET", "/api/v1/x/timeline", "", {{"X-Instance-ID", "zzz"}});
  EXPECT_EQ(unknown.status, 503u);
}

// The closer waits until the request has reached the instance, so the session is lost while the
// HTTP request is waiting. The loss is answered with 200 and a session_disconnected body, not an
// error status.
TEST_F(RestServerTest, SessionLossAnswersTheWaitingRequestAtOnce) {
  auto sim = ConnectInstance({.answerRequests = false});
  auto client = Client();
  std::thread closer([&sim] {
    ASSERT_TRUE(sim->WaitFor([](const std::string& f) { return TypeOf(f) == "request.query_home_timeline"; }));
    sim->Close();
  });
  const auto answer = client.Request("GET", "/api/v1/x/timeline");
  closer.join();
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.status, 200u);
  EXPECT_EQ(answer.body, R"({"code":"session_disconnected","message":"WebSocket session disconnected"})");
}

// With 16 threads of 5 requests each, all 80 replies must have status 200 and name the status
// query's request type.
TEST_F(RestServerTest, ConcurrentRequestsEachGetTheirOwnReply) {
  auto sim = ConnectInstance();
  std::vector<std::thread> callers;
  std::atomic<int> good{0};
  for (int i = 0; i < 16; ++i) {
    callers.emplace_back([this, &good] {
      auto client = Client();
      for (int j = 0; j < 5; ++j) {
        const auto answer = client.Request("GET", "/api/v1/x/status");
        if (answer.ok && answer.status == 200 && answer.body.find("request.query_x_tabs_status") != std::string::npos) {
          ++good;
        }
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(good.load(), 80);
}

// Stop is called while a request waits for the instance; its connection is closed, so the client
// gets no answer at all.
TEST_F(RestServerTest, StopClosesWaitingRequestsWithoutAnAnswer) {
  auto sim = ConnectInstance({.answerRequests = false});
  auto client = Client();
  std::thread stopper([this, &sim] {
    ASSERT_TRUE(sim->WaitFor([](const std::string& f) { return TypeOf(f) == "request.query_home_timeline"; }));
    rest_->Stop();
  });
  const auto answer = client.Request("GET", "/api/v1/x/timeline");
  stopper.join();
  EXPECT_FALSE(answer.ok);
}

// The second entry repeats the first's text and is skipped; the disabled one is skipped too.
// "localhost:0" differs as text, so it gets its own server, since duplicates are judged by the
// "IP:port" string alone. The input order is kept.
TEST(RestServerBuild, OneServerPerDistinctEnabledAddress) {
  auto hub = websocket::Server::Create(platform::IoContext().get_executor());
  auto rest = Server::NewServer(platform::IoContext().get_executor(),
                                {{"127.0.0.1", 0, true},
                                 {"127.0.0.1", 0, true},
                                 {"127.0.0.1", 1, false},
                                 {"localhost", 0, true}},
                                hub, task::NewEngine(task::TasksDir()));
  ASSERT_EQ(rest->httpServers().size(), 2u);
  EXPECT_EQ(rest->httpServers()[0]->address(), "127.0.0.1:0");
  EXPECT_EQ(rest->httpServers()[1]->address(), "localhost:0");
  hub->Stop();
}

// The first server holds an ephemeral port. The second then asks for that port and a free one, so
// Start returns the bind error while the other address still serves.
TEST(RestServerBuild, BindFailureIsLoggedAndReported) {
  auto executor = platform::IoContext().get_executor();
  auto hub = websocket::Server::Create(executor);
  const task::Engine tasks = task::NewEngine(task::TasksDir());
  auto first = Server::NewServer(executor, {{"127.0.0.1", 0, true}}, hub, tasks);
  ASSERT_FALSE(first->Start());
  const auto port = first->httpServers().front()->port();
  auto second = Server::NewServer(executor, {{"127.0.0.1", port, true}, {"127.0.0.1", 0, true}}, hub, tasks);
  const types::Status failed = second->Start();
  ASSERT_TRUE(failed);
  const std::string address = "127.0.0.1:" + std::to_string(port);
  const auto lines = tarnlink::CopyLogLines();
  // lines.size() stands for "not found"; the loop keeps the index of the last matching line.
  std::size_t listening = lines.size();
  std::size_t error = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("[REST] listening on " + address) != std::string::npos) listening = i;
    if (lines[i].find("[REST] error: listen tcp " + address) != std::string::npos) error = i;
  }
  ASSERT_LT(listening, lines.size());
  ASSERT_LT(error, lines.size());
  // Start logs "listening on" before it calls Listen, so that line must come before the error for
  // the same address.
  EXPECT_LT(listening, error);
  // The second address bound and serves.
  testing_support::HttpClient client("127.0.0.1", second->httpServers()[1]->port());
  EXPECT_EQ(client.Request("GET", "/nothing").status, 404u);
  first->Stop();
  second->Stop();
  hub->Stop();
}

}  // namespace
}  // namespace restapi
