#pragma once
// websocket::Server, the hub: the core's WebSocket endpoint for extension
// instances.
//
// It listens on every distinct enabled address, upgrades requests on any path,
// turns a connection into a session at its "client.hello", answers pings,
// closes sessions that stay silent too long and sessions whose peer stops
// taking what they send (pings from it do not keep them), carries requests to
// a session and replies back to one-shot reply handlers, and hands task
// events and session losses to hooks its owner sets.
//
// Everything runs asynchronously on the executor the hub is given; the owner
// runs that executor's io_context on a few threads. Each connection works on a
// strand of its own: its reads, the frame dispatch, its sessions' writers and
// its close. The next frame of a connection is read only after the previous
// frame's dispatch has finished, including the close of a replaced session
// and any reply handler. The hub lock (mu_) guards the session table and the
// reply-handler tables and is never held while a close, a reply handler or a
// hook runs.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "config/config.hpp"
#include "platform/listener.hpp"
#include "types/error.hpp"
#include "types/hub_hooks.hpp"
#include "types/json.hpp"
#include "types/message.hpp"
#include "websocket/callbacks.hpp"
#include "websocket/session.hpp"

namespace websocket {

namespace detail {
class Connection;
}  // namespace detail

// One connected instance as reported outside the hub.
struct InstanceSnapshot {
  std::string ClientName;
  std::string InstanceID;    // the instance id the session is kept under
  std::string InstanceName;  // left out of the JSON when empty
  std::string ClientVersion;
  std::vector<std::string> Capabilities;
  std::chrono::system_clock::time_point ConnectedAt;
  std::chrono::system_clock::time_point LastSeenAt;
  std::string XScreenName;  // left out of the JSON when empty, which it always is
  bool IsTemporary = false;  // the instance id begins with "tmp-"
};

// Keys clientName, instanceId, instanceName, clientVersion, capabilities,
// connectedAt, lastSeenAt, xScreenName, isTemporary, in this order; times as
// RFC 3339 local time.
void WriteJSON(types::json::Writer& out, const InstanceSnapshot& snapshot);
// A compact JSON array of snapshots ("[]" when empty).
types::Result<std::string> EncodeInstances(const std::vector<InstanceSnapshot>& instances);

// Timing of the hub. The defaults are the production values; tests shorten them.
struct ServerOptions {
  // A session whose last readable frame is older than this is closed.
  std::chrono::steady_clock::duration silenceLimit = std::chrono::seconds(60);
  // How often the silence check runs; the first check comes one period after Start.
  std::chrono::steady_clock::duration silenceCheckPeriod = std::chrono::seconds(10);
  // A session whose connection has had bytes to send that its peer did not
  // take for longer than this is closed, like a silent one: a peer that stops
  // reading. One that reads slowly but steadily is never cut. Checked a tenth
  // of it apart (at most 1 s); a connection with nothing to send is never
  // judged.
  std::chrono::steady_clock::duration writeStallLimit = std::chrono::seconds(30);
  // How long a close waits for the session's writer to end.
  std::chrono::steady_clock::duration writerWait = std::chrono::seconds(5);
  // The time from the accept to the connection's first "client.hello" that
  // makes a session, the upgrade included. A connection with no session by
  // then is closed without a log line; one that said hello is never timed
  // by this again.
  std::chrono::steady_clock::duration helloLimit = std::chrono::seconds(30);
};

// ReplyHandler (websocket/callbacks.hpp) is a one-shot reply handler: it
// takes the whole text of the answering frame, and runs on the answering
// connection's strand, before that connection's next frame is read, or on the
// closing path with the "response.error" answer.

using types::HubHooks;
using types::SessionIdentity;

class Server : public std::enable_shared_from_this<Server> {
 public:
  // A hub with empty tables, no listeners and no hooks.
  static std::shared_ptr<Server> Create(boost::asio::any_io_executor executor,
                                        ServerOptions options = {});

  // Use Create; the tag keeps construction to it.
  struct ConstructionTag {
   private:
    friend class Server;
    ConstructionTag() = default;
  };
  Server(ConstructionTag, boost::asio::any_io_executor executor, ServerOptions options);

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server();

  // Sets the hooks that receive task events and session losses; an empty
  // hook drops what it would receive.
  void SetHooks(HubHooks hooks);

  // Binds a listener for every distinct enabled address (ip ":" port, no
  // brackets) before it returns, starts accepting on them and starts the
  // silence check and the write-stall check. A listener that cannot bind is
  // logged and skipped; the result then carries the first such error. The
  // others keep serving.
  types::Status Start(const std::vector<config::ListenAddress>& addresses);

  // Ends the silence and write-stall checks, closes the listeners and the
  // connections still waiting for their upgrade, then closes every session
  // one after another, each waiting up to the writer bound for its writer,
  // and empties the tables. Blocks its caller until done; call it from a
  // thread that does not run the hub's io_context while other threads do. A
  // second Stop returns at once.
  void Stop();

  // The endpoints the listeners are bound to, in start order (port 0 resolved).
  std::vector<boost::asio::ip::tcp::endpoint> ListenEndpoints() const;

  // The session a request for this client goes to: the one under the
  // instance id when one is given, else the client's only session.
  types::Result<std::shared_ptr<ClientSession>> ResolveConn(std::string_view clientName,
                                                            std::string_view instanceID) const;

  // Encodes the record as compact JSON and queues it on the session without
  // waiting: the encoder's error, "session closed" or "send queue full".
  template <class Record>
  types::Status SendJSON(const std::shared_ptr<ClientSession>& session, const Record& record) {
    types::Result<std::string> encoded = types::Encode(record);
    if (!encoded) return encoded.error();
    return session->Send(std::move(encoded).value());
  }

  // Keeps `handler` for the reply with this id from this session's connection,
  // replacing an earlier handler under the same id. The handler runs at most
  // once: with the reply, or with the "response.error" answer when the
  // session closes first.
  void RegisterCallback(const std::string& messageID, const std::shared_ptr<ClientSession>& session,
                        ReplyHandler handler);
  // Forgets the handler of this id unless something has taken it already.
  void RemoveCallback(const std::string& messageID);

  // A copy of every connected instance, in no fixed order.
  std::vector<InstanceSnapshot> GetInstances() const;

 private:
  using ConnPtr = std::shared_ptr<detail::Connection>;
  using SessionPtr = std::shared_ptr<ClientSession>;
  using Done = std::function<void()>;


  // Connections.
  void onAccepted(boost::asio::ip::tcp::socket socket, platform::ConnectionSlots::Slot slot);
  void readUpgrade(const ConnPtr& conn);
  void handleConn(const ConnPtr& conn);
  void readNext(const ConnPtr& conn);
  void readFailed(const ConnPtr& conn, const std::string& error);
  void handleConnFault(const ConnPtr& conn, std::string_view what);
  void armHelloLimit(const ConnPtr& conn);
  void closeUnheard(const ConnPtr& conn);
  bool hasSession(const ConnPtr& conn) const;
  void forgetUpgrading(const detail::Connection* conn);

  // Frame dispatch.
  void handleMessage(const ConnPtr& conn, std::string frame, Done done);
  void handleClientHello(const ConnPtr& conn, const std::string& frame, Done done);
  void sendHelloAck(const SessionPtr& session, const std::string& helloID);
  void handlePing(const ConnPtr& conn, const std::string& pingID);
  void sendPong(const SessionPtr& session, const std::string& pingID);
  void touchConn(const ConnPtr& conn);
  void handleReply(const ConnPtr& conn, const std::string& messageID, const std::string& frame);
  void passTaskEvent(const ConnPtr& conn, const std::string& type, const std::string& frame);

  // The first session of a connection; call under mu_.
  SessionPtr sessionByConnLocked(const ConnPtr& conn) const;
  std::string connClientNameLocked(const ConnPtr& conn) const;

  // Silence check.
  void scheduleHeartbeat(std::chrono::steady_clock::time_point at);
  void runHeartbeat(std::chrono::steady_clock::time_point due);

  // Write-stall check.
  std::chrono::steady_clock::duration writeSweepPeriod() const;
  void scheduleWriteSweep();
  void runWriteSweep();
  void judgeWriteStall(const ConnPtr& conn);
  void closeStalled(const ConnPtr& conn, std::chrono::steady_clock::duration stalled);

  // Close.
  void closeSessionWithReason(const SessionPtr& session, std::string reason, Done done,
                              const std::string& cause = {});
  void closeSession(const SessionPtr& session, Done done);
  void closeSessionByConn(const ConnPtr& conn, std::string reason, Done done);
  void waitForWriter(const SessionPtr& session);
  void afterWriter(const SessionPtr& session);
  void cleanupSessionCallbacks(const std::string& sessionID);
  void removeSession(const SessionPtr& session);
  enum class CloseCause { Silence, Stop };
  void closeInTurn(std::shared_ptr<const std::vector<SessionPtr>> sessions, std::size_t next,
                   CloseCause cause, Done done);
  void unindexLocked(const SessionPtr& session);
  bool stopped() const;
  void onWriteError(const SessionPtr& session, const std::string& error);

  std::shared_ptr<const HubHooks> hooks() const;

  boost::asio::any_io_executor executor_;
  const ServerOptions options_;

  mutable std::shared_mutex mu_;  // the hub lock
  std::unordered_map<std::string, std::unordered_map<std::string, SessionPtr>> sessions_;
  // The sessions of each connection in the order they said hello: the
  // lookup by connection without a scan of the whole table.
  std::unordered_map<const detail::Connection*, std::vector<SessionPtr>> sessionsByConn_;
  bool stopped_ = false;  // the stop signal
  std::shared_ptr<const HubHooks> hooks_ = std::make_shared<const HubHooks>();

  // Requests waiting for their reply, under locks of their own.
  detail::CallbackTable pendingCallbacks_;

  mutable std::mutex listenersMu_;
  std::vector<std::shared_ptr<platform::Listener>> listeners_;
  bool listenersClosed_ = false;
  // Connections still plain HTTP; Stop drops them.
  std::unordered_map<const detail::Connection*, std::weak_ptr<detail::Connection>> upgrading_;

  boost::asio::steady_timer heartbeat_;  // on a strand of its own
  boost::asio::steady_timer writeSweep_;  // on a strand of its own
};

}  // namespace websocket
