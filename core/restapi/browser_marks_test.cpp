// What a browser's request without an allowed Origin may reach, over real
// sockets: every mark of a client against every kind of route (and redirects
// to each kind), on a loopback listener, on 0.0.0.0 and on a LAN address;
// every spelling of a loopback Host against the User-Agents of browsers and
// programs, with and without fetch metadata; and what the redirect to a clean
// path names, whatever bytes the path holds. The LAN address lives in a
// network namespace of the test's own (the test runs itself again inside
// one); it is never an address of this machine's real interfaces.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/runtime.hpp"
#include "platform/http_server.hpp"
#include "platform/servemux.hpp"
#include "restapi/server.hpp"
#include "restapi/testing/command.hpp"
#include "restapi/testing/sim_frames.hpp"
#include "task/engine.hpp"
#include "task/hub_adapter.hpp"
#include "task/tasksdir.hpp"
#include "testing/http_client.hpp"
#include "testing/log_watch.hpp"
#include "testing/raw_peer.hpp"
#include "websocket/server.hpp"
#include "websocket/testing/extension_sim.hpp"

namespace restapi {
namespace {

using platform::RouteKind;
using testing::RunCommand;
using testing::ShellQuote;
using testing_support::HttpClient;
using testing_support::LogWindow;
using testing_support::RawPeer;
using websocket::testing::ExtensionSim;
using websocket::testing::SimOptions;

using Headers = std::vector<std::pair<std::string, std::string>>;

// Set, to the LAN address to listen on, in the run inside the namespace.
constexpr const char* kLanAddressVariable = "TARNLINK_TEST_LAN_ADDRESS";
// An address of TEST-NET-1 (RFC 5737), given to an interface of the namespace.
constexpr const char* kLanAddress = "192.0.2.1";

const std::string kChrome =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/156.0.0.0 Safari/537.36";
const std::string kHeadlessChrome =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/156.0.0.0 Safari/537.36";
const std::string kFirefox = "Mozilla/5.0 (X11; Linux x86_64; rv:153.0) Gecko/20100101 Firefox/153.0";
// Safari before 16.4 sends no fetch metadata anywhere.
const std::string kSafari15 =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/15.6.1 "
    "Safari/605.1.15";
// The default User-Agents of programs that begin like a browser's.
const std::string kQt = "Mozilla/5.0";
const std::string kWindowsPowerShell = "Mozilla/5.0 (Windows NT; Windows NT 10.0; en-US) WindowsPowerShell/5.1.19041.4648";
const std::string kPowerShell = "Mozilla/5.0 (Windows NT 10.0; Microsoft Windows 10.0.19045; en-US) PowerShell/7.4.6";
const std::string kExtension = "chrome-extension://abcdefghijklmnopabcdefghijklmnop";

// Where a request is served.
enum class Served {
  Everywhere,        // a program's request, or one with an allowed Origin
  Nowhere,           // a refused Origin
  NoRouteOnLoopback, // a page's request, or a browser's that says nothing of who made it (its
                     // User-Agent without Sec-Fetch-Site): only a path that is no route (its
                     // plain 404) on a loopback listener
  ReadsOnLoopback,   // the user's own: a read, or a path that is no route, on a loopback listener
};

struct MarkCase {
  const char* name;
  Headers headers;
  Served served;
  std::string why;  // the refusal's reason in the log line; empty: never refused
};

const std::vector<MarkCase>& Marks() {
  static const std::vector<MarkCase> marks = {
      {"no headers", {}, Served::Everywhere, ""},
      {"curl", {{"User-Agent", "curl/8.5.0"}}, Served::Everywhere, ""},
      {"python-requests", {{"User-Agent", "python-requests/2.31.0"}}, Served::Everywhere, ""},
      {"Qt's default User-Agent", {{"User-Agent", kQt}}, Served::Everywhere, ""},
      {"Windows PowerShell's default User-Agent", {{"User-Agent", kWindowsPowerShell}}, Served::Everywhere, ""},
      {"PowerShell's default User-Agent", {{"User-Agent", kPowerShell}}, Served::Everywhere, ""},
      {"Chrome without fetch metadata", {{"User-Agent", kChrome}}, Served::NoRouteOnLoopback,
       "User-Agent \"" + kChrome + "\" without Origin"},
      {"Firefox without fetch metadata", {{"User-Agent", kFirefox}}, Served::NoRouteOnLoopback,
       "User-Agent \"" + kFirefox + "\" without Origin"},
      {"Safari 15 (never sends fetch metadata)", {{"User-Agent", kSafari15}}, Served::NoRouteOnLoopback,
       "User-Agent \"" + kSafari15 + "\" without Origin"},
      // Browsers never send the other fetch metadata headers without
      // Sec-Fetch-Site; programs do.
      {"Node's fetch (Sec-Fetch-Mode alone)", {{"User-Agent", "node"}, {"Sec-Fetch-Mode", "cors"}},
       Served::Everywhere, ""},
      {"fetch metadata without Sec-Fetch-Site", {{"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"}},
       Served::Everywhere, ""},
      {"a browser's User-Agent with fetch metadata but no Sec-Fetch-Site",
       {{"User-Agent", kFirefox}, {"Sec-Fetch-Mode", "navigate"}}, Served::NoRouteOnLoopback,
       "User-Agent \"" + kFirefox + "\" without Origin"},
      {"none, navigate",
       {{"User-Agent", kChrome}, {"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "document"}, {"Sec-Fetch-User", "?1"}},
       Served::ReadsOnLoopback, R"(Sec-Fetch-Site "none" without Origin)"},
      {"same-origin (a Firefox extension's GET)",
       {{"User-Agent", kFirefox}, {"Sec-Fetch-Site", "same-origin"}, {"Sec-Fetch-Mode", "cors"},
        {"Sec-Fetch-Dest", "empty"}},
       Served::ReadsOnLoopback, R"(Sec-Fetch-Site "same-origin" without Origin)"},
      {"same-site", {{"User-Agent", kChrome}, {"Sec-Fetch-Site", "same-site"}, {"Sec-Fetch-Mode", "no-cors"}},
       Served::NoRouteOnLoopback, R"(Sec-Fetch-Site "same-site" without Origin)"},
      {"cross-site", {{"User-Agent", kChrome}, {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"}},
       Served::NoRouteOnLoopback, R"(Sec-Fetch-Site "cross-site" without Origin)"},
      {"allowed Origin", {{"User-Agent", kChrome}, {"Sec-Fetch-Site", "cross-site"}, {"Origin", kExtension}},
       Served::Everywhere, ""},
      {"refused Origin",
       {{"User-Agent", kChrome}, {"Sec-Fetch-Site", "same-site"}, {"Origin", "http://localhost:3000"}},
       Served::Nowhere, R"(origin "http://localhost:3000" not allowed)"},
  };
  return marks;
}

struct RouteCase {
  const char* name;
  std::string method;
  std::string target;
  std::string body;
  RouteKind kind;
  unsigned status;     // when served; 0: whatever a program gets (the docs file may be missing)
  std::string frame;   // the type of the frame a served request sends; empty: none
};

const std::vector<RouteCase>& Routes() {
  static const std::vector<RouteCase> routes = {
      {"a read", "GET", "/api/v1/x/search?query=chosen-by-page&instanceId=real-1", "", RouteKind::Reads, 200,
       "request.query_search_timeline"},
      {"an action", "GET", "/api/v1/x/follows?instanceId=real-1&userId=42", "", RouteKind::Changes, 200,
       "request.exec_action"},
      {"a task read", "GET", "/api/v1/tasks/task_00000000-0000-4000-8000-000000000000", "", RouteKind::Reads, 404,
       ""},
      {"a task creation", "POST", "/api/v1/tasks",
       R"({"clientName":"wrenfold","instanceId":"real-1","taskKind":"k","inputMode":"parts"})", RouteKind::Changes,
       200, ""},
      {"the docs", "GET", "/api/v1/x/docs", "", RouteKind::Reads, 0, ""},
      {"no route", "GET", "/favicon.ico", "", RouteKind::None, 404, ""},
      // A redirect to a clean path is judged by the route it leads to.
      {"a redirect to a read", "GET", "/api/v1/x//search?query=chosen-by-page&instanceId=real-1", "",
       RouteKind::Reads, 301, ""},
      {"a redirect to an action", "GET", "//api/v1/x/likes?instanceId=real-1&tweetId=7", "", RouteKind::Changes, 301,
       ""},
      {"a redirect to no route", "GET", "//favicon.ico", "", RouteKind::None, 301, ""},
  };
  return routes;
}

struct ListenerCase {
  const char* name;
  std::string address;  // listened on and called
  std::string remote;   // the caller's address as the server sees it
  bool loopback;
};

std::vector<ListenerCase> Listeners() {
  std::vector<ListenerCase> listeners = {
      {"loopback", "127.0.0.1", "127.0.0.1", true},
      // A browser calls it as http://0.0.0.0:<port>; the system connects
      // through loopback, so only the Host tells it apart.
      {"0.0.0.0", "0.0.0.0", "127.0.0.1", false},
  };
  if (const char* lan = std::getenv(kLanAddressVariable)) listeners.push_back({"a LAN address", lan, lan, false});
  return listeners;
}

bool IsServed(Served served, RouteKind kind, bool loopback) {
  switch (served) {
    case Served::Everywhere:
      return true;
    case Served::Nowhere:
      return false;
    case Served::NoRouteOnLoopback:
      return kind == RouteKind::None && loopback;
    case Served::ReadsOnLoopback:
      return kind != RouteKind::Changes && loopback;
  }
  return false;
}

// A hub and a REST side listening on every listener of the table, with one
// instance connected over loopback.
class BrowserMarksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tasksRoot_ = std::filesystem::temp_directory_path() / ("tarnlink-marks-" + std::to_string(::getpid()));
    std::filesystem::create_directories(tasksRoot_);
    ::setenv("XDG_DATA_HOME", tasksRoot_.c_str(), 1);
    std::vector<config::ListenAddress> addresses;
    for (const ListenerCase& listener : Listeners()) addresses.push_back({listener.address, 0, true});
    auto executor = platform::IoContext().get_executor();
    hub_ = websocket::Server::Create(executor, {});
    ASSERT_FALSE(hub_->Start(addresses));
    tasks_ = task::NewEngine(task::TasksDir(), nullptr);
    hub_->SetHooks(task::HubHooksFor(tasks_.manager));
    rest_ = Server::NewServer(executor, addresses, hub_, tasks_);
    ASSERT_FALSE(rest_->Start());
    real_ = ExtensionSim::Create(executor, {.instanceID = "real-1", .origin = kExtension});
    ASSERT_FALSE(real_->Connect(hub_->ListenEndpoints().front()));
    ASSERT_TRUE(real_->Hello().ok());
  }

  void TearDown() override {
    for (auto& sim : sims_) sim->Close();
    if (real_) real_->Close();
    if (rest_) rest_->Stop();
    if (hub_) hub_->Stop();
    if (tasks_.files) tasks_.files->Join();
    std::error_code ignored;
    std::filesystem::remove_all(tasksRoot_, ignored);
  }

  unsigned short RestPort(std::size_t listener) const { return rest_->httpServers().at(listener)->port(); }
  unsigned short HubPort(std::size_t listener) const { return hub_->ListenEndpoints().at(listener).port(); }

  // The refusal lines starting with `prefix`, each checked to name `remote`
  // and cut down to what follows "<remote>:<port> refused: ".
  static std::vector<std::string> Refusals(const LogWindow& log, const std::string& prefix,
                                           const std::string& remote) {
    std::vector<std::string> found;
    for (const std::string& line : log.Starting(prefix)) {
      const std::string from = prefix + remote + ":";
      const std::size_t refused = line.find(" refused: ");
      EXPECT_TRUE(line.starts_with(from)) << line;
      EXPECT_NE(refused, std::string::npos) << line;
      found.push_back(refused == std::string::npos ? line : line.substr(refused + 10));
    }
    return found;
  }

  // The answer a program gets from `route` on the loopback listener.
  testing_support::HttpAnswer ProgramAnswer(const RouteCase& route) {
    HttpClient client("127.0.0.1", RestPort(0));
    return client.Request(route.method, route.target, route.body);
  }

  void ExpectRest(const MarkCase& mark, const RouteCase& route, std::size_t listenerIndex,
                  const ListenerCase& listener) {
    const bool served = IsServed(mark.served, route.kind, listener.loopback);
    const unsigned status = route.status != 0 ? route.status : ProgramAnswer(route).status;
    std::map<std::string, std::string> headers(mark.headers.begin(), mark.headers.end());
    const std::size_t frames = real_->Received().size();
    const LogWindow log;
    HttpClient client(listener.address, RestPort(listenerIndex));
    const auto answer = client.Request(route.method, route.target, route.body, headers);
    ASSERT_TRUE(answer.ok) << answer.error;
    const std::vector<std::string> refusals = Refusals(log, "[REST] request from ", listener.remote);
    if (served) {
      EXPECT_EQ(answer.status, status) << answer.body;
      EXPECT_TRUE(refusals.empty()) << refusals.front();
      if (!route.frame.empty()) {
        ASSERT_TRUE(testing_support::Eventually([&] { return real_->Received().size() > frames; }));
        EXPECT_EQ(testing::TextMember(real_->Received().at(frames), "type"), route.frame);
      }
      return;
    }
    EXPECT_EQ(answer.status, 403u);
    EXPECT_EQ(answer.body, R"({"error":"origin_not_allowed"})");
    EXPECT_EQ(refusals, std::vector<std::string>{mark.why + ": " + route.method + " \"" + route.target + "\""});
    EXPECT_EQ(real_->Received().size(), frames);
  }

  void ExpectHub(const MarkCase& mark, std::size_t listenerIndex, const ListenerCase& listener) {
    SimOptions options{.instanceID = "page-" + std::to_string(++pages_)};
    for (const auto& [name, value] : mark.headers) {
      if (name == "Origin") {
        options.origin = value;
      } else {
        options.headers.emplace_back(name, value);
      }
    }
    const LogWindow log;
    auto sim = ExtensionSim::Create(platform::IoContext().get_executor(), std::move(options));
    sims_.push_back(sim);
    const auto address = boost::asio::ip::make_address(listener.address);
    const bool connected = !sim->Connect({address, HubPort(listenerIndex)});
    const std::vector<std::string> refusals = Refusals(log, "[WS] upgrade error: request from ", listener.remote);
    // The hub's upgrade makes a session that takes requests that act: a
    // browser without an allowed Origin never gets one.
    if (IsServed(mark.served, RouteKind::Changes, listener.loopback)) {
      ASSERT_TRUE(connected);
      EXPECT_TRUE(sim->Hello().ok());
      EXPECT_TRUE(refusals.empty()) << refusals.front();
      return;
    }
    EXPECT_FALSE(connected);
    EXPECT_EQ(sim->RefusedStatus(), 403);
    EXPECT_EQ(refusals, std::vector<std::string>{mark.why + R"(: GET "/")"});
  }

  std::filesystem::path tasksRoot_;
  std::shared_ptr<websocket::Server> hub_;
  task::Engine tasks_;
  std::unique_ptr<Server> rest_;
  std::shared_ptr<ExtensionSim> real_;
  std::vector<std::shared_ptr<ExtensionSim>> sims_;
  int pages_ = 0;
};

TEST_F(BrowserMarksTest, EveryMarkOnEveryRouteKindAndListener) {
  const std::vector<ListenerCase> listeners = Listeners();
  for (std::size_t l = 0; l < listeners.size(); ++l) {
    SCOPED_TRACE(std::string("listener: ") + listeners[l].name);
    for (const MarkCase& mark : Marks()) {
      SCOPED_TRACE(std::string("mark: ") + mark.name);
      for (const RouteCase& route : Routes()) {
        SCOPED_TRACE(std::string("route: ") + route.name);
        ExpectRest(mark, route, l, listeners[l]);
      }
      SCOPED_TRACE("the hub's upgrade");
      ExpectHub(mark, l, listeners[l]);
    }
  }
}

// The browser mark whatever the Host names: every spelling of a loopback
// name, the IPv4-mapped ones included (no browser counts those as loopback,
// so none sends fetch metadata to them), × the User-Agents of browsers and of
// programs whose default ones begin like a browser's × no fetch metadata,
// the user's own (a typed URL) and a page's, on a read and an action, all to
// the loopback listener. A User-Agent naming a browser engine, or any fetch
// metadata, is a browser's: such a request is served only as the user's own
// read; every refusal is a 403 with one line and reaches no instance. Every
// other request is a program's and is served.
TEST_F(BrowserMarksTest, EveryLoopbackHostSpellingAgainstEveryUserAgent) {
  const std::vector<std::string> hosts = {
      "127.0.0.1", "localhost", "localhost.", "[::1]", "[::ffff:7f00:1]", "[::ffff:127.0.0.1]",
      "[0:0:0:0:0:ffff:7f00:1]", "127.0.0.2", "LOCALHOST", "LocalHost.", "[::FFFF:7F00:1]", "[::FFFF:127.0.0.1]",
  };
  struct Agent {
    const char* name;
    std::optional<std::string> value;  // nullopt: no User-Agent
    bool browser;                      // names a browser engine
  };
  const std::vector<Agent> agents = {
      {"Chromium", kChrome, true},
      {"headless Chromium", kHeadlessChrome, true},
      {"Firefox", kFirefox, true},
      {"Safari 15", kSafari15, true},
      {"Qt", kQt, false},
      {"Windows PowerShell", kWindowsPowerShell, false},
      {"PowerShell", kPowerShell, false},
      {"curl", "curl/8.5.0", false},
      {"python's urllib", "Python-urllib/3.11", false},
      {"Node's fetch", "node", false},
      {"Go", "Go-http-client/1.1", false},
      {"Java", "Java-http-client/17.0.15", false},
      {"none (.NET's HttpClient, Node's http)", std::nullopt, false},
  };
  enum class Fetch { None, Own, Page };
  struct FetchCase {
    const char* name;
    Fetch kind;
    Headers headers;
  };
  const std::vector<FetchCase> fetches = {
      {"no fetch metadata", Fetch::None, {}},
      {"the user's own (typed)", Fetch::Own,
       {{"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "navigate"}, {"Sec-Fetch-Dest", "document"},
        {"Sec-Fetch-User", "?1"}}},
      {"a page's image", Fetch::Page,
       {{"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "no-cors"}, {"Sec-Fetch-Dest", "image"}}},
  };
  const std::vector<const RouteCase*> routes = {&Routes().at(0), &Routes().at(1)};  // a read, an action
  ASSERT_EQ(routes[0]->kind, RouteKind::Reads);
  ASSERT_EQ(routes[1]->kind, RouteKind::Changes);
  const std::string port = std::to_string(RestPort(0));
  std::size_t served = 0;
  std::size_t refused = 0;
  for (const Agent& agent : agents) {
    SCOPED_TRACE(std::string("User-Agent: ") + agent.name);
    for (const FetchCase& fetch : fetches) {
      SCOPED_TRACE(std::string("fetch metadata: ") + fetch.name);
      for (const RouteCase* route : routes) {
        SCOPED_TRACE(std::string("route: ") + route->name);
        // The verdict, the same on every spelling of the Host.
        const bool browser = agent.browser || fetch.kind != Fetch::None;
        const bool serve = !browser || (fetch.kind == Fetch::Own && route->kind == RouteKind::Reads);
        std::string mark;
        if (fetch.kind != Fetch::None) {
          mark = "Sec-Fetch-Site \"" + fetch.headers.front().second + "\"";
        } else if (agent.browser) {
          mark = "User-Agent \"" + *agent.value + "\"";
        }
        for (const std::string& host : hosts) {
          SCOPED_TRACE("Host: " + host);
          std::map<std::string, std::string> headers(fetch.headers.begin(), fetch.headers.end());
          headers["Host"] = host + ":" + port;
          if (agent.value) headers["User-Agent"] = *agent.value;
          const std::size_t frames = real_->Received().size();
          const LogWindow log;
          HttpClient client("127.0.0.1", RestPort(0));
          const auto answer = client.Request(route->method, route->target, route->body, headers);
          ASSERT_TRUE(answer.ok) << answer.error;
          const std::vector<std::string> refusals = Refusals(log, "[REST] request from ", "127.0.0.1");
          if (serve) {
            ++served;
            EXPECT_EQ(answer.status, route->status) << answer.body;
            EXPECT_TRUE(refusals.empty()) << refusals.front();
            ASSERT_TRUE(testing_support::Eventually([&] { return real_->Received().size() > frames; }));
            EXPECT_EQ(testing::TextMember(real_->Received().at(frames), "type"), route->frame);
            continue;
          }
          ++refused;
          EXPECT_EQ(answer.status, 403u);
          EXPECT_EQ(answer.body, R"({"error":"origin_not_allowed"})");
          EXPECT_EQ(refusals, std::vector<std::string>{mark + " without Origin: " + route->method + " \"" +
                                                       route->target + "\""});
          EXPECT_EQ(real_->Received().size(), frames);
        }
      }
    }
  }
  // On every spelling: a program's read and action without fetch metadata and
  // its read as the user's own; a browser's read as the user's own.
  const std::size_t browsers = std::count_if(agents.begin(), agents.end(), [](const Agent& a) { return a.browser; });
  EXPECT_EQ(served, hosts.size() * ((agents.size() - browsers) * 3 + browsers));
  EXPECT_EQ(refused, hosts.size() * agents.size() * fetches.size() * routes.size() - served);
}

// The same rule for clients no one here wrote: curl, and python3's urllib
// with the User-Agents of the clients it stands for.
TEST_F(BrowserMarksTest, OutsideClientsOnEveryListener) {
  if (!std::filesystem::exists("/usr/bin/curl") || !std::filesystem::exists("/usr/bin/python3")) {
    GTEST_SKIP() << "needs /usr/bin/curl and /usr/bin/python3";
  }
  const std::string read = "/api/v1/x/instances";
  const std::string action = "/api/v1/x/likes?instanceId=real-1&tweetId=7";
  const std::vector<ListenerCase> listeners = Listeners();
  for (std::size_t l = 0; l < listeners.size(); ++l) {
    const ListenerCase& listener = listeners[l];
    SCOPED_TRACE(std::string("listener: ") + listener.name);
    const std::string base = "http://" + listener.address + ":" + std::to_string(RestPort(l));
    // The status curl got, with `more` arguments quoted for the shell.
    const auto curl = [&](const std::string& target, const std::string& more) {
      const auto run = RunCommand("/usr/bin/curl -s -o /dev/null -w '%{http_code}'" + more + " " +
                                  ShellQuote(base + target));
      return run.output;
    };
    // The status python3 got, sending `headers` (a Python dict literal).
    const auto python = [&](const std::string& target, const std::string& headers) {
      const std::string script =
          "import sys, urllib.request, urllib.error\n"
          "request = urllib.request.Request(sys.argv[1], headers=" + headers + ")\n"
          "try:\n"
          "    print(urllib.request.urlopen(request, timeout=10).status)\n"
          "except urllib.error.HTTPError as answer:\n"
          "    print(answer.code)\n";
      return RunCommand("/usr/bin/python3 -c " + ShellQuote(script) + " " + ShellQuote(base + target) + " 2>&1")
          .output;
    };
    const std::string own = listener.loopback ? "200" : "403";
    EXPECT_EQ(curl(action, ""), "200");
    // A User-Agent naming a browser engine is a browser's on every listener:
    // without fetch metadata it is refused, with a line, even for a read.
    {
      const LogWindow log;
      EXPECT_EQ(curl(read, " -A " + ShellQuote(kChrome)), "403");
      EXPECT_EQ(Refusals(log, "[REST] request from ", listener.remote),
                std::vector<std::string>{"User-Agent \"" + kChrome + "\" without Origin: GET \"" + read + "\""});
    }
    // Qt's and PowerShell's default User-Agents name none: programs, served
    // on every listener, without a line.
    {
      const LogWindow log;
      EXPECT_EQ(curl(action, " -A Mozilla/5.0"), "200");
      EXPECT_EQ(curl(action, " -X POST -A Mozilla/5.0"), "200");
      EXPECT_EQ(curl(action, " -A " + ShellQuote(kWindowsPowerShell)), "200");
      EXPECT_EQ(curl(action, " -A " + ShellQuote(kPowerShell)), "200");
      EXPECT_EQ(Refusals(log, "[REST] request from ", listener.remote), std::vector<std::string>{});
    }
    EXPECT_EQ(curl(read, " -H 'Sec-Fetch-Site: none' -H 'Sec-Fetch-Mode: navigate'"), own);
    EXPECT_EQ(curl(action, " -H 'Sec-Fetch-Site: none' -H 'Sec-Fetch-Mode: navigate'"), "403");
    EXPECT_EQ(curl("/favicon.ico", " -A " + ShellQuote(kFirefox) + " -H 'Sec-Fetch-Site: same-origin'"),
              listener.loopback ? "404" : "403");
    EXPECT_EQ(python(action, "{'User-Agent': 'python-requests/2.31.0'}"), "200\n");
    EXPECT_EQ(python(read, "{'User-Agent': '" + kFirefox + "', 'Sec-Fetch-Site': 'same-origin'}"), own + "\n");
    EXPECT_EQ(python(action, "{'User-Agent': '" + kFirefox + "', 'Sec-Fetch-Site': 'same-origin'}"), "403\n");
    EXPECT_EQ(python(action, "{'User-Agent': '" + kFirefox + "', 'Origin': 'moz-extension://2d5e1b5c'}"),
              "200\n");
  }
}

// Requests refused before the gate judges them, by the HTTP layer (400) and
// the hub's handshake, leave one line naming who sent them.
TEST_F(BrowserMarksTest, EveryOtherRefusalNamesTheRemote) {
  struct Case {
    const char* name;
    bool hub;
    std::string request;
    std::string logged;  // after "<prefix><remote> refused: "
  };
  const Case cases[] = {
      {"HTTP/1.1 without Host", false, "GET /api/v1/x/instances HTTP/1.1\r\n\r\n",
       R"(400 Bad Request: no Host: GET "/api/v1/x/instances")"},
      {"two Host lines", false, "GET /api/v1/x/instances HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1\r\n\r\n",
       R"(400 Bad Request: repeated Host: GET "/api/v1/x/instances")"},
      {"absolute-form target", false,
       "GET http://127.0.0.1/api/v1/x/follows?userId=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       R"(400 Bad Request: target is not a path: GET "http://127.0.0.1/api/v1/x/follows?userId=1")"},
      {"not an upgrade", true, "GET /socket HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
       R"(websocket: the client is not using the websocket protocol: GET "/socket")"},
      {"an upgrade without Host", true,
       "GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
       R"(The WebSocket handshake Host field is missing: GET "/")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LogWindow log;
    RawPeer peer(c.hub ? HubPort(0) : RestPort(0));
    peer.Send(c.request);
    const std::string head = peer.ReadHead();
    EXPECT_TRUE(head.starts_with("HTTP/1.1 400 ")) << head;
    const std::string line = std::string(c.hub ? "[WS] upgrade error: " : "[REST] ") + "request from " +
                             peer.Remote() + " refused: " + c.logged;
    EXPECT_TRUE(log.Eventually(line)) << line;
    peer.Close();
  }
}

// A path's bytes, decoded, stand in the redirect to its clean form: bytes
// that would end a header (CR, LF, NUL), make the Location name another host
// ("/\evil.example" is "//evil.example" to a browser), or break the URL
// (blanks, quotes, angle brackets, non-ASCII). Whoever asks, a program or a
// page, no answer gains a header, and a Location names a path on this origin,
// escaped, that decodes to the clean path.
TEST_F(BrowserMarksTest, RedirectsNameAPathOnThisOriginAndAddNoHeader) {
  const std::vector<std::string> targets = {
      "//%0D%0ASet-Cookie:%20planted=1;%20Path=/",
      "//%0DSet-Cookie:%20planted=1",
      "//%0ASet-Cookie:%20planted=1",
      "//a%00%0D%0ASet-Cookie:%20planted=1",
      "/%5Cevil.example//x",
      "//%5Cevil.example/",
      "/%5C%5Cevil.example//",
      "/\\evil.example//x",
      "//%2F%2Fevil.example/",
      "/a/..%2F..%2F%5Cevil.example//",
      "/a/%2E%2E/%2E%2E%2F%5C%5Cevil.example/./x",
      "//a%20b",
      "//a%22b",
      "//a\"b",
      "//%3Cscript%3Ealert(1)%3C/script%3E",
      "//<b>x</b>",
      "//%C3%A9t%C3%A9",
      "//\xC3\xA9t\xC3\xA9",
      "//%FF%FE",
      "//x%3Fy%23z",
      "//x?q=%0D%0A&r=\"<\\>\xC3\xA9",
  };
  const std::vector<std::pair<const char*, Headers>> clients = {
      {"a program", {}},
      {"a page's navigation",
       {{"User-Agent", kChrome}, {"Sec-Fetch-Site", "cross-site"}, {"Sec-Fetch-Mode", "navigate"},
        {"Sec-Fetch-Dest", "iframe"}}},
      {"a page's image", {{"User-Agent", kFirefox}, {"Sec-Fetch-Site", "same-site"}, {"Sec-Fetch-Mode", "no-cors"}}},
      {"the user's own", {{"User-Agent", kChrome}, {"Sec-Fetch-Site", "none"}, {"Sec-Fetch-Mode", "navigate"}}},
  };
  // Every header an answer of the REST API may carry.
  const std::set<std::string> known = {"Content-Type", "Content-Length", "Location", "Cache-Control", "Vary",
                                       "Access-Control-Allow-Origin", "Access-Control-Allow-Methods",
                                       "Access-Control-Allow-Headers", "Access-Control-Max-Age",
                                       "X-Content-Type-Options", "Content-Security-Policy", "Connection"};
  const std::vector<ListenerCase> listeners = Listeners();
  for (std::size_t l = 0; l < listeners.size(); ++l) {
    const ListenerCase& listener = listeners[l];
    SCOPED_TRACE(std::string("listener: ") + listener.name);
    for (const auto& [client, headers] : clients) {
      SCOPED_TRACE(std::string("client: ") + client);
      for (const std::string& target : targets) {
        SCOPED_TRACE("target: " + types::Sprintf("%q", target));
        const LogWindow log;
        RawPeer peer;
        ASSERT_TRUE(peer.Connect(RestPort(l), listener.address.c_str()));
        std::string request = "GET " + target + " HTTP/1.1\r\nHost: " + listener.address + ":" +
                              std::to_string(RestPort(l)) + "\r\nConnection: close\r\n";
        for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
        peer.Send(request + "\r\n");
        const std::string answer = peer.ReadToEnd();
        const std::size_t end = answer.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos) << answer;
        const std::string head = answer.substr(0, end + 2);
        const std::string body = answer.substr(end + 4);
        const bool served = headers.empty() || listener.loopback;
        EXPECT_TRUE(head.starts_with(served ? "HTTP/1.1 301 " : "HTTP/1.1 403 ")) << head;
        std::string location;
        std::size_t lineStart = head.find("\r\n") + 2;
        while (lineStart < head.size()) {
          const std::size_t lineEnd = head.find("\r\n", lineStart);
          const std::string line = head.substr(lineStart, lineEnd - lineStart);
          lineStart = lineEnd + 2;
          EXPECT_EQ(line.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << types::Sprintf("%q", line);
          const std::size_t colon = line.find(": ");
          const std::string name = line.substr(0, colon);
          EXPECT_TRUE(known.contains(name)) << types::Sprintf("%q", line);
          if (name == "Location") location = line.substr(colon + 2);
        }
        if (!served) {
          EXPECT_EQ(body, R"({"error":"origin_not_allowed"})");
          EXPECT_EQ(Refusals(log, "[REST] request from ", listener.remote).size(), 1u);
          continue;
        }
        EXPECT_TRUE(log.Starting("[REST] ").empty()) << log.Starting("[REST] ").front();
        EXPECT_NE(head.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << head;
        EXPECT_EQ(body.find('<'), std::string::npos) << body;
        ASSERT_GE(location.size(), 2u) << location;
        EXPECT_EQ(location[0], '/');
        EXPECT_NE(location[1], '/') << location;
        for (const unsigned char c : location) {
          EXPECT_TRUE(c > 0x20 && c < 0x7F && c != '\\' && c != '"' && c != '<' && c != '>' && c != '#')
              << types::Sprintf("%q", location);
        }
        const std::string targetPath = target.substr(0, target.find('?'));
        const std::string locationPath = location.substr(0, location.find('?'));
        EXPECT_EQ(platform::DecodePath(locationPath), platform::CleanPath(*platform::DecodePath(targetPath)));
      }
    }
  }
}

// The tests above again with a listener on a LAN address: the test program
// runs them in a network namespace of its own, where an interface has
// kLanAddress.
TEST_F(BrowserMarksTest, TheTestsAboveWithALanAddress) {
  if (std::getenv(kLanAddressVariable) != nullptr) GTEST_SKIP() << "already inside the namespace";
  if (::geteuid() != 0 || RunCommand("unshare -n true 2>&1").exitCode != 0 ||
      RunCommand("command -v ip 2>&1").exitCode != 0) {
    GTEST_SKIP() << "a LAN address needs a network namespace of the test's own: run as root, with "
                    "unshare (util-linux) and ip (iproute2)";
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string setUp = std::string("ip link set lo up && ip link add lan0 type veth peer name lan1 && ") +
                            "ip link set lan1 up && ip link set lan0 up && ip addr add " + kLanAddress +
                            "/24 dev lan0 && exec \"$0\" " +
                            "'--gtest_filter=BrowserMarksTest.*:-BrowserMarksTest.TheTestsAboveWithALanAddress'";
  const auto run = RunCommand(std::string(kLanAddressVariable) + "=" + kLanAddress + " unshare -n sh -c " +
                              ShellQuote(setUp) + " " + ShellQuote(self) + " 2>&1");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ]"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace restapi
