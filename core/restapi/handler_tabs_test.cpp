// The tab routes, the two instance lists and the generic invoke, over real
// sockets with simulated extension instances.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/log.hpp"
#include "restapi/testing/command.hpp"
#include "restapi/testing/service_fixture.hpp"
#include "restapi/testing/sim_frames.hpp"
#include "tarnlink/logbuffer.hpp"
#include "types/json.hpp"

namespace restapi {
namespace {

using testing::IsRouteID;
using testing::RunCommand;
using testing::ShellQuote;
using testing::RawMember;
using testing::ReceivedRequest;
using testing::ServiceFixture;
using testing::TextMember;
using testing::WithoutTimestamp;
using websocket::testing::ExtensionSim;
using websocket::testing::SimOptions;

using Headers = std::map<std::string, std::string>;

// These are the whole bodies jsonErr returns for the path error and the method error, each a
// single "error" member.
const std::string kInvokePathError = R"({"error":"path must be /api/v1/plugins/{clientName}/invoke"})";
const std::string kMethodNotAllowed = R"({"error":"method_not_allowed"})";

// The answer the simulator's default responder gives to a request of `type`.
std::string EchoPayload(const std::string& type) { return R"({"ok":true,"requestType":")" + type + R"("})"; }

// A whole frame as the core sends it, timestamp 0.
std::string Envelope(const std::string& id, const std::string& type, const std::string& source,
                     const std::string& target, const std::string& payload) {
  // Builds the frame as a string, so key order and timestamp 0 must match the frame after
  // WithoutTimestamp. The payload is inserted raw and must already be JSON text.
  return R"({"id":")" + id + R"(","type":")" + type + R"(","source":")" + source + R"(","target":")" + target +
         R"(","timestamp":0,"payload":)" + payload + "}";
}

// The `error` text of a plain error body that holds nothing else, or nullopt.
std::optional<std::string> PlainErrorText(const std::string& body) {
  // A truthy Validate result means the body did not parse. Only an object with exactly one member
  // named "error" passes; {"error":"x","n":1} gives nullopt.
  if (types::json::Validate(body) || types::json::KindOf(body) != types::json::Kind::Object) return std::nullopt;
  const auto members = types::json::Members(body);
  if (members.size() != 1 || members[0].key != "error") return std::nullopt;
  return TextMember(body, "error");
}

// The core log from the moment of construction on.
class LogSince {
 public:
  // Writes a mark into the core log. A static atomic counter makes every mark distinct, even when
  // objects are built on different threads.
  LogSince() {
    static std::atomic<int> counter{0};
    mark_ = "[Test] tab routes mark " + std::to_string(++counter);
    platform::LogMessage(mark_);
  }

  // Looks only at lines after the mark in a copy of the buffered log. If no line ends with the
  // mark, nothing is searched and it returns false.
  bool Contains(const std::string& text) const {
    bool after = false;
    for (const std::string& line : tarnlink::CopyLogLines()) {
      if (after && line.find(text) != std::string::npos) return true;
      // The flag is set after the line is checked, so the mark line itself never counts as a
      // match.
      if (line.ends_with(mark_)) after = true;
    }
    return false;
  }

 private:
  std::string mark_;
};

class TabRoutesTest : public ServiceFixture {};

// ---- tab routes ------------------------------------------------------------------

TEST_F(TabRoutesTest, BodyIsSentAsTheRoutesRecord) {
  // This is the only instance, so the route reaches it with no query, header or body selector.
  auto sim = ConnectInstance({.instanceID = "w1"});
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    std::string type;
    std::string idPrefix;
    std::string payload;  // as the instance receives it
  };
  const Case cases[] = {
      {"POST", "/wrenfold/open-tab", R"({"path":"/home"})", "request.open_tab", "http_open_tab",
       R"({"path":"/home"})"},
      // Any method; keys in any letter case; keys outside the record dropped.
      {"PUT", "/wrenfold/open-tab", R"({"PATH":"/i/lists","tabId":4,"x":[1]})", "request.open_tab",
       "http_open_tab", R"({"path":"/i/lists"})"},
      // Nothing validated; an empty instanceId is left out.
      {"GET", "/wrenfold/open-tab", R"({"path":"","instanceId":""})", "request.open_tab", "http_open_tab",
       R"({"path":""})"},
      {"GET", "/wrenfold/close-tab", "{}", "request.close_tab", "http_close_tab", R"({"tabId":0})"},
      {"DELETE", "/wrenfold/close-tab", R"({"tabId":-9223372036854775808,"instanceId":"w1"})",
       "request.close_tab", "http_close_tab", R"({"tabId":-9223372036854775808,"instanceId":"w1"})"},
      {"POST", "/wrenfold/navigate-tab", R"({"path":"/explore"})", "request.navigate_tab", "http_nav_tab",
       R"({"tabId":null,"path":"/explore"})"},
      {"PATCH", "/wrenfold/navigate-tab", R"({"tabId":0,"path":"/a<b>&c","instanceId":"w1"})",
       "request.navigate_tab", "http_nav_tab", R"({"tabId":0,"path":"/a\u003cb\u003e\u0026c","instanceId":"w1"})"},
  };
  auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    const auto answer = client.Request(c.method, c.path, c.body);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.Header("Content-Type"), "application/json");
    EXPECT_EQ(answer.body, EchoPayload(c.type));

    // The simulator replies before the HTTP answer comes back, so the last frame it received is
    // this case's request.
    const std::string frame = sim->Received().back();
    const std::string id = TextMember(frame, "id");
    EXPECT_TRUE(IsRouteID(id, c.idPrefix)) << id;
    // The route fixes source "TarnlinkCore" and target "wrenfold", whatever method was used.
    EXPECT_EQ(WithoutTimestamp(frame), Envelope(id, c.type, "TarnlinkCore", "wrenfold", c.payload));
  }
}

// Frames received before the requests are counted, so that only later frames are checked.
TEST_F(TabRoutesTest, BodyThatIsNotTheRecordIs400AndNothingIsSent) {
  auto sim = ConnectInstance();
  const std::size_t before = sim->Received().size();
  struct Case {
    std::string method;
    std::string path;
    std::string body;
  };
  // The cases cover an empty body, wrong member types, a fraction, an integer too large for the
  // field, two values, an array and a truncated object. readJSON must refuse every one.
  const Case cases[] = {
      {"GET", "/wrenfold/open-tab", ""},
      {"POST", "/wrenfold/open-tab", R"({"path":7})"},
      {"POST", "/wrenfold/close-tab", R"({"tabId":"3"})"},
      {"POST", "/wrenfold/close-tab", R"({"tabId":1.5})"},
      {"POST", "/wrenfold/navigate-tab", R"({"tabId":99999999999999999999,"path":"/a"})"},
      {"POST", "/wrenfold/navigate-tab", R"({"path":"/a"} {"path":"/b"})"},
      {"POST", "/wrenfold/navigate-tab", "[]"},
      {"POST", "/wrenfold/close-tab", "{"},
  };
  auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    const auto answer = client.Request(c.method, c.path, c.body);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, 400u);
    EXPECT_EQ(answer.Header("Content-Type"), "application/json");
    const std::optional<std::string> error = PlainErrorText(answer.body);
    ASSERT_TRUE(error) << answer.body;
    EXPECT_FALSE(error->empty());
  }
  // The instance must receive no frame, because every refusal comes before bridge is called.
  ExpectNothingSentSince(*sim, before);
}

TEST_F(TabRoutesTest, TargetIsQueryThenHeaderThenBody) {
  // Three instances of one client make the target ambiguous unless something selects one.
  const std::map<std::string, std::shared_ptr<ExtensionSim>> sims = {
      {"a", ConnectInstance({.instanceID = "a"})},
      {"b", ConnectInstance({.instanceID = "b"})},
      {"c", ConnectInstance({.instanceID = "c"})},
  };
  struct Case {
    std::string query;
    std::string header;
    std::string bodyInstance;
    std::string receiver;  // empty: no instance is chosen
    std::string error;     // the 503 text (a prefix of it) when none is
  };
  // The query beats the header, and the header beats the body. A query naming an unknown instance
  // fails at once instead of falling back, and with no selector the three instances are ambiguous.
  const Case cases[] = {
      {"a", "b", "c", "a", ""},
      {"", "b", "c", "b", ""},
      {"", "", "c", "c", ""},
      {"zzz", "b", "c", "", "wrenfold instance zzz not found"},
      {"", "", "", "", "ambiguous_target: multiple wrenfold instances ["},
  };
  auto client = Client();
  int caseNumber = 0;
  for (const Case& c : cases) {
    // A distinct path per case lets ReceivedRequest find this case's frame and not one from an
    // earlier case.
    const std::string marker = "/case-" + std::to_string(++caseNumber);
    SCOPED_TRACE(marker);
    std::map<std::string, std::size_t> before;
    // Counts taken before the request let each instance that was not chosen be shown to have
    // received nothing new.
    for (const auto& [name, sim] : sims) before[name] = sim->Received().size();
    std::string body = R"({"path":")" + marker + R"(")";
    if (!c.bodyInstance.empty()) body += R"(,"instanceId":")" + c.bodyInstance + R"(")";
    body += "}";
    const std::string target = c.query.empty() ? "/wrenfold/open-tab" : "/wrenfold/open-tab?instanceId=" + c.query;
    Headers headers;
    if (!c.header.empty()) headers["X-Instance-ID"] = c.header;

    const auto answer = client.Request("POST", target, body, headers);
    ASSERT_TRUE(answer.ok) << answer.error;
    if (c.receiver.empty()) {
      EXPECT_EQ(answer.status, 503u);
      const std::optional<std::string> error = PlainErrorText(answer.body);
      ASSERT_TRUE(error) << answer.body;
      EXPECT_TRUE(error->starts_with(c.error)) << *error;
    } else {
      EXPECT_EQ(answer.status, 200u);
      const auto frame = ReceivedRequest(*sims.at(c.receiver), "request.open_tab", marker);
      ASSERT_TRUE(frame);
      // The body's instanceId stays in the payload whoever receives it.
      EXPECT_EQ(RawMember(*frame, "payload"), body);
    }
    // For a failing case the receiver is empty, so every instance is checked.
    for (const auto& [name, sim] : sims) {
      SCOPED_TRACE("instance " + name);
      if (name != c.receiver) ExpectNothingSentSince(*sim, before[name]);
    }
  }
}

// ---- instance lists --------------------------------------------------------------

TEST_F(TabRoutesTest, ListsWithNothingConnected) {
  struct Case {
    std::string method;
    std::string path;
    unsigned status;
    std::string body;
  };
  // The plugin list refuses methods other than GET. The instances list answers any method.
  const Case cases[] = {
      {"GET", "/api/v1/plugins", 200, "[]\n"},
      {"POST", "/api/v1/plugins", 405, kMethodNotAllowed},
      {"PUT", "/api/v1/plugins", 405, kMethodNotAllowed},
      {"GET", "/api/v1/x/instances", 200, "[]\n"},
      {"POST", "/api/v1/x/instances", 200, "[]\n"},
      {"DELETE", "/api/v1/x/instances", 200, "[]\n"},
  };
  auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    const auto answer = client.Request(c.method, c.path);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.Header("Content-Type"), "application/json");
    EXPECT_EQ(answer.body, c.body);
  }
}

TEST_F(TabRoutesTest, ListsShowTheConnectedInstances) {
  // Angle brackets and an ampersand in the name check how the list encoder escapes them.
  ConnectInstance({.instanceID = "w1", .instanceName = "Desk <1> & co", .capabilities = {"tabs"}});
  ConnectInstance({.clientName = "cobaltfin", .instanceID = "c1"});
  // Client names are compared exactly, so this entry appears in the full list only.
  ConnectInstance({.clientName = "Wrenfold", .instanceID = "w-upper"});  // not exactly "wrenfold"
  // Default options give an instance id beginning "tmp-", and its suffix varies.
  ConnectInstance();                                                     // a temporary instance id

  // (client name, instance id) of every entry of a list answer.
  const auto entries = [](const std::string& body) {
    std::multiset<std::pair<std::string, std::string>> found;
    // Drops the "\n" that writeInstanceList appends before parsing. An unparsable body gives an
    // empty set, which fails the comparison.
    const std::string_view array = std::string_view(body).substr(0, body.size() - 1);
    if (types::json::Validate(array) || types::json::KindOf(array) != types::json::Kind::Array) return found;
    for (std::string_view entry : types::json::Elements(array)) {
      std::string instanceID = TextMember(entry, "instanceId");
      // The varying suffix of a temporary id is cut, so the entry can be compared.
      if (instanceID.starts_with("tmp-")) instanceID = "tmp-";
      found.emplace(TextMember(entry, "clientName"), instanceID);
    }
    return found;
  };

  auto client = Client();
  const auto all = client.Request("GET", "/api/v1/plugins");
  ASSERT_TRUE(all.ok) << all.error;
  EXPECT_EQ(all.status, 200u);
  ASSERT_TRUE(all.body.ends_with("]\n")) << all.body;
  EXPECT_NE(all.body.find(R"("instanceName":"Desk \u003c1\u003e \u0026 co")"), std::string::npos) << all.body;
  // A multiset is used, so the order of the entries does not matter but duplicates still count.
  EXPECT_EQ(entries(all.body), (std::multiset<std::pair<std::string, std::string>>{
                                   {"wrenfold", "w1"}, {"cobaltfin", "c1"}, {"Wrenfold", "w-upper"}, {"wrenfold", "tmp-"}}));

  const auto wrenfold = client.Request("GET", "/api/v1/x/instances");
  ASSERT_TRUE(wrenfold.ok) << wrenfold.error;
  EXPECT_EQ(wrenfold.status, 200u);
  ASSERT_TRUE(wrenfold.body.ends_with("]\n")) << wrenfold.body;
  // Only entries whose client name is exactly "wrenfold" remain.
  EXPECT_EQ(entries(wrenfold.body),
            (std::multiset<std::pair<std::string, std::string>>{{"wrenfold", "w1"}, {"wrenfold", "tmp-"}}));
}

// ---- generic invoke --------------------------------------------------------------

TEST_F(TabRoutesTest, InvokeSendsTheCallersMessageUnderSourceMirexa) {
  auto wrenfold = ConnectInstance({.instanceID = "w1"});
  auto cobaltfin = ConnectInstance({.clientName = "cobaltfin", .instanceID = "c1"});
  struct Case {
    std::string path;
    std::string body;
    std::shared_ptr<ExtensionSim> receiver;
    std::string target;
    std::string type;
    std::string payload;  // as the instance receives it
  };
  // Body keys match in any letter case ("MESSAGETYPE"). A missing or null payload is sent as null,
  // and timeoutMs 0 is accepted.
  const Case cases[] = {
      // Numbers keep their digits, however large; white space goes; existing escapes stay.
      {"/api/v1/plugins/wrenfold/invoke",
       R"({"messageType":"request.custom_probe","payload":{"id": 1234567890123456789, "big": 1e400,)"
       R"( "list": [1.50, -0, 2E+3], "s": "\u00e9<"},"timeoutMs":4000})",
       wrenfold, "wrenfold", "request.custom_probe",
       R"({"id":1234567890123456789,"big":1e400,"list":[1.50,-0,2E+3],"s":"\u00e9\u003c"})"},
      {"/api/v1/plugins/wrenfold/invoke", R"({"messageType":"request.bare"})", wrenfold, "wrenfold",
       "request.bare", "null"},
      {"/api/v1/plugins/wrenfold/invoke", R"({"messageType":"request.null_payload","payload":null})", wrenfold,
       "wrenfold", "request.null_payload", "null"},
      {"/api/v1/plugins/cobaltfin/invoke", R"({"MESSAGETYPE":"request.ai_probe","payload":[1,"x"],"timeoutMs":0})",
       cobaltfin, "cobaltfin", "request.ai_probe", R"([1,"x"])"},
      // Segments after "invoke" are ignored.
      {"/api/v1/plugins/wrenfold/invoke/more/segments", R"({"messageType":"request.extra","payload":7})",
       wrenfold, "wrenfold", "request.extra", "7"},
  };
  auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + c.body);
    const auto answer = client.Request("POST", c.path, c.body);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, EchoPayload(c.type));

    const auto frame = ReceivedRequest(*c.receiver, c.type);
    ASSERT_TRUE(frame);
    const std::string id = TextMember(*frame, "id");
    EXPECT_TRUE(IsRouteID(id, "invoke")) << id;
    // The source is "mirexa", and the target is the client name taken from the path, not a fixed
    // client.
    EXPECT_EQ(WithoutTimestamp(*frame), Envelope(id, c.type, "mirexa", c.target, c.payload));
  }
}

TEST_F(TabRoutesTest, InvokeAnswerIsTheReplysPayloadByteForByte) {
  auto sim = ConnectInstance();
  // The reply repeats the request id so the core can match it to the waiting call. Its payload has
  // spaces, huge numbers and raw <&>, and must come back unchanged.
  const std::string payload = R"({ "n" : 12345678901234567890123, "f": 1e400 ,"t":"<&>" })";
  sim->SetResponder([&payload](const std::string& request) -> std::optional<std::string> {
    return R"({"id":")" + TextMember(request, "id") + R"(","type":"response.custom","payload":)" + payload + "}";
  });
  auto client = Client();
  const auto answer =
      client.Request("POST", "/api/v1/plugins/wrenfold/invoke", R"({"messageType":"request.custom"})");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.status, 200u);
  EXPECT_EQ(answer.Header("Content-Type"), "application/json");
  EXPECT_EQ(answer.body, payload);
}

TEST_F(TabRoutesTest, InvokeRefusalsInTheirOrder) {
  auto sim = ConnectInstance();
  const std::size_t before = sim->Received().size();
  // The mark is written after the instance connected, so only log lines from these requests count.
  const LogSince log;
  const std::string valid = R"({"messageType":"request.x"})";
  // An empty expected answer means any non-empty error text from the body reader is accepted.
  const std::string readerError;  // any text from the body reader
  struct Case {
    std::string method;
    std::string path;
    std::string body;
    unsigned status;
    std::string answer;  // the whole body; empty: a reader error
  };
  const Case cases[] = {
      // The method is checked before the path.
      {"GET", "/api/v1/plugins/wrenfold/invoke", valid, 405, kMethodNotAllowed},
      {"PUT", "/api/v1/plugins/wrenfold", valid, 405, kMethodNotAllowed},
      // The path before the body.
      {"POST", "/api/v1/plugins/wrenfold", valid, 404, kInvokePathError},
      {"POST", "/api/v1/plugins/wrenfold/call", "not json", 404, kInvokePathError},
      {"POST", "/api/v1/plugins/", valid, 404, kInvokePathError},
      {"POST", "/api/v1/plugins/invoke", valid, 404, kInvokePathError},
      // The body reader before the message type.
      {"POST", "/api/v1/plugins/wrenfold/invoke", "", 400, readerError},
      {"POST", "/api/v1/plugins/wrenfold/invoke", R"({"timeoutMs":"5"})", 400, readerError},
      {"POST", "/api/v1/plugins/wrenfold/invoke", R"({"messageType":"request.x","timeoutMs":2.5})", 400,
       readerError},
      {"POST", "/api/v1/plugins/wrenfold/invoke", R"({"messageType":"request.x","payload":})", 400, readerError},
      {"POST", "/api/v1/plugins/wrenfold/invoke", R"({"payload":{}})", 400,
       R"({"error":"messageType is required"})"},
      {"POST", "/api/v1/plugins/wrenfold/invoke", R"({"messageType":""})", 400,
       R"({"error":"messageType is required"})"},
      // The client name is not compared with the known clients.
      {"POST", "/api/v1/plugins/nobody/invoke", valid, 503,
       R"({"error":"nobody extension is not connected or installed"})"},
  };
  auto client = Client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    const auto answer = client.Request(c.method, c.path, c.body);
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, c.status);
    EXPECT_EQ(answer.Header("Content-Type"), "application/json");
    if (c.answer.empty()) {
      const std::optional<std::string> error = PlainErrorText(answer.body);
      ASSERT_TRUE(error) << answer.body;
      EXPECT_FALSE(error->empty());
      // The reader's error must differ from the later messageType check, which shows the reader
      // refused the body first.
      EXPECT_NE(*error, "messageType is required");
    } else {
      EXPECT_EQ(answer.body, c.answer);
    }
  }
  ExpectNothingSentSince(*sim, before);
  // Even the 503 for an unknown client must not write the resolve-failure line that the tab routes
  // log.
  EXPECT_FALSE(log.Contains("[REST] bridge resolve failed"));
}

TEST_F(TabRoutesTest, InvokeAimsOnlyAtTheBodysInstance) {
  // Two instances of one client mean that a body without instanceId cannot pick a target.
  auto a = ConnectInstance({.instanceID = "a"});
  auto b = ConnectInstance({.instanceID = "b"});
  const std::size_t beforeA = a->Received().size();
  const std::size_t beforeB = b->Received().size();
  const LogSince log;
  const Headers headerA = {{"X-Instance-ID", "a"}};
  auto client = Client();

  // The query parameter and the header are not read: the hub cannot choose.
  const auto ambiguous =
      client.Request("POST", "/api/v1/plugins/wrenfold/invoke?instanceId=a", R"({"messageType":"request.q"})", headerA);
  ASSERT_TRUE(ambiguous.ok) << ambiguous.error;
  EXPECT_EQ(ambiguous.status, 503u);
  const std::optional<std::string> ambiguity = PlainErrorText(ambiguous.body);
  ASSERT_TRUE(ambiguity) << ambiguous.body;
  EXPECT_TRUE(ambiguity->starts_with("ambiguous_target: multiple wrenfold instances [")) << *ambiguity;

  // The query and header name a, but the body names b, and only the body is read.
  const auto toB = client.Request("POST", "/api/v1/plugins/wrenfold/invoke?instanceId=a",
                                  R"({"messageType":"request.for_b","instanceId":"b"})", headerA);
  ASSERT_TRUE(toB.ok) << toB.error;
  EXPECT_EQ(toB.status, 200u);
  EXPECT_TRUE(ReceivedRequest(*b, "request.for_b"));

  const auto unknown =
      client.Request("POST", "/api/v1/plugins/wrenfold/invoke", R"({"messageType":"request.q","instanceId":"zzz"})");
  EXPECT_EQ(unknown.status, 503u);
  EXPECT_EQ(unknown.body, R"({"error":"wrenfold instance zzz not found"})");

  // a was sent nothing at all; b only the request meant for it.
  ExpectNothingSentSince(*a, beforeA);
  // b received exactly one frame, the one checked on the next line, and a received none.
  ExpectNothingSentSince(*b, beforeB + 1);
  EXPECT_EQ(TextMember(b->Received()[beforeB], "type"), "request.for_b");
  EXPECT_FALSE(log.Contains("[REST] bridge resolve failed"));
}

TEST_F(TabRoutesTest, InvokeWaitsForTheBodysTimeout) {
  // This instance never replies, so every request ends in a timeout.
  auto sim = ConnectInstance({.answerRequests = false});
  struct Case {
    std::string timeoutMember;  // empty: no timeoutMs
    std::string answer;
  };
  // The expected texts show the limit in whole seconds, rounded down: 500 ms gives "0s" and 1500
  // ms gives "1s". A zero, negative or missing limit waits the 5 s default.
  const std::vector<Case> cases = {
      {R"(,"timeoutMs":500)", R"({"error":"timeout after 0s"})"},
      {R"(,"timeoutMs":1500)", R"({"error":"timeout after 1s"})"},
      {R"(,"timeoutMs":0)", R"({"error":"timeout after 5s"})"},
      {R"(,"timeoutMs":-20)", R"({"error":"timeout after 5s"})"},
      {"", R"({"error":"timeout after 5s"})"},
  };
  // The waits overlap: one caller per case.
  std::vector<testing_support::HttpAnswer> answers(cases.size());
  // One thread per case runs the waits side by side, so the test takes about the longest wait
  // instead of their sum.
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each thread has its own client and writes only answers[i], and all threads are joined before
    // the answers are read.
    callers.emplace_back([this, &cases, &answers, i] {
      auto client = Client();
      answers[i] = client.Request("POST", "/api/v1/plugins/wrenfold/invoke",
                                  R"({"messageType":"request.slow_)" + std::to_string(i) + R"(")" +
                                      cases[i].timeoutMember + "}");
    });
  }
  for (auto& caller : callers) caller.join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].timeoutMember);
    ASSERT_TRUE(answers[i].ok) << answers[i].error;
    EXPECT_EQ(answers[i].status, 504u);
    EXPECT_EQ(answers[i].body, cases[i].answer);
    // Each request reached the instance; the 504 came from waiting, not from failing to send.
    EXPECT_TRUE(ReceivedRequest(*sim, "request.slow_" + std::to_string(i)));
  }
}

// A limit beyond what the request's timer can hold waits as long as the timer
// can: the request is still waiting once a later request to the same instance
// has been answered, and takes the reply when it comes.
TEST_F(TabRoutesTest, InvokeWithAHugeTimeoutWaitsForTheReply) {
  auto sim = ConnectInstance({.instanceID = "w1"});
  // The held request gets no reply, and every other type is echoed, so the fence is answered.
  sim->SetResponder([](const std::string& request) -> std::optional<std::string> {
    if (TextMember(request, "type") == "request.held") return std::nullopt;
    return websocket::testing::EchoReply(request);
  });
  // Each limit is larger than any wait this test performs.
  for (const std::string timeout : {"9300000000000", "9223372036854", "9223372036854775807"}) {
    SCOPED_TRACE(timeout);
    const std::string marker = "held-" + timeout;
    // The references to timeout and marker stay valid, because get() is called before this
    // iteration ends.
    auto waiting = std::async(std::launch::async, [this, &timeout, &marker] {
      return Client().Request("POST", "/api/v1/plugins/wrenfold/invoke",
                              R"({"messageType":"request.held","payload":")" + marker + R"(","timeoutMs":)" +
                                  timeout + "}");
    });
    // Waiting until the held request arrives ensures the fence is sent after it.
    const std::optional<std::string> held = ReceivedRequest(*sim, "request.held", marker);
    ASSERT_TRUE(held);

    const auto fence = Client().Request("POST", "/api/v1/plugins/wrenfold/invoke", R"({"messageType":"request.fence"})");
    EXPECT_EQ(fence.status, 200u);
    // The fence was answered, but the held request is still waiting, so its limit did not turn
    // into an immediate timeout.
    EXPECT_EQ(waiting.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    // A reply with the held request's id releases it, and its payload becomes the HTTP body.
    sim->Send(R"({"id":")" + TextMember(*held, "id") + R"(","type":"response.held","payload":{"late":true}})");
    const auto answer = waiting.get();
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, 200u);
    EXPECT_EQ(answer.body, R"({"late":true})");
  }
}

// ---- with curl -------------------------------------------------------------------

TEST_F(TabRoutesTest, CurlInvokeAndOpenTab) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/curl"));
  auto a = ConnectInstance({.instanceID = "a"});
  auto b = ConnectInstance({.instanceID = "b"});
  const std::filesystem::path bodyFile =
      std::filesystem::temp_directory_path() / ("tarnlink-invoke-" + std::to_string(::getpid()) + ".json");
  // The big integer and 1e400 show that the payload passes through curl and the core without being
  // changed.
  std::ofstream(bodyFile, std::ios::binary)
      << R"({"messageType":"request.curl_probe","instanceId":"b","payload":{"id":1234567890123456789,"v":1e400}})";

  // -w adds a line break and the status code after the body, so the output is compared with the
  // body plus "\n200".
  const auto invoke = RunCommand("/usr/bin/curl -sS -X POST -H 'Content-Type: application/json' --data-binary " +
                                 ShellQuote("@" + bodyFile.string()) + " -w '\\n%{http_code}' " +
                                 ShellQuote(RestURL("/api/v1/plugins/wrenfold/invoke")));
  std::filesystem::remove(bodyFile);
  EXPECT_EQ(invoke.exitCode, 0);
  EXPECT_EQ(invoke.output, EchoPayload("request.curl_probe") + "\n200");
  const auto frame = ReceivedRequest(*b, "request.curl_probe");
  ASSERT_TRUE(frame);
  EXPECT_EQ(RawMember(*frame, "payload"), R"({"id":1234567890123456789,"v":1e400})");

  // The header wins over the body's instanceId.
  const auto openTab = RunCommand("/usr/bin/curl -sS -X POST -H 'X-Instance-ID: a' --data " +
                                  ShellQuote(R"({"path":"/curl","instanceId":"b"})") + " -w '\\n%{http_code}' " +
                                  ShellQuote(RestURL("/wrenfold/open-tab")));
  EXPECT_EQ(openTab.exitCode, 0);
  EXPECT_EQ(openTab.output, EchoPayload("request.open_tab") + "\n200");
  const auto tabFrame = ReceivedRequest(*a, "request.open_tab", "/curl");
  ASSERT_TRUE(tabFrame);
  // The header picked a, yet the body's instanceId "b" is still in the payload a received.
  EXPECT_EQ(RawMember(*tabFrame, "payload"), R"({"path":"/curl","instanceId":"b"})");
}

}  // namespace
}  // namespace restapi
