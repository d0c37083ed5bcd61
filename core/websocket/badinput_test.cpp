// Bad input at the hub, as tables: malformed, odd and oversized frames, text
// that is not UTF-8, binary frames, hellos with hostile names and upgrade
// requests from refused origins. Whatever arrives, the hub keeps serving the
// session (or closes only that connection, where the protocol says so) and
// logs one entry per event.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "tarnlink/logbuffer.hpp"
#include "task/hub_adapter.hpp"
#include "task/manager.hpp"
#include "types/format.hpp"
#include "types/json.hpp"
#include "websocket/server.hpp"
#include "websocket/testing/extension_sim.hpp"
#include "testing/log_watch.hpp"

namespace websocket {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;
using websocket::testing::ExtensionSim;
using websocket::testing::SimOptions;
using testing_support::Eventually;
using testing_support::LogWindow;

// A plain WebSocket peer that can send binary frames; blocking, on its own
// io_context.
class RawPeer {
 public:
  explicit RawPeer(const net::ip::tcp::endpoint& hub) : ws_(io_) {
    beast::get_lowest_layer(ws_).connect(hub);
    ws_.handshake("127.0.0.1", "/");
    ws_.read_message_max(0);
  }
  // binary(true) marks this write and later writes as binary frames, which the hub must parse like
  // text.
  void SendBinary(const std::string& frame) {
    ws_.binary(true);
    ws_.write(net::buffer(frame));
  }
  // Blocks until one whole message arrives, so successive calls return the hub's replies in order.
  std::string Read() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }

 private:
  // io_ is declared before ws_, so it is built before ws_'s constructor takes it.
  net::io_context io_;
  beast::websocket::stream<net::ip::tcp::socket> ws_;
};

class HubBadInputTest : public ::testing::Test {
 protected:
  // Listens on an ephemeral port (0) on loopback with a fresh task manager's hooks. Start returns
  // an error value, so ASSERT_FALSE requires none. The first listen endpoint carries the port
  // actually bound.
  void SetUp() override {
    hub_ = Server::Create(platform::IoContext().get_executor());
    hub_->SetHooks(task::HubHooksFor(task::NewManager()));
    ASSERT_FALSE(hub_->Start({{"127.0.0.1", 0, true}}));
    endpoint_ = hub_->ListenEndpoints().front();
  }
  void TearDown() override {
    for (auto& sim : sims_) sim->Close();
    hub_->Stop();
  }

  // Every sim is recorded in sims_ so that TearDown closes it. A failed connect is only an EXPECT,
  // and the sim is still returned.
  std::shared_ptr<ExtensionSim> Connect(SimOptions options = {}) {
    auto sim = ExtensionSim::Create(platform::IoContext().get_executor(), std::move(options));
    sims_.push_back(sim);
    EXPECT_FALSE(sim->Connect(endpoint_));
    return sim;
  }

  std::shared_ptr<Server> hub_;
  net::ip::tcp::endpoint endpoint_;
  std::vector<std::shared_ptr<ExtensionSim>> sims_;
};

// Builds depth nested empty arrays; for example, Nested(2) is "[[]]".
std::string Nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST_F(HubBadInputTest, OddFramesAreDroppedOrHandledAndTheSessionServesOn) {
  auto sim = Connect({.instanceID = "victim"});
  ASSERT_TRUE(sim->Hello().ok());
  struct Case {
    const char* name;
    std::string frame;
    std::string logPrefix;  // the one entry the frame causes; empty: none of these
  };
  // A malformed entry means the frame was dropped. Any other non-empty prefix is a refusal entry,
  // and all of those start with "[WS] invalid ".
  const std::string malformed = "[WS] malformed message: ";
  // The 5,000-level nesting, the huge integer and the NUL escape are expected to pass with no
  // entry. The 100,000-level nesting is dropped as malformed, so the accepted depth lies between
  // the two.
  const Case cases[] = {
      {"not JSON", "hello there", malformed},
      {"empty", "", malformed},
      {"cut short", R"({"id":"a","type":"pi)", malformed},
      {"two values", R"({"id":"a","type":"ping"} {"id":"b"})", malformed},
      {"an array", R"(["ping"])", malformed},
      {"a bare string", R"("ping")", malformed},
      {"id is a number", R"({"id":5,"type":"ping"})", malformed},
      {"type is an object", R"({"id":"a","type":{"x":1}})", malformed},
      {"id is a number out of range", R"({"id":1e999999,"type":"ping"})", malformed},
      {"raw control character in a text", std::string(R"({"id":"a)") + '\x01' + R"(","type":"ping"})", malformed},
      {"NUL byte after the value", std::string(R"({"id":"a","type":"response.x"})") + '\0', malformed},
      {"nested 100,000 levels", R"({"id":"d","type":"response.x","payload":)" + Nested(100000) + "}", malformed},
      {"nested 5,000 levels", R"({"id":"d","type":"response.x","payload":)" + Nested(5000) + "}", ""},
      {"huge integer in the payload", R"({"id":"r","type":"response.x","payload":{"n":123456789012345678901234567890}})",
       ""},
      {"NUL escape in the type", R"({"id":"r","type":"ping\u0000"})", ""},
      {"lone surrogate escape in the id", R"({"id":"\ud800","type":"response.x"})", malformed},
      {"progress out of range", R"({"id":"e","type":"event.task_progress","payload":{"taskId":"t","progress":1e400}})",
       "[WS] invalid task progress event: "},
      {"progress as text", R"({"id":"e","type":"event.task_progress","payload":{"taskId":"t","progress":"half"}})",
       "[WS] invalid task progress event: "},
      {"task id as a number", R"({"id":"e","type":"event.task_failed","payload":{"taskId":17}})",
       "[WS] invalid task failed event: "},
      {"hello with capabilities as text", R"({"id":"h","type":"client.hello","payload":{"capabilities":"all"}})",
       "[WS] invalid client.hello: "},
      {"hello with a numeric instance id", R"({"id":"h","type":"client.hello","payload":{"instanceId":7}})",
       "[WS] invalid client.hello: "},
  };
  for (const Case& c : cases) {
    LogWindow log;
    sim->Send(c.frame);
    // Frames are handled in order: the pong proves the frame was handled and
    // that the session still serves.
    ASSERT_TRUE(sim->WaitForID(sim->SendPing())) << c.name;
    // dropped and refused never both hold: each case expects one malformed entry, one "[WS]
    // invalid " entry with its own prefix, or neither. For example, "progress as text" gives
    // refused, and the task progress prefix is then checked.
    const bool dropped = c.logPrefix == malformed;
    const bool refused = !c.logPrefix.empty() && !dropped;
    EXPECT_EQ(log.Starting(malformed).size(), dropped ? 1u : 0u) << c.name;
    EXPECT_EQ(log.Starting("[WS] invalid ").size(), refused ? 1u : 0u) << c.name;
    if (refused) {
      EXPECT_EQ(log.Starting(c.logPrefix).size(), 1u) << c.name;
    }
    // No case may close the session, so after the loop the hub still lists only the "victim"
    // instance.
    EXPECT_TRUE(log.Starting("[WS] closing session").empty()) << c.name;
  }
  ASSERT_EQ(hub_->GetInstances().size(), 1u);
  EXPECT_EQ(hub_->GetInstances()[0].InstanceID, "victim");
}

TEST_F(HubBadInputTest, BinaryFramesAreReadLikeTextAndInvalidUtf8InThemIsDropped) {
  RawPeer peer(endpoint_);
  peer.SendBinary(R"({"id":"bin-hello","type":"client.hello","payload":{"clientName":"wrenfold","instanceId":"bin"}})");
  // The hello_ack is found by the id it echoes from the binary hello.
  EXPECT_NE(peer.Read().find(R"("id":"bin-hello","type":"server.hello_ack")"), std::string::npos);
  LogWindow log;
  // FF and FE are never valid UTF-8 bytes, and C0 AF is an overlong form. Inside a binary frame
  // they make the message dropped with one malformed entry, not closed.
  peer.SendBinary(std::string(R"({"id":"x","type":"response.x","payload":")") + "\xff\xfe\xc0\xaf" + "\"}");
  peer.SendBinary(R"({"id":"bin-ping","type":"ping"})");
  // Frames are handled in order, so this pong shows the bad frame was handled and the connection
  // still serves.
  EXPECT_NE(peer.Read().find(R"("id":"bin-ping","type":"pong")"), std::string::npos);
  EXPECT_EQ(log.Starting("[WS] malformed message: ").size(), 1u);
  EXPECT_EQ(hub_->GetInstances().size(), 1u);
}

TEST_F(HubBadInputTest, TextFrameThatIsNotUtf8ClosesOnlyThatConnection) {
  auto bad = Connect({.instanceID = "bad"});
  auto good = Connect({.instanceID = "good"});
  ASSERT_TRUE(bad->Hello().ok());
  ASSERT_TRUE(good->Hello().ok());
  LogWindow log;
  // C3 starts a two-byte sequence but 28 is no continuation byte. Sent as text, this closes the
  // sending session, unlike the binary case above.
  bad->Send(std::string(R"({"id":"x","type":"ping","payload":")") + "\xc3\x28" + "\"}");
  EXPECT_TRUE(bad->WaitClosed());
  // The instance list is polled because the close and the session's removal are not awaited
  // together.
  ASSERT_TRUE(Eventually([&] { return hub_->GetInstances().size() == 1; }));
  EXPECT_EQ(hub_->GetInstances()[0].InstanceID, "good");
  // The close entry names client=wrenfold even though these options set no client name.
  EXPECT_EQ(log.Starting("[WS] closing session: client=wrenfold instance=bad ").size(), 1u);
  // The other session still answers a ping after its neighbour was closed.
  EXPECT_TRUE(good->WaitForID(good->SendPing()));
}

TEST_F(HubBadInputTest, HostileHelloNamesStayOneLogEntryAndValidJson) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The line-break case embeds a forged log line, which must stay inside the one hello entry.
  const Case cases[] = {
      {"line breaks", "first\nsecond\r\n2026/01/01 00:00:00.000000 [WS] removed: forged"},
      {"quotes and backslashes", R"(say "hi" \ and \" more)"},
      {"path separators", "../../etc/passwd/..\\..\\windows"},
      {"markup", "</script><script>alert(1)</script>"},
      {"control characters", std::string("bell\a nul") + '\0' + "end\x1b[31m"},
  };
  // round makes each instance id unique, since each case connects another sim and the hub keeps
  // all of them.
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogWindow log;
    auto sim = Connect({.clientName = c.text, .instanceID = c.text + std::to_string(++round), .instanceName = c.text,
                        .clientVersion = c.text, .capabilities = {c.text}});
    ASSERT_TRUE(sim->Hello().ok());
    const std::vector<std::string> hello = log.Starting("[WS] hello: ");
    ASSERT_EQ(hello.size(), 1u) << "the hello is one log entry";
    // Every field must appear in the entry exactly as sent, raw line breaks and control bytes
    // included, yet still count as a single entry.
    EXPECT_TRUE(hello[0].starts_with("[WS] hello: client=" + c.text + " instance=" + c.text + std::to_string(round) +
                                     " instanceName=" + c.text + " version=" + c.text + " remote=127.0.0.1:"))
        << hello[0];
    EXPECT_TRUE(hello[0].ends_with(" capabilities=[" + c.text + "]")) << hello[0];

    // The instance list is valid JSON with the texts escaped, and reads back.
    types::Result<std::string> json = EncodeInstances(hub_->GetInstances());
    ASSERT_TRUE(json.ok());
    ASSERT_FALSE(types::json::Validate(*json)) << *json;
    // Raw "</script>" and raw CR, LF or NUL must not appear in the JSON. The explicit length 3
    // keeps the NUL in the searched set.
    EXPECT_EQ(json->find("</script>"), std::string::npos);
    EXPECT_EQ(json->find_first_of(std::string("\n\r\0", 3)), std::string::npos);
    bool found = false;
    // Finds this round's element by decoding each instanceId. Its clientName and instanceName must
    // then decode back to the sent text.
    for (std::string_view element : types::json::Elements(*json)) {
      const auto instance = types::json::FindMember(element, "instanceId");
      if (!instance || types::json::DecodeString(*instance) != c.text + std::to_string(round)) continue;
      found = true;
      EXPECT_EQ(types::json::DecodeString(*types::json::FindMember(element, "clientName")), c.text);
      EXPECT_EQ(types::json::DecodeString(*types::json::FindMember(element, "instanceName")), c.text);
    }
    EXPECT_TRUE(found);
    // The session is kept under the names exactly as sent.
    EXPECT_TRUE(hub_->ResolveConn(c.text, c.text + std::to_string(round)).ok());
  }
}

// Sends a WebSocket upgrade with the given Host lines and extra header lines;
// returns the status.
unsigned UpgradeStatus(const net::ip::tcp::endpoint& hub, const std::string& extraHeaders,
                       const std::string& hostLines) {
  namespace http = beast::http;
  net::io_context io;
  net::ip::tcp::socket socket(io);
  socket.connect(hub);
  // The request is written by hand, so Host and Origin lines can be repeated, empty or left out
  // exactly as given.
  const std::string request =
      "GET / HTTP/1.1\r\n" + hostLines + "Upgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
      extraHeaders + "\r\n";
  net::write(socket, net::buffer(request));
  beast::flat_buffer buffer;
  http::response_parser<http::empty_body> parser;
  // skip(true) makes the parser expect no body, so only the status line and headers are read.
  parser.skip(true);
  beast::error_code ec;
  http::read_header(socket, buffer, parser, ec);
  // Returns 0 when no response header could be read; otherwise it returns the numeric status.
  return ec ? 0 : parser.get().result_int();
}

// Every Host of an upgrade must name this machine (one without a Host is
// refused by the WebSocket layer), and its first Origin must be allowed.
TEST_F(HubBadInputTest, UpgradesFromRefusedOriginsOrHostsGet403AndAQuotedLogEntry) {
  // This Host names this machine and is accepted, so cases that use it test the Origin alone.
  const std::string localHost = "Host: 127.0.0.1\r\n";
  struct Case {
    std::string hostLines;
    std::string headers;
    unsigned status;
    std::string logged;  // what the refusal entry names, quoted; empty: no entry
  };
  // Only the first Origin decides: evil first is refused, while x.com first passes. A trailing
  // ".evil.example" and the http scheme are both refused. No Origin, or a chrome-extension Origin,
  // passes. Any Host line not naming this machine is refused, even next to a local one or with an
  // allowed Origin. An empty Host is quoted as "". No Host at all gets 400 and no entry.
  const Case cases[] = {
      {localHost, "Origin: https://evil.example\r\n", 403, R"(origin "https://evil.example")"},
      {localHost, "Origin: null\r\n", 403, R"(origin "null")"},
      {localHost, "Origin: http://x.com\r\n", 403, R"(origin "http://x.com")"},
      {localHost, "Origin: https://x.com.evil.example\r\n", 403, R"(origin "https://x.com.evil.example")"},
      {localHost, "Origin: https://evil.example/\"</script>\r\n", 403,
       R"(origin "https://evil.example/\"</script>")"},
      {localHost, "Origin: https://evil.example\r\nOrigin: https://x.com\r\n", 403,
       R"(origin "https://evil.example")"},
      {localHost, "Origin: https://x.com\r\nOrigin: https://evil.example\r\n", 101, ""},
      {localHost, "Origin: chrome-extension://abcdefghijklmnop\r\n", 101, ""},
      {localHost, "", 101, ""},
      {"Host: localhost:10086\r\n", "", 101, ""},
      {"Host: [::1]\r\n", "", 101, ""},
      {"Host: rebind.example:10086\r\n", "", 403, R"(host "rebind.example:10086")"},
      {"Host: rebind.example\r\n", "Origin: chrome-extension://abcdefghijklmnop\r\n", 403,
       R"(host "rebind.example")"},
      {"Host: 127.0.0.1\r\nHost: rebind.example\r\n", "", 403, R"(host "rebind.example")"},
      {"Host: \r\n", "", 403, R"(host "")"},
      {"", "", 400, ""},
  };
  // A case that expects an entry must produce exactly one, polled with Eventually.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostLines + c.headers);
    LogWindow log;
    EXPECT_EQ(UpgradeStatus(endpoint_, c.headers, c.hostLines), c.status);
    if (c.logged.empty()) continue;
    const std::string prefix = "[WS] upgrade error: request from 127.0.0.1:";
    ASSERT_TRUE(Eventually([&] { return log.Starting(prefix).size() == 1; }));
    const std::string line = log.Starting(prefix).at(0);
    // The refused value is quoted with its inner quote escaped, as in the "</script>" case, and
    // the entry ends with the quoted request target.
    EXPECT_TRUE(line.ends_with(" refused: " + c.logged + " not allowed: GET \"/\"")) << line;
  }
}

}  // namespace
}  // namespace websocket
