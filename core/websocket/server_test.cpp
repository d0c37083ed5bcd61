/*
 * Exercises the WebSocket hub end to end on a loopback port the system picks. The clients are
 * simulated extensions, raw TCP peers, a paced blocking Beast peer and a Python client, and the
 * checks cover exact frames, log lines, the instance list and hook calls. HubTest owns two
 * io_context thread pools (four threads for the hub, two for the simulators), the hub, its
 * endpoint and every simulator it created. Tests call StartHub first, then Connect or Hello, then
 * look up a Session and send a Request, which registers its callback before the frame goes out. A
 * LogWindow only sees lines logged after it is built, so tests create one just before the step
 * they check. TaskEventTest adds a task manager wired in through the hub's hooks.
 */
#include "websocket/server.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/log.hpp"
#include "task/hub_adapter.hpp"
#include "task/manager.hpp"
#include "tarnlink/logbuffer.hpp"
#include "types/format.hpp"
#include "types/json.hpp"
#include "websocket/testing/extension_sim.hpp"
#include "testing/log_watch.hpp"
#include "testing/raw_peer.hpp"

namespace websocket {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
using namespace std::chrono_literals;
using websocket::testing::ExtensionSim;
using websocket::testing::SimOptions;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAre;
using testing_support::Eventually;
using testing_support::LogWindow;

// The error answer with its id left out; its key order (payload before type) is the one the hub
// writes after the id.
const std::string kDisconnected =
    R"({"payload":{"code":"session_disconnected","message":"WebSocket session disconnected"},"type":"response.error"})";

// The answer a waiting request gets when its session closes.
std::string DisconnectedAnswer(const std::string& id) {
  // substr(1) drops the opening brace so the id can go first: for "req-a" this gives
  // {"id":"req-a","payload":{...},"type":"response.error"}.
  return R"({"id":")" + id + R"(",)" + kDisconnected.substr(1);
}

// The frame with its timestamp value replaced by 0.
std::string WithoutTimestamp(const std::string& frame) {
  // Built once; a function-local static is initialised only once, even when several threads call
  // this at the same time.
  static const std::regex kTimestamp(R"("timestamp":\d+)");
  // Every digit run after "timestamp": becomes 0, so frames stamped with the clock can be compared
  // as literal strings.
  return std::regex_replace(frame, kTimestamp, R"("timestamp":0)");
}

// Runs an io_context on a few threads until destroyed.
class IoThreads {
 public:
  // io_ is declared before guard_, so it already exists when the work guard is made from it. The
  // guard keeps each run() from returning while no work is queued, so the threads stay up until
  // destruction.
  explicit IoThreads(int count) : guard_(net::make_work_guard(io_)) {
    for (int i = 0; i < count; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  // Dropping the guard alone would let run() return only once all work is done; stop() makes every
  // thread leave at once, and join() waits for them before io_ is destroyed.
  ~IoThreads() {
    guard_.reset();
    io_.stop();
    for (auto& thread : threads_) thread.join();
  }
  net::any_io_executor executor() { return io_.get_executor(); }

 private:
  net::io_context io_;
  net::executor_work_guard<net::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

// Records the frames a reply handler is called with.
struct HandlerLog {
  std::mutex mu;
  std::vector<std::string> frames;

  // The handler captures this, so the log must outlive every call to it; where a call can come
  // after the test's locals are gone, the log is held by shared_ptr instead (see the write stall
  // test).
  ReplyHandler Handler() {
    return [this](std::string_view frame) {
      std::lock_guard guard(mu);
      frames.emplace_back(frame);
    };
  }
  // Returns a copy taken under the lock, so callers can inspect it while handlers keep appending.
  std::vector<std::string> Frames() {
    std::lock_guard guard(mu);
    return frames;
  }
  std::size_t Count() { return Frames().size(); }
};

class HubTest : public ::testing::Test {
 protected:
  // The body runs before any member is destroyed, so the hub stops while both thread pools are
  // still running. After that, members go in reverse order: the simulators, then the hub, then the
  // simulator threads, then the hub threads.
  ~HubTest() override {
    // Checked because a test may fail before StartHub ran, or StartHub may have failed.
    if (hub_) hub_->Stop();
    for (auto& sim : sims_) sim->Close();
  }

  // Each entry is an address, a port and an enabled flag. Port 0 lets the system choose, and
  // ListenEndpoints reports the port actually bound. Start returns a status that is empty on
  // success. An ASSERT here only leaves this helper, so callers go on with endpoint_ left default.
  void StartHub(ServerOptions options = {}) {
    hub_ = Server::Create(hubIo_.executor(), options);
    ASSERT_FALSE(hub_->Start({{"127.0.0.1", 0, true}}));
    ASSERT_EQ(hub_->ListenEndpoints().size(), 1u);
    endpoint_ = hub_->ListenEndpoints().front();
  }

  // The simulator is recorded before it connects, so teardown closes it even when the connection
  // fails; EXPECT rather than ASSERT lets the caller still get the object.
  std::shared_ptr<ExtensionSim> Connect(SimOptions options = {}) {
    auto sim = ExtensionSim::Create(simIo_.executor(), std::move(options));
    sims_.push_back(sim);
    types::Status failure = sim->Connect(endpoint_);
    EXPECT_FALSE(failure) << failure->Message();
    return sim;
  }

  // A connected simulator whose hello was acknowledged.
  std::shared_ptr<ExtensionSim> Hello(const std::string& client, const std::string& instance,
                                      SimOptions options = {}) {
    // These two fields always override whatever the caller put in options.
    options.clientName = client;
    options.instanceID = instance;
    auto sim = Connect(std::move(options));
    // Hello waits for the acknowledgement frame; a failure is reported with the client and
    // instance it was for.
    types::Result<std::string> ack = sim->Hello();
    EXPECT_TRUE(ack.ok()) << client << "/" << instance;
    return sim;
  }

  std::shared_ptr<ClientSession> Session(const std::string& client, const std::string& instance) {
    // ResolveConn with an empty instance picks the only instance of that client, as the
    // ResolveConn test shows.
    types::Result<std::shared_ptr<ClientSession>> session = hub_->ResolveConn(client, instance);
    EXPECT_TRUE(session.ok()) << (session.ok() ? "" : session.error().Message());
    // nullptr on failure, so callers must ASSERT_TRUE the result before using it.
    return session.ok() ? session.value() : nullptr;
  }

  // Sends a request message to a session; returns its id.
  std::string Request(const std::shared_ptr<ClientSession>& session, const std::string& id,
                      ReplyHandler handler) {
    // The callback goes in before the frame is sent, so a reply that comes back at once still
    // finds its handler.
    hub_->RegisterCallback(id, session, std::move(handler));
    // Fields in order: id, type, source, target (the session's client name), timestamp, and an
    // empty payload.
    types::Message<types::EmptyPayload> message{
        id, std::string(types::TypeQueryXTabsStatus), std::string(types::SourceCore),
        session->ClientName, types::NowMillis(), {}};
    // SendJSON returns an empty status on success; the id is returned even when sending failed.
    types::Status failure = hub_->SendJSON(session, message);
    EXPECT_FALSE(failure);
    return id;
  }

  // Declared first, so the hub's threads are constructed first and destroyed last, after the hub
  // and the simulators are gone.
  IoThreads hubIo_{4};
  IoThreads simIo_{2};
  std::shared_ptr<Server> hub_;
  net::ip::tcp::endpoint endpoint_;
  std::vector<std::shared_ptr<ExtensionSim>> sims_;
};

// ---- hello and ping ------------------------------------------------------------------

TEST_F(HubTest, HelloIsAcknowledgedAndPingAnsweredWithExactFrames) {
  // Fields set here reappear in the hello log line and in the ack's target.
  StartHub();
  LogWindow log;
  auto sim = Connect({.clientName = "wrenfold",
                      .instanceID = "inst-1",
                      .instanceName = "Work",
                      .clientVersion = "2.3.4",
                      .capabilities = {"timeline", "search"}});
  types::Result<std::string> ack = sim->Hello();
  ASSERT_TRUE(ack.ok());
  // Key order and every value except the timestamp are fixed; the ack reuses the hello's id, and
  // the heartbeat interval is 20000 ms.
  EXPECT_EQ(WithoutTimestamp(*ack),
            R"({"id":"hello-1","type":"server.hello_ack","source":"TarnlinkCore","target":"wrenfold",)"
            R"("timestamp":0,"payload":{"protocolName":"mirexa-tarnlink","protocolVersion":"v1",)"
            R"("serverName":"TarnlinkCore","serverVersion":"0.1.0","heartbeatIntervalMs":20000}})");

  const std::string pingID = sim->SendPing();
  std::optional<std::string> pong = sim->WaitForID(pingID);
  ASSERT_TRUE(pong);
  // The pong echoes the ping's id, targets the client named in the hello, and has an empty
  // payload.
  EXPECT_EQ(WithoutTimestamp(*pong), R"({"id":")" + pingID +
                                         R"(","type":"pong","source":"TarnlinkCore","target":"wrenfold",)"
                                         R"("timestamp":0,"payload":{}})");

  // Starting returns every captured line that begins with the prefix, so exactly one hello line is
  // expected.
  const auto hello = log.Starting("[WS] hello: ");
  ASSERT_EQ(hello.size(), 1u);
  // The remote port varies, hence the regex; capabilities are listed space-separated in brackets
  // in the order sent.
  EXPECT_THAT(hello[0], ::testing::MatchesRegex(
                            R"(\[WS\] hello: client=wrenfold instance=inst-1 instanceName=Work )"
                            R"(version=2\.3\.4 remote=127\.0\.0\.1:[0-9]+ capabilities=\[timeline search\])"));
  EXPECT_THAT(log.Starting("[WS] new connection from remote=127.0.0.1:"), ::testing::SizeIs(1));
}

TEST_F(HubTest, HelloWithoutInstanceIdGetsATemporaryIdEachTime) {
  StartHub();
  // Two hellos from one client, both with an empty instance id, must not replace each other.
  Hello("cobaltfin", "");
  Hello("cobaltfin", "");
  const std::vector<InstanceSnapshot> instances = hub_->GetInstances();
  ASSERT_EQ(instances.size(), 2u);
  EXPECT_NE(instances[0].InstanceID, instances[1].InstanceID);
  for (const InstanceSnapshot& instance : instances) {
    // The temporary id is "tmp-" plus 36 characters of hex digits and dashes, and it is flagged as
    // temporary.
    EXPECT_THAT(instance.InstanceID, ::testing::MatchesRegex("tmp-[0-9a-f-]{36}"));
    EXPECT_TRUE(instance.IsTemporary);
  }
}

TEST_F(HubTest, PingBeforeHelloGetsNoPongAndIsLogged) {
  StartHub();
  LogWindow log;
  auto sim = Connect();
  // A ping before any hello comes from a connection with no session, so the hub answers it with
  // nothing.
  const std::string pingID = sim->SendPing();
  ASSERT_TRUE(sim->Hello().ok());
  // Frames are handled in order, so a pong for the early ping would have come
  // before the ack.
  for (const std::string& frame : sim->Received()) EXPECT_THAT(frame, Not(HasSubstr(pingID)));
  // Exactly one log line is expected; it names the ping id and "unknown" as the client.
  EXPECT_THAT(log.Starting("[WS] received ping from unknown connection: "),
              ElementsAre(::testing::MatchesRegex(
                  R"(.*: id=)" + pingID + R"( client=unknown remote=127\.0\.0\.1:[0-9]+)")));

  // After the hello the same connection's pings are answered, so the silence was only because no
  // session existed yet.
  const std::string laterPing = sim->SendPing();
  EXPECT_TRUE(sim->WaitForID(laterPing));
}

TEST_F(HubTest, AnyPathIsUpgraded) {
  StartHub();
  // A path with segments and a query string is upgraded like "/".
  auto sim = Connect({.path = "/some/where?x=1"});
  EXPECT_TRUE(sim->Hello().ok());
}

// ---- replacement ------------------------------------------------------------------

TEST_F(HubTest, NewerHelloReplacesTheOlderSessionAfterClosingIt) {
  StartHub();
  // With the manager's hooks installed, a closed session fails the tasks its instance owns.
  auto tasks = task::NewManager();
  hub_->SetHooks(task::HubHooksFor(tasks));
  // answerRequests false keeps the requests below waiting on the hub with no reply.
  auto first = Hello("wrenfold", "inst-1", {.answerRequests = false});
  const std::shared_ptr<ClientSession> old = Session("wrenfold", "inst-1");
  ASSERT_TRUE(old);

  // The fields are client, instance, kind, a mode, and empty options; MarkReady then MarkStarting
  // take the task to the starting state, each returning an empty status on success.
  types::Result<task::Task> running = tasks->CreateTask({"wrenfold", "inst-1", "kind", "inline", {}});
  ASSERT_TRUE(running.ok());
  ASSERT_FALSE(tasks->MarkReady(running->TaskID, "task-store://x"));
  ASSERT_FALSE(tasks->MarkStarting(running->TaskID));

  HandlerLog handlers;
  Request(old, "req-a", handlers.Handler());
  Request(old, "req-b", handlers.Handler());
  // req-b reaching the simulator shows both requests were sent and are now waiting.
  ASSERT_TRUE(first->WaitForID("req-b"));

  LogWindow log;
  // The second Hello returns only after its ack, so the answers and the task state below can be
  // checked without polling.
  auto second = Hello("wrenfold", "inst-1");
  // The ack is queued only after the old session's close has finished.
  EXPECT_THAT(handlers.Frames(),
              UnorderedElementsAre(DisconnectedAnswer("req-a"), DisconnectedAnswer("req-b")));
  types::Result<task::Task> failed = tasks->GetTask(running->TaskID);
  // The hooks failed the running task with this error code when the old session closed.
  EXPECT_EQ(failed->State, task::TaskState::Failed);
  EXPECT_EQ(failed->ErrorCode, "SESSION_DISCONNECTED");

  EXPECT_TRUE(first->WaitClosed());
  // The replace line carries the old session's id, so the log can be tied to the session that was
  // closed.
  EXPECT_TRUE(log.Has("[WS] will replace old session: wrenfold/inst-1 (sessionID=" + old->SessionID + ")"));
  EXPECT_THAT(log.Starting("[WS] closing session: client=wrenfold instance=inst-1 sessionID=" +
                           old->SessionID),
              ElementsAre(HasSubstr("reason=unspecified")));
  // A replaced session closes without the "removed" line that other closes log.
  EXPECT_FALSE(log.Has("[WS] removed: wrenfold/inst-1 (sessionID=" + old->SessionID + ")"));

  const std::shared_ptr<ClientSession> current = Session("wrenfold", "inst-1");
  ASSERT_TRUE(current);
  // The list now holds a new session under the same client and instance.
  EXPECT_NE(current->SessionID, old->SessionID);
  const std::string pingID = second->SendPing();
  EXPECT_TRUE(second->WaitForID(pingID));
}

TEST_F(HubTest, SecondHelloOnTheSameConnectionClosesThatConnection) {
  StartHub();
  auto sim = Hello("wrenfold", "inst-1");
  // A second hello on the same connection gets no second ack; the connection is closed instead.
  sim->SendHello();
  EXPECT_TRUE(sim->WaitClosed());
  // Polled because the instance leaves the list asynchronously after the close.
  EXPECT_TRUE(Eventually([&] { return hub_->GetInstances().empty(); }));
}

// ---- reading ------------------------------------------------------------------------

TEST_F(HubTest, ReadableFramesOfAnyTypeRefreshTheLastSeenTime) {
  StartHub();
  struct Case {
    const char* name;
    std::string type;
    std::string payload;
  };
  // Each frame is one the hub cannot act on further, yet every one must still count as activity.
  const Case cases[] = {
      {"unmatched reply", "response.anything", "{}"},
      {"pong from the extension", "pong", "{}"},
      {"hello that fails to read", "client.hello", R"({"capabilities":"all"})"},
      {"task event without a task manager", "event.task_progress", R"({"taskId":"t"})"},
  };
  auto sim = Hello("wrenfold", "inst-1");
  for (const Case& c : cases) {
    // at(0) relies on this being the only session.
    const auto before = hub_->GetInstances().at(0).LastSeenAt;
    // The pause lets the clock move on, so a refreshed time is strictly later than before.
    std::this_thread::sleep_for(2ms);
    sim->SendEnvelope(c.type, c.payload);
    EXPECT_TRUE(Eventually([&] { return hub_->GetInstances().at(0).LastSeenAt > before; })) << c.name;
  }
}

TEST_F(HubTest, MalformedFramesAreLoggedAndDoNotKeepASessionAlive) {
  // With a 1 s silence limit checked every 100 ms, the session should be closed about a second
  // after its hello unless something counts as activity.
  StartHub({.silenceLimit = 1s, .silenceCheckPeriod = 100ms});
  LogWindow log;
  auto sim = Hello("wrenfold", "quiet");
  // Text that is not JSON, a JSON array, two objects in one frame, and an id of the wrong type.
  const std::string frames[] = {"not json", "[1,2]", R"({"id":"a"} {"id":"b"})", R"({"id":5})"};
  std::atomic<bool> sending{true};
  // The sender keeps sending every 100 ms until the close, so the frames keep arriving past the
  // silence limit.
  std::thread sender([&] {
    while (sending) {
      for (const std::string& frame : frames) sim->Send(frame);
      std::this_thread::sleep_for(100ms);
    }
  });
  EXPECT_TRUE(sim->WaitClosed());
  sending = false;
  // The sender thread is joined before the checks so it no longer touches sim.
  sender.join();
  EXPECT_TRUE(log.Eventually("[WS] heartbeat timeout: wrenfold/quiet"));
  // At least one malformed line was logged, while the close still came from the heartbeat timeout.
  EXPECT_THAT(log.Starting("[WS] malformed message: "), ::testing::Not(::testing::IsEmpty()));
}

TEST_F(HubTest, SilentSessionIsClosedByTheSilenceCheck) {
  // With a 300 ms limit and a 100 ms check period, a session that never sends is closed within
  // about 400 ms.
  StartHub({.silenceLimit = 300ms, .silenceCheckPeriod = 100ms});
  LogWindow log;
  auto sim = Hello("cobaltfin", "idle");
  const std::string sessionID = Session("cobaltfin", "idle")->SessionID;
  EXPECT_TRUE(sim->WaitClosed());
  ASSERT_TRUE(log.Eventually("[WS] removed: cobaltfin/idle (sessionID=" + sessionID + ")"));

  // The stale candidate line carries the last-seen time as an RFC 3339 timestamp (fraction and
  // offset optional) and the age in ms or s.
  EXPECT_THAT(log.Starting("[WS] heartbeat stale candidate: "),
              ElementsAre(::testing::MatchesRegex(
                  R"(.*: client=cobaltfin instance=idle sessionID=)" + sessionID +
                  R"( remote=127\.0\.0\.1:[0-9]+ lastSeen=[0-9]{4}-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9](\.[0-9]{1,9})?)"
                  R"((Z|[+-][0-9][0-9]:[0-9][0-9]) age=[0-9.]+(ms|s))")));
  const auto messages = log.Messages();
  const auto timeout = std::find(messages.begin(), messages.end(), "[WS] heartbeat timeout: cobaltfin/idle");
  ASSERT_NE(timeout, messages.end());
  // The closing line must come right after the timeout line, with no other line between them.
  ASSERT_NE(timeout + 1, messages.end());
  EXPECT_THAT(*(timeout + 1), ::testing::MatchesRegex(
                                  R"(\[WS\] closing session: client=cobaltfin instance=idle sessionID=)" +
                                  sessionID + R"( remote=127\.0\.0\.1:[0-9]+ reason=unspecified)"));
  EXPECT_TRUE(hub_->GetInstances().empty());
}

TEST_F(HubTest, PingsKeepASessionPastTheSilenceLimit) {
  StartHub({.silenceLimit = 2s, .silenceCheckPeriod = 100ms});
  auto sim = Hello("wrenfold", "chatty");
  // Fifteen rounds of 200 ms each add up to about 3 s, past the 2 s limit, so only the pings keep
  // the session open.
  for (int i = 0; i < 15; ++i) {
    ASSERT_TRUE(sim->WaitForID(sim->SendPing()));
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_FALSE(sim->Closed());
  EXPECT_EQ(hub_->GetInstances().size(), 1u);
}

// From the accept on, a connection has the hello limit to become a session:
// one that never upgrades, one that upgrades and stays silent, and one that
// sends a ping and a hello the hub cannot read are closed without a log
// line, while one that said hello in time outlives the limit many times.
TEST_F(HubTest, ConnectionsWithoutAHelloAreClosedAfterTheHelloLimit) {
  constexpr auto kHelloLimit = 200ms;
  StartHub({.helloLimit = kHelloLimit});
  LogWindow log;
  // Taken before any connection opens, so the time elapsed when all three are closed must be at
  // least the limit.
  const auto opened = std::chrono::steady_clock::now();
  auto helloed = Hello("wrenfold", "said-hello");
  testing_support::RawPeer neverUpgraded(endpoint_.port());
  ASSERT_TRUE(neverUpgraded.connected());
  // A request with no final blank line, so the HTTP upgrade never completes.
  neverUpgraded.Send("GET / HTTP/1.1\r\nHost: a\r\n");
  auto silent = Connect();
  auto unreadable = Connect();
  // A ping before a hello does not count as becoming a session.
  unreadable->SendPing();
  // The hello payload is a JSON string, not an object, so no session is made.
  unreadable->SendEnvelope("client.hello", R"("not an object")");

  EXPECT_TRUE(neverUpgraded.WaitClosed());
  EXPECT_TRUE(silent->WaitClosed());
  EXPECT_TRUE(unreadable->WaitClosed());
  EXPECT_GE(std::chrono::steady_clock::now() - opened, kHelloLimit);

  // Five rounds of 200 ms keep the session that said hello open for five times the hello limit.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(kHelloLimit);
    ASSERT_TRUE(helloed->WaitForID(helloed->SendPing())) << "the session that said hello was closed";
  }
  EXPECT_EQ(hub_->GetInstances().size(), 1u);
  // The three connections closed by the limit leave none of these error lines behind.
  EXPECT_THAT(log.Starting("[WS] read error: "), ::testing::IsEmpty());
  EXPECT_THAT(log.Starting("[WS] closeSessionByConn skipped: "), ::testing::IsEmpty());
  EXPECT_THAT(log.Starting("[WS] upgrade error: "), ::testing::IsEmpty());
}

TEST_F(HubTest, ReadErrorClosesTheSessionAndALoneConnectionIsOnlyLogged) {
  StartHub();
  LogWindow log;
  auto helloed = Hello("wrenfold", "gone");
  const std::string sessionID = Session("wrenfold", "gone")->SessionID;
  auto bare = Connect();
  // A close from the peer reaches the hub as a read error on both connections.
  helloed->Close();
  bare->Close();
  ASSERT_TRUE(log.Eventually("[WS] removed: wrenfold/gone (sessionID=" + sessionID + ")"));
  // The helloed session is closed with the read error given as the reason.
  EXPECT_THAT(log.Starting("[WS] closing session: client=wrenfold instance=gone"),
              ElementsAre(HasSubstr(" reason=read error: ")));
  // The connection without a session has nothing to close, so the hub only logs that it skipped
  // it.
  EXPECT_TRUE(Eventually([&] { return log.Starting("[WS] closeSessionByConn skipped: ").size() == 1; }));
  EXPECT_THAT(log.Starting("[WS] closeSessionByConn skipped: "),
              ElementsAre(HasSubstr(" reason=read error: ")));
  // One read error line per connection, two in all.
  EXPECT_EQ(log.Starting("[WS] read error: remote=127.0.0.1:").size(), 2u);
}

// ---- send queue ----------------------------------------------------------------------

TEST_F(HubTest, SendQueueHoldsAHundredFramesWhileTheWriterIsStalled) {
  StartHub();
  // A 16 KiB receive buffer and paused reading keep the hub's writes from draining.
  auto sim = Hello("wrenfold", "slow", {.answerRequests = false, .receiveBufferBytes = 16 * 1024});
  const std::shared_ptr<ClientSession> session = Session("wrenfold", "slow");
  sim->PauseReading();

  // Frames far larger than any socket buffer: the writer gets stuck on one.
  const std::string big(16 * 1024 * 1024, 'x');
  // Per the comment above: one 16 MiB frame is taken by the read already in progress and the other
  // holds the writer, so the queue comes back to zero.
  for (int i = 0; i < 2; ++i) ASSERT_FALSE(session->Send(big));
  ASSERT_TRUE(Eventually([&] { return session->QueuedFrames() == 0; }));

  // The queue holds exactly 100 frames; the 101st is refused with the status below.
  for (int i = 0; i < 100; ++i) ASSERT_FALSE(session->Send("{}")) << i;
  types::Status full = session->Send("{}");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->Message(), "send queue full");

  LogWindow log;
  sim->Close();
  ASSERT_TRUE(Eventually([&] { return hub_->GetInstances().empty(); }));
  // After the close, Send fails with a different message than when the queue is full.
  types::Status closed = session->Send("{}");
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->Message(), "session closed");
}

TEST_F(HubTest, FramesQueuedWhileTheWriterIsBusyArriveInOrderEachWhole) {
  StartHub();
  auto sim = Hello("wrenfold", "burst", {.answerRequests = false, .receiveBufferBytes = 16 * 1024});
  const std::shared_ptr<ClientSession> session = Session("wrenfold", "burst");
  const std::size_t before = sim->Received().size();
  sim->PauseReading();

  // The read in progress takes the first frame; the second, far larger than
  // the socket buffers, holds the writer while the rest queue up behind it.
  std::vector<std::string> sent{R"({"n":"first"})", "\"" + std::string(16 * 1024 * 1024, 'b') + "\""};
  for (int i = 0; i < 97; ++i) {
    // Small frames, a frame of more than one batch, empty and odd sizes among them.
    const std::size_t size = i == 40 ? ClientSession::kBatchBytes + 1 : static_cast<std::size_t>(i * 37 % 3000);
    sent.push_back(R"({"n":)" + std::to_string(i) + R"(,"pad":")" + std::string(size, 'p') + R"("})");
  }
  sent.push_back(R"({"n":"last"})");
  for (const std::string& frame : sent) ASSERT_FALSE(session->Send(frame));
  // A nonzero count shows frames are waiting behind the busy writer before reading resumes.
  ASSERT_TRUE(Eventually([&] { return session->QueuedFrames() > 0; }));

  sim->ResumeReading();
  // The last frame shows everything before it has arrived, since frames come in order.
  ASSERT_TRUE(sim->WaitFor([](const std::string& frame) { return frame == R"({"n":"last"})"; }));
  const std::vector<std::string> received = sim->Received();
  // Every sent frame arrives exactly once, as a whole, in the order sent.
  ASSERT_EQ(received.size(), before + sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(received[before + i], sent[i]) << "frame " << i;
  }
}

// ---- write stalls ----------------------------------------------------------------------

// A blocking WebSocket peer with a small receive buffer that reads one
// message at a pace of its own and measures how it went.
class PacedPeer {
 public:
  // The receive buffer is set before connect so the small window is in force from the handshake
  // on; read_message_max(0) lifts Beast's message size limit for the 8 MiB frame.
  PacedPeer(const net::ip::tcp::endpoint& hub, int receiveBufferBytes) : ws_(io_) {
    net::ip::tcp::socket& socket = ws_.next_layer();
    socket.open(hub.protocol());
    socket.set_option(net::socket_base::receive_buffer_size(receiveBufferBytes));
    socket.connect(hub);
    ws_.handshake("127.0.0.1", "/");
    ws_.read_message_max(0);
    ws_.text(true);
  }

  // Says hello and returns the frame that answers it.
  std::string Hello(const std::string& client, const std::string& instance) {
    const std::string hello = R"({"id":"paced-hello","type":"client.hello","payload":{"clientName":")" + client +
                              R"(","instanceId":")" + instance + R"("}})";
    ws_.write(net::buffer(hello));
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }

  struct PacedRead {
    std::string message;
    std::chrono::steady_clock::duration took{};        // from its first byte to its last
    std::chrono::steady_clock::duration longestGap{};  // between two reads that brought bytes
    bool ok = false;
  };

  // Reads the next message `piece` bytes at a time, never faster than
  // `bytesPerSecond` on average from its first byte on.
  PacedRead ReadPaced(std::size_t piece, double bytesPerSecond) {
    PacedRead read;
    std::string chunk(piece, '\0');
    std::chrono::steady_clock::time_point first;
    std::chrono::steady_clock::time_point last;
    beast::error_code ec;
    do {
      const std::size_t got = ws_.read_some(net::buffer(chunk), ec);
      // On error the partial message is returned with ok still false, so the caller can report how
      // many bytes arrived.
      if (ec) return read;
      const auto now = std::chrono::steady_clock::now();
      // The first read sets both marks, so the first gap counts as zero.
      if (read.message.empty()) first = last = now;
      read.longestGap = std::max(read.longestGap, now - last);
      last = now;
      read.message.append(chunk, 0, got);
      // The target time is the bytes read so far divided by the rate; if it has already passed,
      // sleep_until returns at once.
      std::this_thread::sleep_until(first + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                std::chrono::duration<double>(read.message.size() / bytesPerSecond)));
    } while (!ws_.is_message_done());
    // Measured from the first read that brought bytes to the last, so the time before the frame
    // started is excluded.
    read.took = last - first;
    read.ok = true;
    return read;
  }

 private:
  net::io_context io_;
  beast::websocket::stream<net::ip::tcp::socket> ws_;
};

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// The sessions whose close reached the hooks; shared with the hooks, which
// may outlive a test's locals until the hub stops.
struct ClosedSessions {
  std::mutex mu;
  std::vector<std::string> names;  // client name "/" instance id

  // The lambda holds the shared_ptr, so the record lives as long as the hub keeps the hooks.
  static types::HubHooks Hooks(const std::shared_ptr<ClosedSessions>& closed) {
    // Called with the identity of each closed session; the name is client and instance joined by
    // "/".
    return {.onSessionClosed = [closed](const types::SessionIdentity& session) {
      std::lock_guard guard(closed->mu);
      closed->names.push_back(session.clientName + "/" + session.instanceID);
    }};
  }
  std::vector<std::string> Names() {
    std::lock_guard guard(mu);
    return names;
  }
};

// An extension that keeps pinging but reads nothing: once the hub's bytes to
// it stand still for the limit, its session is closed as a silent one is.
// The request waiting on it is answered at that moment, the close is
// reported to the hooks, the instance leaves the list, and a session with
// nothing to send is never judged.
TEST_F(HubTest, AnExtensionThatStopsReadingIsClosedOnceItsBytesStandStillForTheLimit) {
  constexpr auto kLimit = 1s;
  // Only the write stall limit is changed; the idle session has nothing to send, so the stall rule
  // never looks at it.
  StartHub({.writeStallLimit = kLimit});
  auto closed = std::make_shared<ClosedSessions>();
  hub_->SetHooks(ClosedSessions::Hooks(closed));
  auto idle = Hello("cobaltfin", "idle");
  // A 4 KiB receive buffer means the paused peer soon stops taking bytes.
  auto stuck = Hello("wrenfold", "stuck", {.answerRequests = false, .receiveBufferBytes = 4096});
  const std::shared_ptr<ClientSession> session = Session("wrenfold", "stuck");
  LogWindow log;

  stuck->PauseReading();
  const auto stoppedAt = std::chrono::steady_clock::now();
  // The handler may outlive the test's locals until the hub stops.
  auto handlers = std::make_shared<HandlerLog>();
  auto answeredAt = std::make_shared<std::atomic<std::chrono::steady_clock::time_point>>();
  // Records when the answer came, so the measured time ends at the close and not at the poll.
  Request(session, "req-waiting", [handlers, answeredAt](std::string_view frame) {
    answeredAt->store(std::chrono::steady_clock::now());
    handlers->Handler()(frame);
  });
  std::atomic<bool> pinging{true};
  // The pings keep the session seen and add pongs to its outgoing bytes; it stops once the
  // simulator is closed.
  std::thread pinger([&] {
    while (pinging && !stuck->Closed()) {
      stuck->SendPing();
      std::this_thread::sleep_for(20ms);
    }
  });
  // Up to 60 s, well beyond the 1 s limit, since the stall must first fill the socket buffers on
  // both sides.
  const bool answered = Eventually([&] { return handlers->Count() > 0; }, 60s);
  pinging = false;
  pinger.join();
  ASSERT_TRUE(answered);
  const auto closedAfter = answeredAt->load() - stoppedAt;
  std::printf("[ measured ] from the pause to the close and its answer: %.3fs (limit %.3fs)\n",
              Seconds(closedAfter), Seconds(kLimit));
  // The close cannot come before the limit has passed since reading stopped.
  EXPECT_GE(closedAfter, kLimit);
  EXPECT_THAT(handlers->Frames(), ElementsAre(DisconnectedAnswer("req-waiting")));
  // Reading again drains what the peer's system had buffered and then reaches the close.
  stuck->ResumeReading();  // what the peer's system took, then the end
  EXPECT_TRUE(stuck->WaitClosed());
  ASSERT_TRUE(log.Eventually("[WS] removed: wrenfold/stuck (sessionID=" + session->SessionID + ")"));

  const auto messages = log.Messages();
  // The closing line must follow the stall line directly, with the reason "write stall".
  const auto stall = std::find_if(messages.begin(), messages.end(),
                                  [](const std::string& line) { return line.starts_with("[WS] write stall: "); });
  ASSERT_NE(stall, messages.end());
  EXPECT_THAT(*stall, ::testing::MatchesRegex(R"(\[WS\] write stall: client=wrenfold instance=stuck sessionID=)" +
                                              session->SessionID +
                                              R"( remote=127\.0\.0\.1:[0-9]+ stalledFor=[0-9.]+(ms|s))"));
  ASSERT_NE(stall + 1, messages.end());
  EXPECT_THAT(*(stall + 1), ::testing::MatchesRegex(R"(\[WS\] closing session: client=wrenfold instance=stuck sessionID=)" +
                                                    session->SessionID +
                                                    R"( remote=127\.0\.0\.1:[0-9]+ reason=write stall)"));
  // Exactly one stall line, and no heartbeat line, shows the close came from the stall rule and
  // not the silence check.
  EXPECT_EQ(log.Starting("[WS] write stall: ").size(), 1u);
  EXPECT_THAT(log.Starting("[WS] heartbeat"), ::testing::IsEmpty());
  // The hooks heard only of the stuck session, not the idle one.
  EXPECT_THAT(closed->Names(), ElementsAre("wrenfold/stuck"));
  const std::vector<InstanceSnapshot> instances = hub_->GetInstances();
  ASSERT_EQ(instances.size(), 1u);
  EXPECT_EQ(instances[0].InstanceID, "idle");
  // The idle session with nothing queued is still open and still answers.
  EXPECT_TRUE(idle->WaitForID(idle->SendPing()));
}

// A peer that takes a frame far larger than the socket buffers (8 MiB)
// slowly but steadily, over four limits, gets every byte and keeps its
// session. The frame's write stays in progress for more than the limit (up
// to the last 4 MiB the socket can hold), so a rule that waited for the
// write to complete would cut it; the peer takes bytes all the time.
TEST_F(HubTest, APeerThatReadsALargeFrameSlowlyButSteadilyGetsItWhole) {
  constexpr std::chrono::milliseconds kLimit = 2s;
  constexpr std::size_t kFrameBytes = 8 * 1024 * 1024;
  // 8 MiB at 1 MiB/s takes about 8 s, four times the 2 s limit.
  constexpr double kBytesPerSecond = kFrameBytes / 8.0;
  StartHub({.writeStallLimit = kLimit});
  // A 16 KiB receive buffer keeps the hub's write of the frame in progress while the peer reads.
  PacedPeer peer(endpoint_, 16 * 1024);
  ASSERT_THAT(peer.Hello("wrenfold", "steady"), HasSubstr(R"("type":"server.hello_ack")"));
  const std::shared_ptr<ClientSession> session = Session("wrenfold", "steady");
  ASSERT_TRUE(session);

  std::string frame(kFrameBytes, '\0');
  // Letters step by 7 modulo 26 and shift by one every 4093 bytes, a stride that does not line up
  // with the 4096-byte reads, so a dropped, repeated or swapped piece changes the content. Byte 0
  // is 'a' and byte 1 is 'h'.
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<char>('a' + (i * 7 + i / 4093) % 26);
  LogWindow log;
  ASSERT_FALSE(session->Send(frame));
  // 4096-byte pieces at the paced rate; ok is false if the hub ends the connection first.
  const PacedPeer::PacedRead read = peer.ReadPaced(4096, kBytesPerSecond);
  ASSERT_TRUE(read.ok) << "the hub ended the connection after " << read.message.size() << " of " << frame.size()
                       << " bytes";
  std::printf("[ measured ] %zu bytes taken in %.3fs, longest gap between reads %.3fs (limit %.3fs)\n",
              read.message.size(), Seconds(read.took), Seconds(read.longestGap), Seconds(kLimit));
  EXPECT_EQ(read.message.size(), frame.size());
  EXPECT_TRUE(read.message == frame) << "the frame arrived changed";
  // What makes the case: slow for several limits in all, and steady.
  EXPECT_GT(read.took, 3 * kLimit);
  EXPECT_LT(read.longestGap, kLimit / 2);
  // No stall line was logged and the session is still listed.
  EXPECT_THAT(log.Starting("[WS] write stall: "), ::testing::IsEmpty());
  EXPECT_EQ(hub_->GetInstances().size(), 1u);
}

// ---- stop ----------------------------------------------------------------------------

TEST_F(HubTest, StopClosesEverySessionAndAnswersItsRequests) {
  StartHub();
  auto tasks = task::NewManager();
  hub_->SetHooks(task::HubHooksFor(tasks));
  const std::vector<std::string> instances{"a", "b", "c"};
  HandlerLog handlers;
  // Each instance gets a request left waiting, since its simulator does not answer.
  for (const std::string& instance : instances) {
    auto sim = Hello("wrenfold", instance, {.answerRequests = false});
    Request(Session("wrenfold", instance), "req-" + instance, handlers.Handler());
    ASSERT_TRUE(sim->WaitForID("req-" + instance));
  }
  auto bare = Connect();
  // This window shows the bare connection was upgraded and read before Stop.
  LogWindow upgraded;
  const std::string firstPing = bare->SendPing();
  ASSERT_TRUE(Eventually([&] {
    return !upgraded.Starting("[WS] received ping from unknown connection: id=" + firstPing).empty();
  }));

  LogWindow log;
  // Stop returns only after the sessions are closed, so the answers and the empty list are checked
  // without polling.
  hub_->Stop();
  EXPECT_THAT(handlers.Frames(),
              UnorderedElementsAre(DisconnectedAnswer("req-a"), DisconnectedAnswer("req-b"),
                                   DisconnectedAnswer("req-c")));
  EXPECT_TRUE(hub_->GetInstances().empty());
  // Three closing lines and three removed lines: one of each per session, none for the bare
  // connection.
  EXPECT_EQ(log.Starting("[WS] closing session: client=wrenfold").size(), 3u);
  EXPECT_EQ(log.Starting("[WS] removed: wrenfold/").size(), 3u);
  for (std::size_t i = 0; i < instances.size(); ++i) EXPECT_TRUE(sims_[i]->WaitClosed());

  LogWindow afterStop;
  // A second Stop finds no session left to close.
  hub_->Stop();
  EXPECT_TRUE(afterStop.Starting("[WS] closing session").empty());

  // A connection that never said hello stays open and is still read.
  const std::string pingID = bare->SendPing();
  // Polled because the ping is handled on the hub's threads after Stop has returned.
  EXPECT_TRUE(Eventually([&] {
    return !afterStop.Starting("[WS] received ping from unknown connection: id=" + pingID).empty();
  }));
}

// ---- listeners -------------------------------------------------------------------------

TEST_F(HubTest, StartListensOncePerDistinctEnabledAddressAndReportsBindFailures) {
  // Holds a port so the hub's bind to it fails.
  auto blocker = Server::Create(hubIo_.executor());
  ASSERT_FALSE(blocker->Start({{"127.0.0.1", 0, true}}));
  const std::string taken = "127.0.0.1:" + std::to_string(blocker->ListenEndpoints().at(0).port());
  const auto takenPort = static_cast<std::int64_t>(blocker->ListenEndpoints().at(0).port());

  LogWindow log;
  hub_ = Server::Create(hubIo_.executor());
  types::Status failure = hub_->Start({
      {"127.0.0.1", 0, false},
      {"127.0.0.1", takenPort, true},
      {"::1", 10086, true},
      {"127.0.0.1", takenPort, true},
      {"127.0.0.2", 0, true},
  });
  ASSERT_TRUE(failure);
  // The returned failure names the taken address, although later entries are tried too.
  EXPECT_THAT(failure->Message(), ::testing::StartsWith("address " + taken + " error: "));
  EXPECT_EQ(hub_->ListenEndpoints().size(), 1u);
  // One "listening on" line per distinct enabled address: the disabled entry is skipped and the
  // repeated taken port is tried only once. The port-0 entry is logged with 0, not the bound port.
  EXPECT_THAT(log.Starting("[WS] listening on "),
              ElementsAre("[WS] listening on " + taken, "[WS] listening on ::1:10086",
                          "[WS] listening on 127.0.0.2:0"));
  EXPECT_THAT(log.Starting("[WS] address "),
              ElementsAre(::testing::StartsWith("[WS] address " + taken + " error: "),
                          "[WS] address ::1:10086 error: listen tcp: address ::1:10086: too many "
                          "colons in address"));
  blocker->Stop();

  auto idle = Server::Create(hubIo_.executor());
  // An empty list, or one with only disabled entries, succeeds with nothing listening.
  EXPECT_FALSE(idle->Start({}));
  EXPECT_FALSE(idle->Start({{"127.0.0.1", 0, false}}));
  idle->Stop();
}

// ---- selection and replies -----------------------------------------------------------------

TEST_F(HubTest, ResolveConnPicksTheTargetSessionOrSaysWhyNot) {
  StartHub();
  Hello("wrenfold", "a");
  Hello("wrenfold", "b");
  Hello("cobaltfin", "only");
  struct Case {
    std::string client;
    std::string instance;
    // Each case has either a session or an error, never both.
    std::string session;  // the instance id of the expected session, or
    std::string error;    // the expected error
  };
  const Case cases[] = {
      {"cobaltfin", "", "only", ""},
      {"cobaltfin", "only", "only", ""},
      {"wrenfold", "a", "a", ""},
      {"wrenfold", "b", "b", ""},
      {"wrenfold", "c", "", "wrenfold instance c not found"},
      {"cobaltfin", "a", "", "cobaltfin instance a not found"},
      {"other", "", "", "other extension is not connected or installed"},
      {"other", "a", "", "other extension is not connected or installed"},
      {"WRENFOLD", "a", "", "WRENFOLD extension is not connected or installed"},
  };
  for (const Case& c : cases) {
    types::Result<std::shared_ptr<ClientSession>> found = hub_->ResolveConn(c.client, c.instance);
    if (c.error.empty()) {
      ASSERT_TRUE(found.ok()) << c.client << "/" << c.instance;
      EXPECT_EQ(found.value()->InstanceID, c.session);
      EXPECT_EQ(found.value()->ClientName, c.client);
    } else {
      ASSERT_FALSE(found.ok()) << c.client << "/" << c.instance;
      EXPECT_EQ(found.error().Message(), c.error);
    }
  }
  types::Result<std::shared_ptr<ClientSession>> ambiguous = hub_->ResolveConn("wrenfold", "");
  ASSERT_FALSE(ambiguous.ok());
  // The instance order in the message is not fixed, so both orders are accepted.
  EXPECT_THAT(ambiguous.error().Message(),
              ::testing::AnyOf("ambiguous_target: multiple wrenfold instances [a b], specify instanceId",
                             "ambiguous_target: multiple wrenfold instances [b a], specify instanceId"));
}

TEST_F(HubTest, ReplyRunsItsHandlerOnceWithTheWholeFrame) {
  StartHub();
  auto sim = Hello("wrenfold", "inst-1");
  const auto session = Session("wrenfold", "inst-1");
  std::string reply;
  sim->SetResponder([&reply](const std::string& request) {
    // The echo reply is kept so the handler's frame can be compared with it byte for byte.
    reply = *websocket::testing::EchoReply(request);
    return std::optional<std::string>(reply);
  });

  HandlerLog replaced;
  HandlerLog handlers;
  // Registering the same id again below replaces this handler, which is then never called.
  hub_->RegisterCallback("req-1", session, replaced.Handler());
  Request(session, "req-1", handlers.Handler());
  ASSERT_TRUE(Eventually([&] { return handlers.Count() == 1; }));
  EXPECT_THAT(handlers.Frames(), ElementsAre(reply));
  EXPECT_EQ(replaced.Count(), 0u);

  // The same id again, and an id whose handler was removed: dropped silently.
  sim->SendEnvelope("response.query_x_tabs_status", "{}", "req-1");
  HandlerLog removed;
  hub_->RegisterCallback("req-2", session, removed.Handler());
  hub_->RemoveCallback("req-2");
  sim->SendEnvelope("response.query_x_tabs_status", "{}", "req-2");
  // Frames are handled in order, so the pong shows both stray replies were handled first.
  ASSERT_TRUE(sim->WaitForID(sim->SendPing()));
  EXPECT_EQ(handlers.Count(), 1u);
  EXPECT_EQ(removed.Count(), 0u);
}

TEST_F(HubTest, HubTypesFromTheExtensionCountAsReplies) {
  StartHub();
  auto sim = Hello("wrenfold", "inst-1", {.answerRequests = false});
  const auto session = Session("wrenfold", "inst-1");
  // Even types that only the hub itself sends are matched to a waiting request by id.
  for (const std::string type : {"pong", "server.hello_ack", "response.error"}) {
    HandlerLog handlers;
    hub_->RegisterCallback("id-" + type, session, handlers.Handler());
    sim->SendEnvelope(type, "{}", "id-" + type);
    EXPECT_TRUE(Eventually([&] { return handlers.Count() == 1; })) << type;
  }
}

TEST_F(HubTest, OnlyTheTargetSessionsConnectionCanAnswerARequest) {
  StartHub();
  auto target = Hello("wrenfold", "target", {.answerRequests = false});
  auto other = Hello("wrenfold", "other", {.answerRequests = false});
  auto bare = Connect();
  HandlerLog handlers;
  Request(Session("wrenfold", "target"), "req-1", handlers.Handler());
  ASSERT_TRUE(target->WaitForID("req-1"));

  // Replies with the right id from another session or from a connection without a session are
  // ignored.
  other->SendEnvelope("response.query_x_tabs_status", R"({"from":"other"})", "req-1");
  bare->SendEnvelope("response.query_x_tabs_status", R"({"from":"bare"})", "req-1");
  // Each pong or log line shows the stray reply before it was handled and dropped.
  ASSERT_TRUE(other->WaitForID(other->SendPing()));
  LogWindow log;
  const std::string barePing = bare->SendPing();
  ASSERT_TRUE(Eventually([&] { return !log.Starting("[WS] received ping from unknown connection: id=" + barePing).empty(); }));
  EXPECT_EQ(handlers.Count(), 0u);

  // The target's reply is delivered with its payload as sent.
  target->SendEnvelope("response.query_x_tabs_status", R"({"from":"target"})", "req-1");
  ASSERT_TRUE(Eventually([&] { return handlers.Count() == 1; }));
  EXPECT_THAT(handlers.Frames(), ElementsAre(HasSubstr(R"("payload":{"from":"target"})")));
}

TEST_F(HubTest, ClosingSessionAnswersOnlyItsOwnWaitingRequests) {
  StartHub();
  auto closing = Hello("wrenfold", "closing", {.answerRequests = false});
  auto staying = Hello("wrenfold", "staying", {.answerRequests = false});
  HandlerLog closingHandlers;
  HandlerLog stayingHandlers;
  // Three requests wait on the closing session and one on the staying one.
  for (const char* id : {"c1", "c2", "c3"}) Request(Session("wrenfold", "closing"), id, closingHandlers.Handler());
  Request(Session("wrenfold", "staying"), "s1", stayingHandlers.Handler());
  ASSERT_TRUE(closing->WaitForID("c3"));
  ASSERT_TRUE(staying->WaitForID("s1"));

  closing->Close();
  // The close answers every waiting request of that session with the disconnected answer.
  ASSERT_TRUE(Eventually([&] { return closingHandlers.Count() == 3; }));
  EXPECT_THAT(closingHandlers.Frames(), UnorderedElementsAre(DisconnectedAnswer("c1"), DisconnectedAnswer("c2"),
                                                             DisconnectedAnswer("c3")));
  EXPECT_EQ(stayingHandlers.Count(), 0u);
  // The staying request was left registered and still takes a normal reply.
  staying->SendEnvelope("response.query_x_tabs_status", "{}", "s1");
  EXPECT_TRUE(Eventually([&] { return stayingHandlers.Count() == 1; }));
  EXPECT_THAT(stayingHandlers.Frames(), ElementsAre(Not(HasSubstr("session_disconnected"))));
}

TEST_F(HubTest, SendJSONReportsEncodingFailures) {
  StartHub();
  Hello("wrenfold", "inst-1");
  // The payload is raw text that is not valid JSON, so encoding fails and SendJSON returns a
  // status.
  types::RawMessage invalid{"id", "request.x", "TarnlinkCore", "wrenfold", 0, "{not json"};
  EXPECT_TRUE(hub_->SendJSON(Session("wrenfold", "inst-1"), invalid));
}

// ---- hooks ------------------------------------------------------------------------------

TEST_F(HubTest, TaskEventsAndSessionLossesGoToTheHooks) {
  StartHub();
  struct Seen {
    std::mutex mu;
    std::vector<std::string> events;
    std::vector<std::string> closed;
  };
  auto seen = std::make_shared<Seen>();
  hub_->SetHooks({
      .onTaskEvent =
          [seen](const SessionIdentity& from, std::string_view type, const std::string& frame) {
            std::lock_guard guard(seen->mu);
            seen->events.push_back(from.clientName + "/" + from.instanceID + " " + std::string(type) + " " + frame);
          },
      .onSessionClosed =
          [seen](const SessionIdentity& session) {
            std::lock_guard guard(seen->mu);
            seen->closed.push_back(session.clientName + "/" + session.instanceID);
          },
  });
  const auto events = [&] {
    std::lock_guard guard(seen->mu);
    return seen->events;
  };
  const auto closed = [&] {
    std::lock_guard guard(seen->mu);
    return seen->closed;
  };

  auto sim = Hello("wrenfold", "inst-1");
  auto bare = Connect();
  // The progress value overflows a double and the cancelled payload is an array; both are handed
  // on unread.
  const std::string progress = R"({"id":"e1","type":"event.task_progress","payload":{"taskId":"t","progress":1e400}})";
  const std::string cancelled = R"({"id":"e2","type":"event.task_cancelled","payload":[]})";
  LogWindow log;
  sim->Send(progress);
  sim->Send(R"({"id":"r1","type":"response.x","payload":{}})");
  // Frames are handled in order: the pong proves both frames were.
  ASSERT_TRUE(sim->WaitForID(sim->SendPing()));
  // A connection without a session still delivers its task events to the hook.
  bare->Send(cancelled);
  const std::string barePing = bare->SendPing();
  ASSERT_TRUE(Eventually([&] {
    return !log.Starting("[WS] received ping from unknown connection: id=" + barePing).empty();
  }));
  // Whole frames, unread, with the sender's names (none before a hello); the
  // hub itself logs nothing about them.
  EXPECT_THAT(events(), ElementsAre("wrenfold/inst-1 event.task_progress " + progress,
                                    "/ event.task_cancelled " + cancelled));
  // The hub itself logs nothing about the events it hands to the hook.
  EXPECT_TRUE(log.Starting("[WS] invalid task").empty());
  EXPECT_TRUE(closed().empty());

  auto second = Hello("wrenfold", "inst-2");
  // Replacing the first inst-1 session reports it closed at once; Stop then reports the second
  // inst-1 and inst-2.
  auto replacement = Hello("wrenfold", "inst-1");  // closes the first inst-1 session
  EXPECT_THAT(closed(), ElementsAre("wrenfold/inst-1"));
  hub_->Stop();
  EXPECT_THAT(closed(), UnorderedElementsAre("wrenfold/inst-1", "wrenfold/inst-1", "wrenfold/inst-2"));
}

// ---- task events --------------------------------------------------------------------------

class TaskEventTest : public HubTest {
 protected:
  // Runs after the fixture is constructed, so tasks_ already holds a manager when the hooks are
  // set.
  void SetUp() override {
    StartHub();
    hub_->SetHooks(task::HubHooksFor(tasks_));
    owner_ = Hello("wrenfold", "owner");
    stranger_ = Hello("wrenfold", "stranger");
  }

  // A task owned by wrenfold/owner in the starting state.
  std::string StartingTask() {
    types::Result<task::Task> created = tasks_->CreateTask({"wrenfold", "owner", "kind", "inline", {}});
    EXPECT_TRUE(created.ok());
    EXPECT_FALSE(tasks_->MarkReady(created->TaskID, "task-store://" + created->TaskID));
    EXPECT_FALSE(tasks_->MarkStarting(created->TaskID));
    return created->TaskID;
  }

  // Sends an event and waits until the hub has handled it (the ping after it is answered).
  void SendEvent(const std::shared_ptr<ExtensionSim>& sim, const std::string& type,
                 const std::string& payload) {
    sim->SendEnvelope(type, payload);
    ASSERT_TRUE(sim->WaitForID(sim->SendPing()));
  }

  std::shared_ptr<task::Manager> tasks_ = task::NewManager();
  std::shared_ptr<ExtensionSim> owner_;
  std::shared_ptr<ExtensionSim> stranger_;
};

TEST_F(TaskEventTest, EventsFromTheOwnerMoveTheTask) {
  struct Case {
    std::string type;
    // Sprintf fills %s with the task id.
    std::string payload;  // %s: the task id
    task::TaskState state;
    std::string phase;
  };
  const Case cases[] = {
      {"event.task_progress", R"({"taskId":"%s","state":"whatever","phase":"upload","progress":0.25})",
       task::TaskState::Running, "upload"},
      {"event.task_completed", R"({"taskId":"%s","resultRef":""})", task::TaskState::Completed, "done"},
      {"event.task_failed", R"({"taskId":"%s","errorCode":"E1","errorMessage":"broke"})",
       task::TaskState::Failed, ""},
      {"event.task_cancelled", R"({"taskId":"%s","phase":"stopped"})", task::TaskState::Cancelled,
       "stopped"},
  };
  for (const Case& c : cases) {
    const std::string taskID = StartingTask();
    SendEvent(owner_, c.type, types::Sprintf(c.payload, taskID));
    types::Result<task::Task> after = tasks_->GetTask(taskID);
    EXPECT_EQ(after->State, c.state) << c.type;
    EXPECT_EQ(after->Phase, c.phase) << c.type;
  }
  const std::string progressed = StartingTask();
  // The progress value is stored as sent.
  SendEvent(owner_, "event.task_progress", types::Sprintf(R"({"taskId":"%s","progress":0.5})", progressed));
  EXPECT_EQ(tasks_->GetTask(progressed)->Progress, 0.5);
  const std::string failed = StartingTask();
  SendEvent(owner_, "event.task_failed",
            types::Sprintf(R"({"taskId":"%s","errorCode":"E1","errorMessage":"broke"})", failed));
  EXPECT_EQ(tasks_->GetTask(failed)->ErrorCode, "E1");
  EXPECT_EQ(tasks_->GetTask(failed)->ErrorMessage, "broke");
}

TEST_F(TaskEventTest, RefusedEventsAreLoggedAndChangeNothing) {
  const std::string taskID = StartingTask();
  struct Case {
    std::shared_ptr<ExtensionSim> sender;
    std::string type;
    std::string payload;
    std::string line;
  };
  // The first four fail the owner check; the last four have payloads of the wrong shape.
  const Case cases[] = {
      {stranger_, "event.task_progress", R"({"taskId":"%s"})",
       "[WS] task progress owner check failed: taskId=%s client=wrenfold instance=stranger "
       "err=unauthorized: owner mismatch for task %s"},
      {stranger_, "event.task_completed", R"({"taskId":"%s"})",
       "[WS] task completed owner check failed: taskId=%s client=wrenfold instance=stranger "
       "err=unauthorized: owner mismatch for task %s"},
      {stranger_, "event.task_failed", R"({"taskId":"%s"})",
       "[WS] task failed owner check failed: taskId=%s client=wrenfold instance=stranger "
       "err=unauthorized: owner mismatch for task %s"},
      {stranger_, "event.task_cancelled", R"({"taskId":"%s"})",
       "[WS] task cancelled owner check failed: taskId=%s client=wrenfold instance=stranger "
       "err=unauthorized: owner mismatch for task %s"},
      {owner_, "event.task_progress", R"({"taskId":5})",
       "[WS] invalid task progress event: %v"},
      {owner_, "event.task_completed", R"({"taskId":"%s","resultRef":7})",
       "[WS] invalid task completed event: %v"},
      {owner_, "event.task_failed", R"([])", "[WS] invalid task failed event: %v"},
      {owner_, "event.task_cancelled", R"({"phase":false})", "[WS] invalid task cancelled event: %v"},
  };
  for (const Case& c : cases) {
    LogWindow log;
    SendEvent(c.sender, c.type, types::Sprintf(c.payload, taskID));
    // A %v marker means only the text before it is checked, since the error detail varies.
    if (c.line.find("%v") != std::string::npos) {
      const std::string prefix = c.line.substr(0, c.line.find("%v"));
      EXPECT_THAT(log.Starting(prefix), ::testing::SizeIs(1)) << c.type;
    } else {
      // The line names the task id twice, once in the message and once in the error.
      EXPECT_TRUE(log.Has(types::Sprintf(c.line, taskID, taskID))) << c.line;
    }
  }
  // None of the refused events moved the task.
  EXPECT_EQ(tasks_->GetTask(taskID)->State, task::TaskState::Starting);

  // Rejected by the task manager after the owner check.
  const Case rejected[] = {
      {owner_, "event.task_completed", R"({"taskId":"%s","resultRef":"a"})", ""},
      {owner_, "event.task_progress", R"({"taskId":"%s"})",
       "[WS] task progress rejected: taskId=%s state update failed: invalid state transition: "
       "completed -> running"},
      {owner_, "event.task_completed", R"({"taskId":"%s","resultRef":"a"})",
       "[WS] task completed event rejected: taskId=%s err=invalid state transition: completed -> "
       "completed"},
      {owner_, "event.task_failed", R"({"taskId":"%s"})",
       "[WS] task failed event rejected: taskId=%s err=invalid state transition: completed -> failed"},
      {owner_, "event.task_cancelled", R"({"taskId":"%s"})",
       "[WS] task cancelled event rejected: taskId=%s err=invalid state transition: completed -> "
       "cancelled"},
  };
  for (const Case& c : rejected) {
    LogWindow log;
    SendEvent(c.sender, c.type, types::Sprintf(c.payload, taskID));
    if (!c.line.empty()) {
      EXPECT_TRUE(log.Has(types::Sprintf(c.line, taskID))) << c.line;
    }
  }
  EXPECT_EQ(tasks_->GetTask(taskID)->State, task::TaskState::Completed);

  const std::string stored = StartingTask();
  // A result ref stored earlier must match the one the completion event carries.
  ASSERT_FALSE(tasks_->SetResultRef(stored, "task-result://a"));
  LogWindow log;
  SendEvent(owner_, "event.task_completed",
            types::Sprintf(R"({"taskId":"%s","resultRef":"task-result://b"})", stored));
  EXPECT_TRUE(log.Has(types::Sprintf(
      "[WS] task completed event rejected: taskId=%s err=resultRef mismatch: task-result://a != "
      "task-result://b",
      stored)));
  // The mismatched completion is refused and the task stays running.
  EXPECT_EQ(tasks_->GetTask(stored)->State, task::TaskState::Running);
}

TEST_F(TaskEventTest, EventOnAConnectionWithoutSessionIsCheckedWithEmptyNames) {
  const std::string taskID = StartingTask();
  auto bare = Connect();
  LogWindow log;
  // Without a session the sender's names are empty, so the owner check fails for any task.
  bare->SendEnvelope("event.task_progress", types::Sprintf(R"({"taskId":"%s"})", taskID));
  EXPECT_TRUE(log.Eventually(types::Sprintf(
      "[WS] task progress owner check failed: taskId=%s client= instance= err=unauthorized: owner "
      "mismatch for task %s",
      taskID, taskID)));
  LogWindow unknown;
  // A task the manager does not know gives a not-found error from the same check.
  bare->SendEnvelope("event.task_cancelled", R"({"taskId":"task_missing"})");
  EXPECT_TRUE(unknown.Eventually(
      "[WS] task cancelled owner check failed: taskId=task_missing client= instance= err=task "
      "task_missing not found"));
}

// ---- instance list ---------------------------------------------------------------------------

TEST_F(HubTest, InstanceListIsWrittenWithItsKeysInOrder) {
  StartHub();
  // An empty list encodes as an empty array.
  EXPECT_EQ(*EncodeInstances(hub_->GetInstances()), "[]");
  // An instance id chosen by the client with a "tmp-" prefix is still expected to be flagged
  // temporary.
  Hello("wrenfold", "tmp-chosen", {.instanceName = "", .clientVersion = "1.2", .capabilities = {}});
  Hello("cobaltfin", "named", {.instanceName = "Home <&>", .clientVersion = "3", .capabilities = {"chat", "x"}});

  std::vector<std::string> texts;
  for (const InstanceSnapshot& instance : hub_->GetInstances()) {
    types::json::Writer out;
    WriteJSON(out, instance);
    texts.push_back(out.text());
  }
  // connectedAt and lastSeenAt vary with the clock, so they are matched as RFC 3339 strings.
  const std::string time = R"re("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]{1,9})?(Z|[+-][0-9]{2}:[0-9]{2})")re";
  EXPECT_THAT(texts,
              UnorderedElementsAre(
                  ::testing::MatchesRegex(R"(\{"clientName":"wrenfold","instanceId":"tmp-chosen",)"
                                        R"("clientVersion":"1\.2","capabilities":\[\],"connectedAt":)" +
                                        time + R"(,"lastSeenAt":)" + time + R"(,"isTemporary":true\})"),
                  ::testing::MatchesRegex(R"(\{"clientName":"cobaltfin","instanceId":"named",)"
                                        R"("instanceName":"Home \\u003c\\u0026\\u003e","clientVersion":"3",)"
                                        R"("capabilities":\["chat","x"\],"connectedAt":)" +
                                        time + R"(,"lastSeenAt":)" + time + R"(,"isTemporary":false\})")));
}

// ---- upgrade ------------------------------------------------------------------------------------

TEST_F(HubTest, UpgradeFromAForeignOriginIsRefusedWith403) {
  StartHub();
  LogWindow log;
  auto refused = ExtensionSim::Create(simIo_.executor(), {.origin = "https://x.com.evil.com"});
  sims_.push_back(refused);
  // Connect fails, and the simulator keeps the HTTP status of the refusal.
  EXPECT_TRUE(refused->Connect(endpoint_));
  EXPECT_EQ(refused->RefusedStatus(), 403);
  const std::string prefix = "[WS] upgrade error: request from 127.0.0.1:";
  ASSERT_TRUE(Eventually([&] { return log.Starting(prefix).size() == 1; }));
  const std::string line = log.Starting(prefix).at(0);
  // The log line quotes the refused origin together with the request method and path.
  EXPECT_TRUE(line.ends_with(R"( refused: origin "https://x.com.evil.com" not allowed: GET "/")")) << line;

  // An extension-scheme origin and one https origin are both let through, and each hello is
  // acknowledged.
  for (const char* origin : {"chrome-extension://abcdefghijklmnop", "https://chatgpt.com"}) {
    auto allowed = Connect({.clientName = "cobaltfin", .instanceID = origin, .origin = origin});
    EXPECT_TRUE(allowed->Hello().ok()) << origin;
  }
}

// ---- other clients and many sessions ----------------------------------------------------------

TEST_F(HubTest, InteroperatesWithPythonWebsockets) {
  // Skipped rather than failed when the interpreter is missing.
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  StartHub();
  // The process id in the name keeps concurrent test runs from sharing one script.
  const std::filesystem::path script =
      std::filesystem::temp_directory_path() / ("hub_interop_" + std::to_string(::getpid()) + ".py");
  std::ofstream(script) << R"PY(
import asyncio, json, sys
import websockets

async def main(port):
    async with websockets.connect(f"ws://127.0.0.1:{port}/interop") as ws:
        await ws.send(json.dumps({"id": "py-hello", "type": "client.hello", "source": "py",
                                  "target": "TarnlinkCore", "timestamp": 1,
                                  "payload": {"clientName": "cobaltfin", "instanceId": "py-1",
                                              "capabilities": ["chat"]}}))
        ack = json.loads(await asyncio.wait_for(ws.recv(), 10))
        assert ack["id"] == "py-hello" and ack["type"] == "server.hello_ack", ack
        assert ack["payload"]["heartbeatIntervalMs"] == 20000, ack
        await ws.send(json.dumps({"id": "py-ping", "type": "ping"}))
        pong = json.loads(await asyncio.wait_for(ws.recv(), 10))
        assert list(pong) == ["id", "type", "source", "target", "timestamp", "payload"], pong
        assert pong["id"] == "py-ping" and pong["type"] == "pong" and pong["target"] == "cobaltfin", pong
        assert pong["payload"] == {}, pong

asyncio.run(main(int(sys.argv[1])))
)PY";
  const std::string command =
      "/usr/bin/python3 " + script.string() + " " + std::to_string(endpoint_.port()) + " 2>&1";
  // The script's assertions make it exit nonzero, so any mismatch shows up as a nonzero status.
  const int status = std::system(command.c_str());
  std::filesystem::remove(script);
  EXPECT_EQ(status, 0);
}

TEST_F(HubTest, AThousandSessionsAllGetTheirPongs) {
  StartHub();
  constexpr int kSessions = 1000;
  std::vector<std::shared_ptr<ExtensionSim>> sims;
  for (int i = 0; i < kSessions; ++i) {
    // Client names alternate, so half the sessions belong to each client.
    sims.push_back(Connect({.clientName = i % 2 ? "wrenfold" : "cobaltfin",
                            .instanceID = "many-" + std::to_string(i)}));
  }
  std::vector<std::string> hellos;
  // All hellos are sent before any is awaited, so the hub handles them concurrently.
  for (auto& sim : sims) hellos.push_back(sim->SendHello());
  for (int i = 0; i < kSessions; ++i) ASSERT_TRUE(sims[i]->WaitForID(hellos[i])) << i;
  // Every hello created its own instance; none replaced another.
  EXPECT_EQ(hub_->GetInstances().size(), static_cast<std::size_t>(kSessions));

  std::vector<std::string> pings;
  for (auto& sim : sims) pings.push_back(sim->SendPing());
  for (int i = 0; i < kSessions; ++i) ASSERT_TRUE(sims[i]->WaitForID(pings[i])) << i;
}

}  // namespace
}  // namespace websocket
