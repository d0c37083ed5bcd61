// Hostile sizes against the running service, over real sockets: header
// sections and fields beyond what the HTTP layer stores, declared lengths
// (Content-Length, chunk sizes, WebSocket frame lengths) far beyond what the
// peer sends, messages that really exhaust memory, and handlers that throw.
// After each the process lives, a hello'd instance and a REST request on
// other connections are still served, resident memory stays within a
// generous bound, and the log says what happened.
//
// Memory exhaustion is made real by this test program's own allocator: while
// an AllocationCeiling is set, every allocation of that many bytes or more
// fails with std::bad_alloc, as it does when the machine's memory runs out
// (restapi/testing/allocation_ceiling.hpp).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "restapi/testing/allocation_ceiling.hpp"
#include "restapi/testing/service_fixture.hpp"
#include "restapi/testing/sim_frames.hpp"
#include "testing/log_watch.hpp"
#include "testing/raw_peer.hpp"
#include "types/format.hpp"
#include "websocket/server.hpp"
#include "websocket/session.hpp"

namespace restapi {
namespace {

using namespace std::chrono_literals;
using testing::AllocationCeiling;
using testing::ServiceFixture;
using testing::TextMember;
using testing_support::Eventually;
using testing_support::LogWindow;
using testing_support::RawPeer;
using websocket::testing::ExtensionSim;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;
// The most resident memory may grow while a test runs: far below what any
// of the declared lengths would take, far above what the bytes really sent do.
constexpr std::size_t kMemoryBound = 256 * kMiB;
// The header section the servers take at most.
constexpr std::size_t kHeaderLimit = 1 * kMiB;

// VmRSS of this process.
std::size_t ResidentBytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * kKiB;
  }
  return 0;
}

// The status code of an HTTP response head, 0 when there is none.
unsigned StatusOf(const std::string& head) {
  if (!head.starts_with("HTTP/1.1 ") || head.size() < 12) return 0;
  return static_cast<unsigned>(std::stoul(head.substr(9, 3)));
}

// An HTTP/1.1 request head of exactly `total` bytes: `start` (ending in
// "\r\n"), fields of 60,000 bytes and one with the rest, and the blank line.
std::string HeadOfSize(const std::string& start, std::size_t total) {
  std::string head = start;
  std::size_t room = total - head.size() - 2;
  for (int field = 0; room > 0; ++field) {
    const std::string name = "X-Fill-" + std::to_string(field) + ": ";
    const std::size_t rest = room - name.size() - 2;
    const std::size_t value = rest > 60'100 ? 60'000 : rest;
    head += name + std::string(value, 'v') + "\r\n";
    room -= name.size() + value + 2;
  }
  return head + "\r\n";
}

// The upgrade request of a WebSocket client, without its blank line.
std::string UpgradeStart() {
  return "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
}

// A REST request start (request line and Host), without its blank line.
std::string RestStart(const std::string& method, const std::string& target) {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
}

// The header of one masked client frame (text, final) declaring `length`
// payload bytes; the mask is zero, so the payload goes out as it is.
std::string FrameHeader(std::uint64_t length) {
  std::string header("\x81", 1);
  if (length < 126) {
    header += static_cast<char>(0x80 | length);
  } else if (length < 65536) {
    header += static_cast<char>(0x80 | 126);
    for (int shift = 8; shift >= 0; shift -= 8) header += static_cast<char>((length >> shift) & 0xff);
  } else {
    header += static_cast<char>(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) header += static_cast<char>((length >> shift) & 0xff);
  }
  return header + std::string(4, '\0');
}

class HostileInputTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    steady_ = ConnectInstance({.instanceID = "steady"});
    ASSERT_TRUE(ServesOthers());
    residentBefore_ = ResidentBytes();
  }

  // Whether a REST request on a connection of its own reaches the hello'd
  // instance on its own connection and comes back answered.
  bool ServesOthers() {
    const testing_support::HttpAnswer answer = Client().Request("GET", "/api/v1/x/timeline?instanceId=steady");
    return answer.ok && answer.status == 200 &&
           answer.body == R"({"ok":true,"requestType":"request.query_home_timeline"})";
  }

  // The process lives, the others are served and memory stayed within the bound.
  void ExpectUnharmed(const std::string& what) {
    EXPECT_TRUE(ServesOthers()) << what;
    const std::size_t resident = ResidentBytes();
    EXPECT_LT(resident, residentBefore_ + kMemoryBound)
        << what << ": resident memory grew from " << residentBefore_ << " to " << resident;
  }

  // A hub connection past its upgrade and its hello, as instance `instanceID`.
  std::unique_ptr<RawPeer> HelloedRawInstance(const std::string& instanceID) {
    auto peer = std::make_unique<RawPeer>(HubEndpoint().port());
    peer->Send(UpgradeStart() + "\r\n");
    EXPECT_EQ(StatusOf(peer->ReadHead()), 101u);
    const std::string hello =
        ExtensionSim::Create(platform::IoContext().get_executor(), {.instanceID = instanceID})->HelloFrame("hello-1");
    peer->Send(FrameHeader(hello.size()) + hello);
    EXPECT_TRUE(Eventually([&] { return hub_->ResolveConn("wrenfold", instanceID).ok(); }));
    return peer;
  }

  std::string CreateTask() {
    const testing_support::HttpAnswer created =
        Client().Request("POST", "/api/v1/tasks",
                         R"({"clientName":"wrenfold","instanceId":"steady","taskKind":"k","inputMode":"parts"})");
    EXPECT_EQ(created.status, 200u) << created.body;
    return TextMember(created.body, "taskId");
  }

  std::shared_ptr<ExtensionSim> steady_;
  std::size_t residentBefore_ = 0;
};

// ---- header sections and fields -----------------------------------------------------

TEST_F(HostileInputTest, HeaderSectionsAndFieldsBeyondTheLimitsAreAnswered431) {
  enum class Port { Rest, Hub };
  struct Case {
    const char* name;
    Port port;
    std::function<std::string()> request;
    unsigned status;
  };
  const std::string rest = RestStart("GET", "/api/v1/x/timeline?instanceId=steady");
  const std::string big(64 * kKiB, 'a');
  const Case cases[] = {
      {"REST, a field value of 64 KiB", Port::Rest, [&] { return rest + "X-Big: " + big + "\r\n\r\n"; }, 431},
      {"REST, a field name of 64 KiB", Port::Rest, [&] { return rest + "X" + big + ": v\r\n\r\n"; }, 431},
      {"REST, a preflight listing 64 KiB of header names", Port::Rest,
       [&] {
         std::string names;
         while (names.size() < 64 * kKiB) names += "X-Custom-" + std::to_string(names.size()) + ", ";
         return RestStart("OPTIONS", "/api/v1/x/likes") + "Origin: https://x.com\r\n"
                "Access-Control-Request-Method: POST\r\nAccess-Control-Request-Headers: " + names + "\r\n\r\n";
       },
       431},
      {"REST, a header section of exactly 1 MiB", Port::Rest, [&] { return HeadOfSize(rest, kHeaderLimit); }, 200},
      {"REST, a header section of 1 MiB and a byte", Port::Rest,
       [&] { return HeadOfSize(rest, kHeaderLimit + 1); }, 431},
      {"hub, a field value of 64 KiB", Port::Hub, [&] { return UpgradeStart() + "X-Big: " + big + "\r\n\r\n"; }, 431},
      {"hub, a field name of 64 KiB", Port::Hub, [&] { return UpgradeStart() + "X" + big + ": v\r\n\r\n"; }, 431},
      {"hub, a header section of exactly 1 MiB", Port::Hub, [&] { return HeadOfSize(UpgradeStart(), kHeaderLimit); },
       101},
      {"hub, a header section of 1 MiB and a byte", Port::Hub,
       [&] { return HeadOfSize(UpgradeStart(), kHeaderLimit + 1); }, 431},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LogWindow log;
    const std::string request = c.request();
    RawPeer peer(c.port == Port::Rest ? RestPort() : HubEndpoint().port());
    peer.SendInBackground(std::make_shared<const std::string>(request));
    const std::string head = peer.ReadHead();
    EXPECT_EQ(StatusOf(head), c.status) << head.substr(0, 200);
    if (c.status == 431) {
      EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
      EXPECT_TRUE(peer.WaitClosed());
      const std::string line = std::string(c.port == Port::Rest ? "[REST]" : "[WS] upgrade error:") +
                               " request from " + peer.Remote() +
                               " refused: 431 Request Header Fields Too Large: header limit exceeded";
      EXPECT_TRUE(log.Eventually(line)) << line;
    }
    peer.Close();
    ExpectUnharmed(c.name);
  }
}

// ---- declared lengths ----------------------------------------------------------------

TEST_F(HostileInputTest, DeclaredBodyLengthsAllocateNothingAheadOfTheBytesSent) {
  const std::string taskID = CreateTask();
  struct Case {
    const char* name;
    std::string head;
    std::string body;  // sent at once after the head
  };
  const Case cases[] = {
      {"Content-Length 20000000000 with 3 bytes, on an action route",
       RestStart("POST", "/api/v1/x/likes") + "Content-Length: 20000000000\r\n\r\n", "abc"},
      {"Content-Length 20000000000 with 3 bytes, on a task input part",
       RestStart("PUT", "/api/v1/tasks/" + taskID + "/input/0") + "Content-Length: 20000000000\r\n\r\n", "abc"},
      {"chunk size 2^64-1", RestStart("POST", "/api/v1/x/likes") + "Transfer-Encoding: chunked\r\n\r\n",
       "FFFFFFFFFFFFFFFF\r\nabc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LogWindow log;
    RawPeer peer(RestPort());
    peer.Send(c.head + c.body);
    ExpectUnharmed(std::string(c.name) + ", while the request waits for its body");
    peer.Close();
    ExpectUnharmed(std::string(c.name) + ", after the peer left");
    EXPECT_TRUE(log.Starting("[REST]").empty());  // nothing failed, nothing was refused
  }
}

TEST_F(HostileInputTest, TenGigabyteBodySentSlowlyHoldsOnlyWhatArrived) {
  const std::string taskID = CreateTask();
  const LogWindow log;
  RawPeer peer(RestPort());
  peer.Send(RestStart("PUT", "/api/v1/tasks/" + taskID + "/input/0") + "Content-Length: 10737418240\r\n\r\n");
  const std::string piece(64 * kKiB, 'p');
  for (int i = 0; i < 256; ++i) {  // 16 MiB in all
    peer.Send(piece);
    std::this_thread::sleep_for(1ms);
    if (i % 64 == 0) ExpectUnharmed("after " + std::to_string(i + 1) + " pieces");
  }
  ExpectUnharmed("after 16 MiB");
  peer.Close();
  ExpectUnharmed("after the peer left");
  EXPECT_TRUE(log.Starting("[REST]").empty());
  // The part was never written: nothing was accepted.
  EXPECT_FALSE(std::filesystem::exists(TasksDir() / taskID / "input" / "part_000000"));
}

TEST_F(HostileInputTest, DeclaredFrameLengthsAllocateNothingAheadOfTheBytesSent) {
  const std::uint64_t lengths[] = {std::uint64_t{1} << 62, (std::uint64_t{1} << 63) - 1};
  for (const std::uint64_t length : lengths) {
    SCOPED_TRACE(length);
    const LogWindow log;
    auto peer = HelloedRawInstance("declares-" + std::to_string(length));
    peer->Send(FrameHeader(length) + R"({"id":"x","type":"response.x","payload":")" + std::string(64 * kKiB, 'p'));
    ExpectUnharmed("while the frame waits for its payload");
    const std::string remote = peer->Remote();
    peer->Close();
    // The connection ends as any other whose peer goes away mid-frame.
    EXPECT_TRUE(Eventually([&] { return !log.Starting("[WS] read error: remote=" + remote + " err=").empty(); }));
    EXPECT_TRUE(Eventually([&] { return !log.Starting("[WS] removed: wrenfold/declares-").empty(); }));
    ExpectUnharmed("after the peer left");
  }
}

// Bytes the service has not read yet from the connection of `peer` to the
// local `port` (the receive queue of /proc/net/tcp); nullopt when not found.
std::optional<unsigned long> UnreadBytes(unsigned short port, const RawPeer& peer) {
  const std::string remote = peer.Remote();
  const unsigned peerPort = static_cast<unsigned>(std::stoul(remote.substr(remote.rfind(':') + 1)));
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the titles
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, rem, state, queues;
    fields >> slot >> local >> rem >> state >> queues;
    const auto portOf = [](const std::string& address) {
      return std::stoul(address.substr(address.find(':') + 1), nullptr, 16);
    };
    if (portOf(local) != port || portOf(rem) != peerPort) continue;
    return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
  }
  return std::nullopt;
}

// Memory follows the bytes that arrive: with every allocation of 128 KiB or
// more failing, heads declaring 1,000,000 and 100,000,000 bytes, with none
// or 20 KiB of their bodies sent, and a frame declaring 2^62 bytes with 8 KiB
// sent, are read and waited on; nothing is refused for a lack of memory.
TEST_F(HostileInputTest, DeclaredLengthsTakeOnlyASmallWindowAheadOfTheBytesSent) {
  const std::string taskID = CreateTask();
  auto instance = HelloedRawInstance("declares-a-huge-frame");
  const LogWindow log;
  std::vector<std::unique_ptr<RawPeer>> rest;
  {
    const AllocationCeiling ceiling(128 * kKiB);
    for (const std::string& target : {std::string("/api/v1/x/likes"), "/api/v1/tasks/" + taskID + "/input/0"}) {
      for (const char* declared : {"1000000", "100000000"}) {
        for (const std::size_t sent : {std::size_t{0}, 20 * kKiB}) {
          rest.push_back(std::make_unique<RawPeer>(RestPort()));
          rest.back()->Send(RestStart("PUT", target) + "Content-Length: " + declared + "\r\n\r\n" +
                            std::string(sent, 'b'));
        }
      }
    }
    instance->Send(FrameHeader(std::uint64_t{1} << 62) + R"({"id":"x","type":"response.x","payload":")" +
                   std::string(8 * kKiB, 'p'));
    // Every byte sent has been read (and its window made) before the ceiling goes.
    EXPECT_TRUE(Eventually([&] {
      for (const auto& peer : rest) {
        if (UnreadBytes(RestPort(), *peer) != 0ul) return false;
      }
      return UnreadBytes(HubEndpoint().port(), *instance) == 0ul;
    }));
    EXPECT_TRUE(ServesOthers());
    EXPECT_EQ(log.Starting("[REST]"), std::vector<std::string>{});
    EXPECT_EQ(log.Starting("[WS] read error"), std::vector<std::string>{});
  }
  EXPECT_TRUE(hub_->ResolveConn("wrenfold", "declares-a-huge-frame").ok());
}

// ---- real exhaustion -----------------------------------------------------------------

TEST_F(HostileInputTest, BodyBeyondTheMemoryLeftIsAnswered413) {
  struct Case {
    const char* name;
    std::string head;
    std::function<std::string(const std::string&)> encode;  // the body as sent
  };
  const Case cases[] = {
      {"with a declared length", RestStart("POST", "/api/v1/x/likes") + "Content-Length: 67108864\r\n\r\n",
       [](const std::string& body) { return body; }},
      {"chunked", RestStart("POST", "/api/v1/x/likes") + "Transfer-Encoding: chunked\r\n\r\n",
       [](const std::string& body) {
         std::string chunked;
         for (std::size_t at = 0; at < body.size(); at += kMiB) {
           chunked += "100000\r\n" + body.substr(at, kMiB) + "\r\n";  // 1 MiB chunks
         }
         return chunked + "0\r\n\r\n";
       }},
  };
  std::vector<std::shared_ptr<const std::string>> requests;
  {
    const std::string body(64 * kMiB, 'b');
    for (const Case& c : cases) requests.push_back(std::make_shared<const std::string>(c.head + c.encode(body)));
  }
  residentBefore_ = ResidentBytes();  // what the test holds itself does not count
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const LogWindow log;
    RawPeer peer(RestPort());
    std::string head;
    {
      const AllocationCeiling ceiling(16 * kMiB);
      peer.SendInBackground(requests[i]);
      head = peer.ReadHead();
    }
    EXPECT_EQ(StatusOf(head), 413u) << head;
    EXPECT_NE(head.find("\r\nConnection: close\r\n"), std::string::npos) << head;
    const std::string line = "[REST] request from " + peer.Remote() +
                             " refused: 413 Payload Too Large: Cannot allocate memory";
    EXPECT_TRUE(log.Eventually(line)) << line;
    peer.Close();
    ExpectUnharmed(c.name);
  }
}

TEST_F(HostileInputTest, MessageBeyondTheMemoryLeftClosesOnlyItsSession) {
  const LogWindow log;
  auto big = ConnectInstance({.instanceID = "big", .answerRequests = false});
  // A request waits on the session that is about to fail.
  auto waiting = std::async(std::launch::async, [this] {
    return Client().Request("POST", "/api/v1/plugins/wrenfold/invoke",
                            R"({"messageType":"request.wait","instanceId":"big","payload":{},"timeoutMs":120000})");
  });
  ASSERT_TRUE(restapi::testing::ReceivedRequest(*big, "request.wait"));

  std::string frame = R"({"id":"y","type":"response.y","payload":")" + std::string(64 * kMiB, 'm') + "\"}";
  residentBefore_ = ResidentBytes();  // what the test holds itself does not count
  {
    const AllocationCeiling ceiling(16 * kMiB);
    big->Send(std::move(frame));
    EXPECT_TRUE(big->WaitClosed());
  }
  const testing_support::HttpAnswer waited = waiting.get();
  EXPECT_EQ(waited.status, 200u);
  EXPECT_EQ(waited.body, R"({"code":"session_disconnected","message":"WebSocket session disconnected"})");
  const auto readErrors = log.Starting("[WS] read error: remote=");
  ASSERT_EQ(readErrors.size(), 1u);
  EXPECT_TRUE(readErrors[0].ends_with(" err=Cannot allocate memory")) << readErrors[0];
  const auto closing = log.Starting("[WS] closing session: client=wrenfold instance=big ");
  ASSERT_EQ(closing.size(), 1u);
  EXPECT_TRUE(closing[0].ends_with(" reason=read error: Cannot allocate memory")) << closing[0];
  EXPECT_FALSE(hub_->ResolveConn("wrenfold", "big").ok());
  ExpectUnharmed("after the session closed");
}

// ---- a handler that throws -----------------------------------------------------------

TEST_F(HostileInputTest, ThrowingReplyHandlerClosesOnlyItsSession) {
  const LogWindow log;
  auto faulty = ConnectInstance({.instanceID = "faulty", .answerRequests = false});
  auto session = hub_->ResolveConn("wrenfold", "faulty");
  ASSERT_TRUE(session.ok());
  hub_->RegisterCallback("boom-1", *session,
                         [](std::string_view) { throw std::runtime_error("reply handler broke"); });
  faulty->SendEnvelope("response.boom", "{}", "boom-1");
  EXPECT_TRUE(faulty->WaitClosed());

  const auto failed = log.Starting("[WS] connection error: remote=");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].ends_with(" err=reply handler broke")) << failed[0];
  EXPECT_TRUE(log.Eventually("[WS] removed: wrenfold/faulty (sessionID=" + (*session)->SessionID + ")"));
  const auto closing = log.Starting("[WS] closing session: client=wrenfold instance=faulty ");
  ASSERT_EQ(closing.size(), 1u);
  EXPECT_TRUE(closing[0].ends_with(" reason=connection error: reply handler broke")) << closing[0];
  ExpectUnharmed("after the session closed");
}

}  // namespace
}  // namespace restapi
