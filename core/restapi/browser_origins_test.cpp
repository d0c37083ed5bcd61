// Which browser pages may reach the hub and the REST API, over real sockets
// on both sides: our own clients, curl and python3-websockets.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "restapi/testing/command.hpp"
#include "restapi/testing/service_fixture.hpp"
#include "restapi/testing/sim_frames.hpp"
#include "testing/log_watch.hpp"

namespace restapi {
namespace {

using testing::RunCommand;
using testing::ServiceFixture;
using testing::ShellQuote;
using testing_support::Eventually;
using testing_support::LogWindow;
using websocket::testing::ExtensionSim;
using websocket::testing::SimOptions;

// Pages served from the user's own machine, in the spellings a browser's URL
// parser accepts and sends.
const std::vector<std::string> kLoopbackPages = {
    "http://localhost",        "http://localhost:3000",   "https://localhost:8443",
    "http://LOCALHOST:3000",   "http://localhost.:3000",  "http://app.localhost:5173",
    "http://127.0.0.1:46086",  "https://127.0.0.1",       "http://127.1.2.3:8080",
    "http://127.0.0.1.:46086", "http://[::1]:8080",       "https://[::1]",
};

// Native programs (no Origin), the extensions and the extensions' sites.
const std::vector<std::string> kAcceptedOrigins = {
    "",  // no Origin header
    "chrome-extension://abcdefghijklmnopabcdefghijklmnop",
    "moz-extension://2d5e1b5c-7d3c-4a9e-9d0b-4c1f2e8a6b70",
    "https://x.com",
    "https://chatgpt.com",
};

std::map<std::string, std::string> OriginHeader(const std::string& origin) {
  if (origin.empty()) return {};
  return {{"Origin", origin}};
}

class BrowserOriginsTest : public ServiceFixture {
 protected:
  // A hub upgrade from `origin` with our own client: the refused status, 0
  // when the upgrade was accepted.
  int HubUpgradeStatus(const std::string& origin, SimOptions options = {}) {
    options.origin = origin;
    auto sim = ExtensionSim::Create(platform::IoContext().get_executor(), std::move(options));
    sims_.push_back(sim);
    if (!sim->Connect(HubEndpoint())) {
      EXPECT_TRUE(sim->Hello().ok()) << origin;
      return 0;
    }
    return sim->RefusedStatus();
  }

  // Runs a python3-websockets client that opens the hub from `origin` and
  // says hello as `instanceId`; prints "refused <status>" or "acked".
  std::string PythonHello(const std::string& origin, const std::string& instanceId) {
    const std::filesystem::path script =
        std::filesystem::temp_directory_path() / ("origin_hello_" + std::to_string(::getpid()) + ".py");
    std::ofstream(script) << R"PY(
import asyncio, json, sys
import websockets

async def main(port, origin, instance):
    try:
        async with websockets.connect(f"ws://127.0.0.1:{port}/", origin=origin) as ws:
            await ws.send(json.dumps({"id": "page-hello", "type": "client.hello",
                                      "payload": {"clientName": "wrenfold", "instanceId": instance}}))
            ack = json.loads(await asyncio.wait_for(ws.recv(), 10))
            print("acked" if ack["type"] == "server.hello_ack" else "other")
    except websockets.exceptions.InvalidStatusCode as refused:
        print(f"refused {refused.status_code}")

asyncio.run(main(int(sys.argv[1]), sys.argv[2], sys.argv[3]))
)PY";
    const auto result = RunCommand("/usr/bin/python3 " + ShellQuote(script.string()) + " " +
                                   std::to_string(HubEndpoint().port()) + " " + ShellQuote(origin) + " " +
                                   ShellQuote(instanceId) + " 2>&1");
    std::filesystem::remove(script);
    return result.output;
  }

  // curl's answer: the body, a line break and the status code.
  std::string Curl(const std::string& method, const std::string& target, const std::string& origin) {
    std::string command = "/usr/bin/curl -s -w '\\n%{http_code}' -X " + method;
    if (!origin.empty()) command += " -H " + ShellQuote("Origin: " + origin);
    if (method == "OPTIONS") command += " -H 'Access-Control-Request-Method: POST'";
    return RunCommand(command + " " + ShellQuote(RestURL(target))).output;
  }
};

TEST_F(BrowserOriginsTest, PagesOnLoopbackAreRefusedOnTheHubAndTheRestApi) {
  auto real = ConnectInstance({.instanceID = "real-1", .origin = "chrome-extension://abcdefghijklmnop"});
  const std::size_t before = real->Received().size();
  for (const std::string& origin : kLoopbackPages) {
    SCOPED_TRACE(origin);
    EXPECT_EQ(HubUpgradeStatus(origin, {.instanceID = "page-" + origin}), 403);
    for (const char* method : {"GET", "POST", "OPTIONS"}) {
      for (const char* target : {"/api/v1/x/instances", "/api/v1/plugins", "/api/v1/x/likes"}) {
        auto client = Client();
        const auto answer = client.Request(method, target, R"({"tweetId":"1"})", OriginHeader(origin));
        ASSERT_TRUE(answer.ok) << answer.error;
        EXPECT_EQ(answer.status, 403u) << method << " " << target;
        EXPECT_EQ(answer.body, R"({"error":"origin_not_allowed"})");
        EXPECT_FALSE(answer.HasHeader("Access-Control-Allow-Origin"));
      }
    }
  }
  ExpectNothingSentSince(*real, before);
  auto client = Client();
  const auto instances = client.Request("GET", "/api/v1/x/instances");
  EXPECT_NE(instances.body.find(R"("instanceId":"real-1")"), std::string::npos) << instances.body;
  EXPECT_EQ(instances.body.find("page-"), std::string::npos) << instances.body;
}

TEST_F(BrowserOriginsTest, NativeProgramsExtensionsAndTheSitesAreAccepted) {
  for (const std::string& origin : kAcceptedOrigins) {
    SCOPED_TRACE(origin);
    EXPECT_EQ(HubUpgradeStatus(origin, {.instanceID = "accepted-" + origin}), 0);
    auto client = Client();
    const auto listed = client.Request("GET", "/api/v1/x/instances", "", OriginHeader(origin));
    EXPECT_EQ(listed.status, 200u);
    EXPECT_NE(listed.body.find("accepted-" + origin), std::string::npos) << listed.body;
    const auto preflight = client.Request("OPTIONS", "/api/v1/x/likes", "", OriginHeader(origin));
    EXPECT_EQ(preflight.status, 204u);
    EXPECT_EQ(preflight.Header("Access-Control-Allow-Origin"), origin.empty() ? "*" : origin);
    const auto liked = client.Request("POST", "/api/v1/x/likes?instanceId=accepted-" + origin,
                                      R"({"tweetId":"1"})", OriginHeader(origin));
    EXPECT_EQ(liked.status, 200u) << liked.body;
  }
}

TEST_F(BrowserOriginsTest, OtherClientsSeeTheSameAnswers) {
  if (!std::filesystem::exists("/usr/bin/python3") || !std::filesystem::exists("/usr/bin/curl")) {
    GTEST_SKIP() << "needs /usr/bin/python3 (with python3-websockets) and /usr/bin/curl";
  }
  ConnectInstance({.instanceID = "real-1"});
  for (const std::string& origin : {std::string("http://localhost:3000"), std::string("http://127.0.0.1:46086"),
                                    std::string("http://[::1]:8080")}) {
    SCOPED_TRACE(origin);
    EXPECT_EQ(PythonHello(origin, "page-1"), "refused 403\n");
    EXPECT_EQ(Curl("GET", "/api/v1/x/instances", origin), "{\"error\":\"origin_not_allowed\"}\n403");
    EXPECT_EQ(Curl("OPTIONS", "/api/v1/x/likes", origin), "{\"error\":\"origin_not_allowed\"}\n403");
  }
  EXPECT_EQ(PythonHello("chrome-extension://abcdefghijklmnop", "ext-1"), "acked\n");
  EXPECT_EQ(Curl("OPTIONS", "/api/v1/x/likes", "chrome-extension://abcdefghijklmnop"), "\n204");
  const std::string listed = Curl("GET", "/api/v1/x/instances", "");
  EXPECT_NE(listed.find(R"("instanceId":"real-1")"), std::string::npos) << listed;
  EXPECT_TRUE(listed.ends_with("\n200")) << listed;
}

// A page that learned a connected instance's id says hello with it: it must
// neither replace that instance's session nor receive its requests.
TEST_F(BrowserOriginsTest, APageCannotTakeOverAConnectedInstancesSession) {
  auto real = ConnectInstance({.instanceID = "real-1", .origin = "chrome-extension://abcdefghijklmnop"});
  const std::size_t before = real->Received().size();

  EXPECT_EQ(HubUpgradeStatus("http://127.0.0.1:46086", {.instanceID = "real-1"}), 403);
  if (std::filesystem::exists("/usr/bin/python3")) {
    EXPECT_EQ(PythonHello("http://localhost:46086", "real-1"), "refused 403\n");
  }
  ExpectNothingSentSince(*real, before);
  EXPECT_FALSE(real->Closed());

  // A local program's next call still reaches the real instance.
  const std::size_t fenced = real->Received().size();
  auto client = Client();
  const auto answer = client.Request("POST", "/api/v1/x/likes?instanceId=real-1", R"({"tweetId":"7"})");
  ASSERT_EQ(answer.status, 200u) << answer.body;
  const std::vector<std::string> frames = real->Received();
  ASSERT_EQ(frames.size(), fenced + 1);
  EXPECT_EQ(testing::TextMember(frames.back(), "type"), "request.exec_action");
  EXPECT_NE(answer.body.find("request.exec_action"), std::string::npos) << answer.body;
}

TEST_F(BrowserOriginsTest, RefusedRestRequestsAreLoggedWithOriginMethodAndPath) {
  struct Case {
    std::string method;
    std::string target;
    std::string origin;
    std::string logged;  // after "[REST] request from <ip:port> refused: "
  };
  const std::string longOrigin = "http://" + std::string(3000, 'a') + ".localhost";
  const Case cases[] = {
      {"GET", "/api/v1/x/instances", "http://127.0.0.1:46086",
       R"(origin "http://127.0.0.1:46086" not allowed: GET "/api/v1/x/instances")"},
      {"OPTIONS", "/api/v1/x/likes", "http://localhost:3000",
       R"(origin "http://localhost:3000" not allowed: OPTIONS "/api/v1/x/likes")"},
      {"POST", "/api/v1/x/tweets?instanceId=a%20b", "null",
       R"(origin "null" not allowed: POST "/api/v1/x/tweets?instanceId=a%20b")"},
      {"GET", "/api/v1/plugins", longOrigin,
       "origin \"" + longOrigin.substr(0, 1024) + "\xE2\x80\xA6(3017 bytes)\" not allowed: GET \"/api/v1/plugins\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    LogWindow log;
    auto client = Client();
    EXPECT_EQ(client.Request(c.method, c.target, "", {{"Origin", c.origin}}).status, 403u);
    const std::string prefix = "[REST] request from 127.0.0.1:";
    ASSERT_TRUE(Eventually([&] { return log.Starting(prefix).size() == 1; }));
    const std::string line = log.Starting(prefix).at(0);
    const std::size_t refused = line.find(" refused: ");
    ASSERT_NE(refused, std::string::npos) << line;
    EXPECT_EQ(line.substr(refused + 10), c.logged);
  }
  // An accepted request leaves no such line.
  LogWindow log;
  auto client = Client();
  EXPECT_EQ(client.Request("GET", "/api/v1/x/instances", "", {{"Origin", "https://x.com"}}).status, 200u);
  EXPECT_TRUE(log.Starting("[REST] request from").empty());
}

}  // namespace
}  // namespace restapi
