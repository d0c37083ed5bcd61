// Which browser pages may reach the hub and the REST API, over real sockets
// on both sides: our own clients, curl and python3-websockets.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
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

  // Runs a python3-websockets client that opens the hub from `origin` (none
  // when empty) and says hello as `instanceId`; prints "refused <status>" or
  // "acked". It connects to 127.0.0.1 whatever `uriHost` its address names,
  // as a browser does for a name rebound to this machine, and sends
  // "Sec-Fetch-Site: <fetchSite>" when that is not empty.
  std::string PythonHello(const std::string& origin, const std::string& instanceId,
                          const std::string& uriHost = "127.0.0.1", const std::string& fetchSite = "") {
    const std::filesystem::path script =
        std::filesystem::temp_directory_path() / ("origin_hello_" + std::to_string(::getpid()) + ".py");
    std::ofstream(script) << R"PY(
import asyncio, json, sys
import websockets

async def main(port, origin, instance, uri_host, site):
    headers = [("Sec-Fetch-Site", site)] if site else None
    try:
        async with websockets.connect(f"ws://{uri_host}:{port}/", host="127.0.0.1", port=port,
                                      origin=origin or None, extra_headers=headers) as ws:
            await ws.send(json.dumps({"id": "page-hello", "type": "client.hello",
                                      "payload": {"clientName": "wrenfold", "instanceId": instance}}))
            ack = json.loads(await asyncio.wait_for(ws.recv(), 10))
            print("acked" if ack["type"] == "server.hello_ack" else "other")
    except websockets.exceptions.InvalidStatusCode as refused:
        print(f"refused {refused.status_code}")

asyncio.run(main(int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]))
)PY";
    const auto result = RunCommand("/usr/bin/python3 " + ShellQuote(script.string()) + " " +
                                   std::to_string(HubEndpoint().port()) + " " + ShellQuote(origin) + " " +
                                   ShellQuote(instanceId) + " " + ShellQuote(uriHost) + " " +
                                   ShellQuote(fetchSite) + " 2>&1");
    std::filesystem::remove(script);
    return result.output;
  }

  // curl's answer: the body, a line break and the status code. `more` holds
  // further arguments, quoted for the shell.
  std::string Curl(const std::string& method, const std::string& target, const std::string& origin,
                   const std::string& more = "") {
    std::string command = "/usr/bin/curl -s -w '\\n%{http_code}' -X " + method + more;
    if (!origin.empty()) command += " -H " + ShellQuote("Origin: " + origin);
    if (method == "OPTIONS") command += " -H 'Access-Control-Request-Method: POST'";
    return RunCommand(command + " " + ShellQuote(RestURL(target))).output;
  }

  // What a request carries besides its method and target: an Origin (none
  // when empty) and more headers, where "{port}" stands for the port of the
  // server it goes to.
  struct Sent {
    std::string origin;
    std::vector<std::pair<std::string, std::string>> headers;
  };

  static std::string WithPort(std::string text, unsigned short port) {
    const std::size_t at = text.find("{port}");
    if (at != std::string::npos) text.replace(at, 6, std::to_string(port));
    return text;
  }

  // The text of the one refusal line starting with `prefix` ("[REST] request
  // from " or "[WS] upgrade error: request from ") after "<ip:port> refused: ",
  // or "" when there is none.
  static std::string Refusal(const LogWindow& log, const std::string& prefix) {
    const std::vector<std::string> lines = log.Starting(prefix);
    if (lines.empty()) return "";
    EXPECT_EQ(lines.size(), 1u);
    const std::string& line = lines.front();
    const std::string remote = "127.0.0.1:";
    const std::size_t refused = line.find(" refused: ");
    EXPECT_EQ(line.substr(prefix.size(), remote.size()), remote) << line;
    EXPECT_NE(refused, std::string::npos) << line;
    return refused == std::string::npos ? line : line.substr(refused + 10);
  }

  // Sends `sent` on the four ways in: a hub upgrade, a REST GET route, a REST
  // action route (any method, so a GET acts), a preflight. With `why` empty
  // every one is served (the GET and the action each reach the instance
  // `real` with one frame) and leaves no refusal line; otherwise each is
  // refused with 403 (REST body {"error":"<error>"}), reaches no instance and
  // leaves one line ending in "refused: <why>: <method> "<target>"" ("{port}"
  // in `why` too stands for the port of the server).
  void ExpectOnEveryWayIn(ExtensionSim& real, const Sent& sent, const std::string& why,
                          const std::string& error = "origin_not_allowed") {
    const std::size_t before = real.Received().size();
    {
      SCOPED_TRACE("hub upgrade");
      LogWindow log;
      SimOptions options{.instanceID = "page-" + std::to_string(++pages_)};
      for (const auto& [name, value] : sent.headers) {
        options.headers.emplace_back(name, WithPort(value, HubEndpoint().port()));
      }
      const int refused = HubUpgradeStatus(sent.origin, std::move(options));
      EXPECT_EQ(refused, why.empty() ? 0 : 403);
      if (!why.empty()) {
        ASSERT_TRUE(Eventually([&] { return !log.Starting("[WS] upgrade error: ").empty(); }));
      }
      EXPECT_EQ(Refusal(log, "[WS] upgrade error: request from "),
                why.empty() ? "" : WithPort(why, HubEndpoint().port()) + R"(: GET "/")");
    }
    struct WayIn {
      const char* name;
      std::string method;
      std::string target;
      std::string type;  // of the frame a served request sends; empty: none
      unsigned served;
    };
    const WayIn ways[] = {
        {"REST GET", "GET", "/api/v1/x/search?query=chosen-by-page&instanceId=real-1",
         "request.query_search_timeline", 200},
        {"REST action", "GET", "/api/v1/x/follows?instanceId=real-1&userId=42", "request.exec_action", 200},
        {"preflight", "OPTIONS", "/api/v1/x/likes", "", 204},
    };
    for (const WayIn& way : ways) {
      SCOPED_TRACE(way.name);
      std::map<std::string, std::string> headers = OriginHeader(sent.origin);
      for (const auto& [name, value] : sent.headers) headers[name] = WithPort(value, RestPort());
      if (way.method == "OPTIONS") headers["Access-Control-Request-Method"] = "POST";
      LogWindow log;
      const std::size_t frames = real.Received().size();
      auto client = Client();
      const auto answer = client.Request(way.method, way.target, "", headers);
      ASSERT_TRUE(answer.ok) << answer.error;
      if (!why.empty()) {
        ASSERT_TRUE(Eventually([&] { return !log.Starting("[REST] request from ").empty(); }));
      }
      EXPECT_EQ(Refusal(log, "[REST] request from "),
                why.empty() ? "" : WithPort(why, RestPort()) + ": " + way.method + " \"" + way.target + "\"");
      if (!why.empty()) {
        EXPECT_EQ(answer.status, 403u);
        EXPECT_EQ(answer.body, R"({"error":")" + error + R"("})");
        continue;
      }
      EXPECT_EQ(answer.status, way.served) << answer.body;
      if (way.type.empty()) continue;
      const std::vector<std::string> received = real.Received();
      ASSERT_EQ(received.size(), frames + 1);
      EXPECT_EQ(testing::TextMember(received.back(), "type"), way.type);
    }
    if (!why.empty()) ExpectNothingSentSince(real, before);
  }

  int pages_ = 0;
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


// Browsers send no Origin on a page's no-cors GET (<img>, <script>, fetch in
// no-cors mode) nor on its navigations (iframe, link, form GET). A request a
// page made is served only with an allowed Origin. (What the user's own
// requests, Sec-Fetch-Site "none" and "same-origin", may reach is the table
// of BrowserRuleTest.)
TEST_F(BrowserOriginsTest, APagesRequestIsServedOnlyWithAnAllowedOrigin) {
  auto real = ConnectInstance({.instanceID = "real-1"});
  const std::string extension = "chrome-extension://abcdefghijklmnop";
  struct Case {
    std::optional<std::string> fetchSite;  // nullopt: no Sec-Fetch-Site header
    std::string origin;
    std::string why;  // the refusal's reason; empty: served
  };
  const Case cases[] = {
      {std::nullopt, "", ""},  // a native program, curl
      {"cross-site", "", R"(Sec-Fetch-Site "cross-site" without Origin)"},
      {"same-site", "", R"(Sec-Fetch-Site "same-site" without Origin)"},
      {"", "", R"(Sec-Fetch-Site "" without Origin)"},
      {"None", "", R"(Sec-Fetch-Site "None" without Origin)"},
      {std::nullopt, extension, ""},
      {"none", extension, ""},
      {"cross-site", extension, ""},
      {"cross-site", "https://x.com", ""},  // a content script's fetch on x.com
      {"same-site", "https://chatgpt.com", ""},
      {"none", "http://localhost:3000", R"(origin "http://localhost:3000" not allowed)"},
      {"cross-site", "http://localhost:3000", R"(origin "http://localhost:3000" not allowed)"},
      {"same-site", "https://evil.example", R"(origin "https://evil.example" not allowed)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Sec-Fetch-Site " + c.fetchSite.value_or("(none)") + ", Origin " + c.origin);
    Sent sent{.origin = c.origin};
    if (c.fetchSite) sent.headers.emplace_back("Sec-Fetch-Site", *c.fetchSite);
    ExpectOnEveryWayIn(*real, sent, c.why);
  }
  auto client = Client();
  const auto instances = client.Request("GET", "/api/v1/x/instances");
  EXPECT_NE(instances.body.find(R"("instanceId":"real-1")"), std::string::npos) << instances.body;
}

// A page on a name that its owner points at 127.0.0.1 is same-origin with the
// API and sends no Origin on a GET: only a name of this machine is served.
TEST_F(BrowserOriginsTest, OnlyANameOfThisMachineIsServed) {
  auto real = ConnectInstance({.instanceID = "real-1"});
  struct Case {
    std::string host;
    std::string origin;
    bool served;
  };
  const Case cases[] = {
      {"127.0.0.1:{port}", "", true},
      {"127.0.0.1", "", true},
      {"localhost", "", true},
      {"LOCALHOST.", "", true},
      {"localhost:{port}", "chrome-extension://abcdefghijklmnop", true},
      {"[::1]:{port}", "", true},
      {"[::1]", "", true},
      {"192.168.1.20:{port}", "", true},  // a LAN client calls by IP address
      {"10.0.0.7", "", true},
      {"rebind.example", "", false},
      {"rebind.example:{port}", "", false},
      {"rebind.example:{port}", "chrome-extension://abcdefghijklmnop", false},
      {"localhost.rebind.example", "", false},
      {"127.0.0.1.rebind.example:{port}", "", false},
      {"app.localhost", "", false},
      {"", "", false},
      {"user@127.0.0.1:{port}", "", false},
      {"127.0.0.1:{port}/x", "", false},
      {"localhost:", "", false},
      {"[::1", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("Host " + c.host);
    Sent sent{.origin = c.origin, .headers = {{"Host", c.host}}};
    ExpectOnEveryWayIn(*real, sent, c.served ? "" : "host \"" + c.host + "\" not allowed", "host_not_allowed");
  }
}

// The same answers to clients no one here wrote: curl (also through a name
// resolved to 127.0.0.1, as a rebound name is) and python3-websockets.
TEST_F(BrowserOriginsTest, OutsideClientsSeeTheFetchMetadataAndHostAnswers) {
  if (!std::filesystem::exists("/usr/bin/python3") || !std::filesystem::exists("/usr/bin/curl")) {
    GTEST_SKIP() << "needs /usr/bin/python3 (with python3-websockets) and /usr/bin/curl";
  }
  auto real = ConnectInstance({.instanceID = "real-1"});
  const std::size_t before = real->Received().size();
  const std::string follow = "/api/v1/x/follows?instanceId=real-1";
  const std::string rest = std::to_string(RestPort());
  const std::string rebound = " --resolve " + ShellQuote("rebind.example:" + rest + ":127.0.0.1");

  EXPECT_EQ(Curl("GET", follow, "", " -H 'Sec-Fetch-Site: cross-site' -H 'Sec-Fetch-Mode: no-cors'"),
            "{\"error\":\"origin_not_allowed\"}\n403");
  EXPECT_EQ(Curl("GET", follow, "", " -H 'Sec-Fetch-Site: same-site' -H 'Sec-Fetch-Mode: navigate'"),
            "{\"error\":\"origin_not_allowed\"}\n403");
  EXPECT_EQ(Curl("OPTIONS", "/api/v1/x/likes", "", " -H 'Sec-Fetch-Site: cross-site'"),
            "{\"error\":\"origin_not_allowed\"}\n403");
  EXPECT_EQ(Curl("GET", "/api/v1/x/instances", "", " -H " + ShellQuote("Host: rebind.example:" + rest)),
            "{\"error\":\"host_not_allowed\"}\n403");
  EXPECT_EQ(RunCommand("/usr/bin/curl -s -w '\\n%{http_code}'" + rebound + " " +
                       ShellQuote("http://rebind.example:" + rest + "/api/v1/x/instances"))
                .output,
            "{\"error\":\"host_not_allowed\"}\n403");
  EXPECT_EQ(Curl("GET", follow, "", " -H 'Host: user@127.0.0.1'"), "{\"error\":\"host_not_allowed\"}\n403");
  EXPECT_EQ(PythonHello("", "page-1", "127.0.0.1", "cross-site"), "refused 403\n");
  EXPECT_EQ(PythonHello("", "page-2", "rebind.example"), "refused 403\n");
  // A link opened from another program would act with no click more; an
  // extension's upgrade always carries its Origin.
  EXPECT_EQ(Curl("GET", follow, "", " -H 'Sec-Fetch-Site: none' -H 'Sec-Fetch-Mode: navigate'"),
            "{\"error\":\"origin_not_allowed\"}\n403");
  EXPECT_EQ(PythonHello("", "ext-1", "127.0.0.1", "none"), "refused 403\n");
  ExpectNothingSentSince(*real, before);

  // The user's own read, an extension's request, a native program's.
  EXPECT_TRUE(Curl("GET", "/api/v1/x/search?query=q&instanceId=real-1", "", " -H 'Sec-Fetch-Site: none'")
                  .ends_with("\n200"));
  EXPECT_TRUE(Curl("GET", follow, "chrome-extension://abcdefghijklmnop", " -H 'Sec-Fetch-Site: cross-site'")
                  .ends_with("\n200"));
  EXPECT_TRUE(Curl("GET", "/api/v1/x/instances", "", " -H " + ShellQuote("Host: LOCALHOST.:" + rest))
                  .ends_with("\n200"));
  EXPECT_EQ(PythonHello("chrome-extension://abcdefghijklmnop", "ext-2", "localhost", "cross-site"), "acked\n");

  // No Host at all: HTTP/1.1 requires one (400); an HTTP/1.0 request names
  // no host to check and is served, as every browser sends a Host.
  EXPECT_EQ(Curl("GET", "/api/v1/x/instances", "", " -H 'Host:'"), "400 Bad Request\n400");
  EXPECT_TRUE(Curl("GET", "/api/v1/x/instances", "", " -0 -H 'Host:'").ends_with("\n200"));

  // Nothing is stored by a cache, success or refusal.
  for (const std::string& more : {std::string(), std::string(" -H 'Sec-Fetch-Site: cross-site'"),
                                  std::string(" -H 'Host: rebind.example'"), std::string(" -H 'Host:'")}) {
    SCOPED_TRACE(more);
    const std::string head = RunCommand("/usr/bin/curl -s -D - -o /dev/null" + more + " " +
                                        ShellQuote(RestURL("/api/v1/x/instances")))
                                 .output;
    EXPECT_NE(head.find("\r\nCache-Control: no-store\r\n"), std::string::npos) << head;
  }
}

}  // namespace
}  // namespace restapi
