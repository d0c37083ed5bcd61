#include "websocket/server.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <new>
#include <set>
#include <utility>

#include "platform/answer_headers.hpp"
#include "platform/http_read.hpp"
#include "platform/log.hpp"
#include "platform/request_gate.hpp"
#include "platform/runtime.hpp"
#include "types/format.hpp"
#include "websocket/connection.hpp"
#include "websocket/timetext.hpp"

namespace websocket {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using types::CutForLog;

namespace {

// The largest header section of an upgrade request (request line, fields,
// blank line).
constexpr std::size_t kUpgradeHeaderLimit = 1 << 20;
// What a message read asks the buffer for at once: as much again as the
// message has brought so far, at least kFirstMessageRead and at most
// kMessageReadAhead. A frame's declared length never allocates ahead of the
// bytes that arrived: the buffer holds at most about twice them.
constexpr std::size_t kFirstMessageRead = 16 * 1024;
constexpr std::size_t kMessageReadAhead = 4 * 1024 * 1024;
// The most room a connection's read buffer keeps between messages.
constexpr std::size_t kKeptReadBuffer = 64 * 1024;

std::string NewUUID() {
  thread_local boost::uuids::random_generator generator;
  return boost::uuids::to_string(generator());
}

bool IsTaskEvent(std::string_view type) {
  return type == types::TypeTaskProgress || type == types::TypeTaskCompleted ||
         type == types::TypeTaskFailed || type == types::TypeTaskCancelled;
}

// The answer a waiting request gets when its session closes.
std::string SessionDisconnectedAnswer(const std::string& messageID) {
  types::json::Writer out;
  out.BeginObject();
  out.Member("id", messageID);
  out.Key("payload").BeginObject();
  out.Member("code", "session_disconnected").Member("message", "WebSocket session disconnected");
  out.EndObject();
  out.Member("type", types::TypeResponseError);
  out.EndObject();
  return out.text();
}

}  // namespace

// ---- instance records ----------------------------------------------------------

void WriteJSON(types::json::Writer& out, const InstanceSnapshot& snapshot) {
  out.BeginObject();
  out.Member("clientName", snapshot.ClientName).Member("instanceId", snapshot.InstanceID);
  if (!snapshot.InstanceName.empty()) out.Member("instanceName", snapshot.InstanceName);
  out.Member("clientVersion", snapshot.ClientVersion).Member("capabilities", snapshot.Capabilities);
  out.Member("connectedAt", FormatRFC3339(snapshot.ConnectedAt));
  out.Member("lastSeenAt", FormatRFC3339(snapshot.LastSeenAt));
  if (!snapshot.XScreenName.empty()) out.Member("xScreenName", snapshot.XScreenName);
  out.Member("isTemporary", snapshot.IsTemporary);
  out.EndObject();
}

types::Result<std::string> EncodeInstances(const std::vector<InstanceSnapshot>& instances) {
  // The fields' own bytes and room for the keys, times and quotes: a list
  // with fields of megabytes is then written without growing its text.
  std::size_t size = 2;
  for (const InstanceSnapshot& snapshot : instances) {
    size += 256 + snapshot.ClientName.size() + snapshot.InstanceID.size() + snapshot.InstanceName.size() +
            snapshot.ClientVersion.size() + snapshot.XScreenName.size();
    for (const std::string& capability : snapshot.Capabilities) size += 3 + capability.size();
  }
  types::json::Writer out;
  out.Reserve(size);
  out.BeginArray();
  for (const InstanceSnapshot& snapshot : instances) WriteJSON(out, snapshot);
  out.EndArray();
  return std::move(out).Finish();
}

// ---- the hub -------------------------------------------------------------------

std::shared_ptr<Server> Server::Create(net::any_io_executor executor, ServerOptions options) {
  return std::make_shared<Server>(ConstructionTag{}, std::move(executor), options);
}

Server::Server(ConstructionTag, net::any_io_executor executor, ServerOptions options)
    : executor_(executor),
      options_(options),
      heartbeat_(net::make_strand(executor)),
      writeSweep_(net::make_strand(executor)) {}

Server::~Server() = default;

void Server::SetHooks(HubHooks hooks) {
  auto shared = std::make_shared<const HubHooks>(std::move(hooks));
  std::unique_lock lock(mu_);
  hooks_ = std::move(shared);
}

std::shared_ptr<const HubHooks> Server::hooks() const {
  std::shared_lock lock(mu_);
  return hooks_;
}

bool Server::stopped() const {
  std::shared_lock lock(mu_);
  return stopped_;
}

// Deliberate change from a start that only logs: binding happens here, on the
// caller's thread, and the first failure is also returned so that the service
// assembly can report it. The log lines stay the same and the listeners that
// did bind keep serving.
types::Status Server::Start(const std::vector<config::ListenAddress>& addresses) {
  std::set<std::string> started;
  types::Status firstFailure;
  for (const config::ListenAddress& address : addresses) {
    if (!address.Enabled) continue;
    const std::string listenText = address.IP + ":" + std::to_string(address.Port);
    if (!started.insert(listenText).second) continue;

    platform::Logf("[WS] listening on %s", listenText);
    auto listener = std::make_shared<platform::Listener>(
        executor_,
        [weak = weak_from_this()](tcp::socket socket, platform::ConnectionSlots::Slot slot) {
          if (std::shared_ptr<Server> server = weak.lock()) server->onAccepted(std::move(socket), std::move(slot));
        },
        platform::Listener::ExecutorChooser(), "[WS]");
    if (types::Status failure = listener->Listen(listenText)) {
      platform::Logf("[WS] address %s error: %v", listenText, *failure);
      if (!firstFailure) firstFailure = types::Errorf("address %s error: %v", listenText, *failure);
      continue;
    }
    {
      std::lock_guard guard(listenersMu_);
      listeners_.push_back(listener);
    }
    listener->Accept();
  }
  scheduleHeartbeat(std::chrono::steady_clock::now() + options_.silenceCheckPeriod);
  scheduleWriteSweep();
  return firstFailure;
}

std::vector<tcp::endpoint> Server::ListenEndpoints() const {
  std::lock_guard guard(listenersMu_);
  std::vector<tcp::endpoint> endpoints;
  for (const auto& listener : listeners_) endpoints.push_back(listener->Endpoint());
  return endpoints;
}

void Server::Stop() {
  auto sessions = std::make_shared<std::vector<SessionPtr>>();
  {
    std::unique_lock lock(mu_);
    if (stopped_) return;
    stopped_ = true;
    for (const auto& [clientName, instances] : sessions_) {
      for (const auto& [instanceID, session] : instances) sessions->push_back(session);
    }
  }

  std::vector<std::shared_ptr<platform::Listener>> listeners;
  std::vector<std::weak_ptr<detail::Connection>> upgrading;
  {
    std::lock_guard guard(listenersMu_);
    listenersClosed_ = true;
    listeners = listeners_;
    for (const auto& [key, conn] : upgrading_) upgrading.push_back(conn);
    upgrading_.clear();
  }
  std::vector<std::future<void>> closed;
  for (const auto& listener : listeners) {
    auto done = std::make_shared<std::promise<void>>();
    closed.push_back(done->get_future());
    listener->Close([done] { done->set_value(); });
  }
  for (net::steady_timer* check : {&heartbeat_, &writeSweep_}) {
    auto done = std::make_shared<std::promise<void>>();
    closed.push_back(done->get_future());
    net::dispatch(check->get_executor(), [self = shared_from_this(), check, done] {
      check->cancel();
      done->set_value();
    });
  }
  for (const auto& weak : upgrading) {
    if (ConnPtr conn = weak.lock()) net::dispatch(conn->executor(), [conn] { conn->CloseSocket(); });
  }
  for (auto& future : closed) future.wait();

  auto allClosed = std::make_shared<std::promise<void>>();
  std::future<void> allClosedFuture = allClosed->get_future();
  closeInTurn(sessions, 0, CloseCause::Stop, [allClosed] { allClosed->set_value(); });
  allClosedFuture.wait();

  std::unique_lock lock(mu_);
  sessions_.clear();
  sessionsByConn_.clear();
  lock.unlock();
  pendingCallbacks_.Clear();
}

// ---- connections ---------------------------------------------------------------

void Server::onAccepted(tcp::socket socket, platform::ConnectionSlots::Slot slot) {
  std::weak_ptr<Server> weak = weak_from_this();
  auto conn = std::make_shared<detail::Connection>(
      std::move(socket),
      [weak](const ConnPtr& failed, std::string_view what) {
        if (std::shared_ptr<Server> server = weak.lock()) server->handleConnFault(failed, what);
      },
      std::move(slot));
  {
    std::lock_guard guard(listenersMu_);
    if (listenersClosed_) return;  // the socket closes with `conn`
    upgrading_.emplace(conn.get(), conn);
  }
  net::dispatch(conn->executor(), [self = shared_from_this(), conn = conn->Ref()] {
    self->armHelloLimit(conn);
    self->readUpgrade(conn);
  });
}

// A connection that says nothing holds a descriptor for good: from the accept
// it has the hello limit to upgrade and say a hello that makes a session.
// The timer holds the connection weakly, so a connection that ends earlier
// goes at once. Runs on the connection's strand, as the timer does.
void Server::armHelloLimit(const ConnPtr& conn) {
  conn->helloDeadline().expires_after(options_.helloLimit);
  conn->helloDeadline().async_wait(
      [weak = weak_from_this(), weakConn = std::weak_ptr<detail::Connection>(conn)](beast::error_code ec) {
        if (ec) return;
        std::shared_ptr<Server> self = weak.lock();
        ConnPtr quiet = weakConn.lock();
        if (self && quiet) self->closeUnheard(quiet);
      });
}

// Closing every connection that stays quiet would flood the bounded core log
// with lines that say nothing, so these closes are not logged.
void Server::closeUnheard(const ConnPtr& conn) {
  if (hasSession(conn)) return;
  forgetUpgrading(conn.get());
  conn->CloseUnheard();
}

bool Server::hasSession(const ConnPtr& conn) const {
  std::shared_lock lock(mu_);
  return sessionByConnLocked(conn) != nullptr;
}

// A handler of the connection threw: the connection ends, and its session
// closes through the close sequence, as after a read error.
void Server::handleConnFault(const ConnPtr& conn, std::string_view what) {
  platform::Logf("[WS] connection error: remote=%s err=%v", conn->Remote(), CutForLog(what));
  forgetUpgrading(conn.get());
  closeSessionByConn(conn, "connection error: " + std::string(what), [conn] {
    net::dispatch(conn->executor(), [conn] { conn->CloseSocket(); });
  });
}

void Server::forgetUpgrading(const detail::Connection* conn) {
  std::lock_guard guard(listenersMu_);
  upgrading_.erase(conn);
}

namespace {

// Answers an upgrade request that is not let through, then closes.
void Refuse(const std::shared_ptr<detail::Connection>& conn, http::status status, unsigned version) {
  auto response = std::make_shared<http::response<http::string_body>>(status, version);
  response->set(http::field::content_type, "text/plain; charset=utf-8");
  response->body() = std::string(http::obsolete_reason(status)) + "\n";
  response->keep_alive(false);
  response->prepare_payload();
  http::async_write(conn->ws().next_layer(), *response,
                    [conn = conn->Ref(), response](beast::error_code, std::size_t) { conn->CloseSocket(); });
}

// `[WS] upgrade error: request from <remote> refused: <why>: <method> "<target>"`.
void LogUpgradeRefusal(const detail::Connection& conn, std::string_view why,
                       const http::request<http::string_body>& request) {
  platform::Logf("[WS] upgrade error: request from %s refused: %s: %s %q", conn.Remote(), why,
                 CutForLog(request.method_string()), CutForLog(request.target()));
}

// The handshake's answer, built by the WebSocket layer, passes the check that
// every REST answer passes (platform/answer_headers.hpp): an answer with a
// header that cannot be sent becomes a 500, and the returned flag names that
// header. Today its headers are the layer's own and the digest of the key.
std::shared_ptr<std::optional<platform::UnsendableHeader>> GuardHandshakeAnswer(detail::Connection& conn) {
  auto withheld = std::make_shared<std::optional<platform::UnsendableHeader>>();
  conn.ws().set_option(
      beast::websocket::stream_base::decorator([withheld](beast::websocket::response_type& answer) {
        *withheld = platform::FindUnsendableHeader(answer);
        if (!*withheld) return;
        answer = beast::websocket::response_type(http::status::internal_server_error, answer.version());
        answer.set(http::field::content_type, "text/plain; charset=utf-8");
        answer.body() = platform::StatusText(500) + "\n";
        answer.keep_alive(false);
        answer.prepare_payload();
      }));
  return withheld;
}

}  // namespace

// Upgrade step: reads the HTTP request (any path) and accepts it as a
// WebSocket connection when it is an upgrade that passes the gate (a name of
// this machine, an allowed origin, no browser's request without one). A
// header section over the limit, or a field too long to store, is answered
// 431, a request that cannot be held in memory 413.
void Server::readUpgrade(const ConnPtr& conn) {
  auto parser = std::make_shared<http::request_parser<http::string_body>>();
  platform::AsyncReadMessage(
      conn->ws().next_layer(), conn->buffer(), *parser, kUpgradeHeaderLimit,
      [self = shared_from_this(), conn = conn->Ref(), parser](beast::error_code ec) {
        if (const unsigned status = platform::TooLargeStatus(ec)) {
          self->forgetUpgrading(conn.get());
          platform::Logf("[WS] upgrade error: request from %s refused: %s: %s", conn->Remote(),
                         platform::StatusText(status), ec.message());
          Refuse(conn, static_cast<http::status>(status), parser->get().version());
          return;
        }
        if (ec) {
          self->forgetUpgrading(conn.get());
          conn->CloseSocket();
          return;
        }
        auto request = std::make_shared<http::request<http::string_body>>(parser->release());
        conn->buffer().consume(conn->buffer().size());
        if (!beast::websocket::is_upgrade(*request)) {
          self->forgetUpgrading(conn.get());
          LogUpgradeRefusal(*conn, "websocket: the client is not using the websocket protocol", *request);
          Refuse(conn, http::status::bad_request, request->version());
          return;
        }
        // An upgrade makes an extension's session, which takes requests that
        // act: to the gate it is a route that changes something.
        const platform::GateRequest judged{request->base(), request->method_string(),
                                           [] { return platform::RouteKind::Changes; }, conn->Local()};
        if (const auto refusal = platform::CheckRequestGate(judged)) {
          self->forgetUpgrading(conn.get());
          platform::Logf("[WS] upgrade error: %v",
                         refusal->LogText(conn->Remote(), request->method_string(), request->target()));
          Refuse(conn, http::status::forbidden, request->version());
          return;
        }
        auto withheld = GuardHandshakeAnswer(*conn);
        conn->ws().async_accept(*request, [self, conn, request, withheld](beast::error_code accept_ec) {
          self->forgetUpgrading(conn.get());
          if (*withheld) {
            platform::Logf("[WS] upgrade error: %v",
                           (*withheld)->LogText(conn->Remote(), request->method_string(), request->target()));
            conn->CloseSocket();
            return;
          }
          if (accept_ec) {
            if (!conn->closedUnheard()) LogUpgradeRefusal(*conn, accept_ec.message(), *request);
            conn->CloseSocket();
            return;
          }
          self->handleConn(conn);
        });
      });
}

// Reader: one whole message at a time; the next read starts when the frame's
// dispatch has finished.
void Server::handleConn(const ConnPtr& conn) {
  platform::Logf("[WS] new connection from remote=%s", conn->Remote());
  conn->ws().read_message_max(0);  // no size limit
  conn->ws().text(true);
  readNext(conn);
}

// A message is read a piece at a time, each at most as large as what it
// brought so far (kFirstMessageRead to begin with), so that the buffer grows
// with the bytes that arrive, whatever length a frame declares. The room for
// a piece is made before the read starts: a message too large for the memory
// left fails the connection like any read error.
void Server::readNext(const ConnPtr& conn) {
  const std::size_t ahead = std::clamp(conn->buffer().size(), kFirstMessageRead, kMessageReadAhead);
  const std::size_t piece = std::min(conn->ws().read_size_hint(conn->buffer()), ahead);
  try {
    conn->buffer().prepare(piece);
  } catch (const std::bad_alloc&) {
    return readFailed(conn, platform::OutOfMemory().message());
  }
  conn->ws().async_read_some(
      conn->buffer(), piece, [self = shared_from_this(), conn = conn->Ref()](beast::error_code ec, std::size_t) {
        if (ec) return self->readFailed(conn, ec.message());
        if (!conn->ws().is_message_done()) return self->readNext(conn);
        std::string frame = beast::buffers_to_string(conn->buffer().data());
        conn->buffer().consume(conn->buffer().size());
        // A large message's room is given back at once: an idle connection
        // keeps no megabytes that its next small frame would not need.
        if (conn->buffer().capacity() > kKeptReadBuffer) conn->buffer().shrink_to_fit();
        self->handleMessage(conn, std::move(frame), [self, conn] {
          net::dispatch(conn->executor(), [self, conn] { self->readNext(conn); });
        });
      });
}

void Server::readFailed(const ConnPtr& conn, const std::string& error) {
  if (conn->closedUnheard() && !hasSession(conn)) return;
  platform::Logf("[WS] read error: remote=%s err=%v", conn->Remote(), CutForLog(error));
  closeSessionByConn(conn, "read error: " + error, {});
}

// ---- frame dispatch --------------------------------------------------------------

void Server::handleMessage(const ConnPtr& conn, std::string frame, Done done) {
  types::Result<types::PeekMessage> peek = types::Peek(frame);
  if (!peek) {
    platform::Logf("[WS] malformed message: %v", CutForLog(peek.error().Message()));
    done();
    return;
  }
  touchConn(conn);
  const std::string& type = peek->Type;
  if (type == types::TypePing) {
    handlePing(conn, peek->ID);
  } else if (type == types::TypeClientHello) {
    handleClientHello(conn, frame, std::move(done));
    return;
  } else if (IsTaskEvent(type)) {
    passTaskEvent(conn, type, frame);
  } else {
    handleReply(conn, peek->ID, frame);
  }
  done();
}

void Server::touchConn(const ConnPtr& conn) {
  std::shared_lock lock(mu_);
  if (SessionPtr session = sessionByConnLocked(conn)) session->Touch();
}

Server::SessionPtr Server::sessionByConnLocked(const ConnPtr& conn) const {
  const auto found = sessionsByConn_.find(conn.get());
  if (found == sessionsByConn_.end() || found->second.empty()) return nullptr;
  return found->second.front();
}

std::string Server::connClientNameLocked(const ConnPtr& conn) const {
  const SessionPtr session = sessionByConnLocked(conn);
  return session ? session->ClientName : std::string("unknown");
}

void Server::unindexLocked(const SessionPtr& session) {
  const auto found = sessionsByConn_.find(session->Conn().get());
  if (found == sessionsByConn_.end()) return;
  std::erase(found->second, session);
  if (found->second.empty()) sessionsByConn_.erase(found);
}

void Server::handleClientHello(const ConnPtr& conn, const std::string& frame, Done done) {
  types::Result<types::Message<types::ClientHelloPayload>> hello =
      types::DecodeMessage<types::ClientHelloPayload>(frame);
  if (!hello) {
    platform::Logf("[WS] invalid client.hello: remote=%s err=%v", conn->Remote(),
                   CutForLog(hello.error().Message()));
    done();
    return;
  }
  types::ClientHelloPayload& payload = hello->Payload;
  std::string instanceID = payload.InstanceID.empty() ? "tmp-" + NewUUID() : std::move(payload.InstanceID);
  platform::Logf(
      "[WS] hello: client=%s instance=%s instanceName=%s version=%s remote=%s capabilities=%v",
      CutForLog(payload.ClientName), CutForLog(instanceID), CutForLog(payload.InstanceName),
      CutForLog(payload.ClientVersion), conn->Remote(), CutForLog(types::Sprintf("%v", payload.Capabilities)));

  std::weak_ptr<Server> weak = weak_from_this();
  auto session = std::make_shared<ClientSession>(
      NewUUID(),
      ClientSession::Hello{std::move(payload.ClientName), std::move(instanceID), std::move(payload.InstanceName),
                           std::move(payload.ClientVersion), std::move(payload.Capabilities)},
      conn, [weak](const SessionPtr& failed, const std::string& error) {
        if (std::shared_ptr<Server> server = weak.lock()) server->onWriteError(failed, error);
      });

  SessionPtr replaced;
  {
    std::unique_lock lock(mu_);
    auto& instances = sessions_[session->ClientName];
    auto existing = instances.find(session->InstanceID);
    if (existing != instances.end()) {
      replaced = existing->second;
      platform::Logf("[WS] will replace old session: %s/%s (sessionID=%s)",
                     CutForLog(session->ClientName), CutForLog(session->InstanceID), replaced->SessionID);
      unindexLocked(replaced);
    }
    instances[session->InstanceID] = session;
    sessionsByConn_[conn.get()].push_back(session);
  }
  conn->helloDeadline().cancel();

  // The ack goes out only after the replaced session's close has finished.
  auto startSession = [self = shared_from_this(), session, helloID = hello->ID, done] {
    session->StartWriter();
    self->sendHelloAck(session, helloID);
    done();
  };
  if (replaced) {
    closeSession(replaced, std::move(startSession));
  } else {
    startSession();
  }
}

void Server::sendHelloAck(const SessionPtr& session, const std::string& helloID) {
  types::Message<types::ServerHelloAckPayload> ack{
      helloID,
      std::string(types::TypeServerHelloAck),
      std::string(types::SourceCore),
      session->ClientName,
      types::NowMillis(),
      {"mirexa-tarnlink", "v1", "TarnlinkCore", "0.1.0", 20000},
  };
  if (types::Status failure = SendJSON(session, ack)) {
    platform::Logf("[WS] failed to send hello_ack to %s: %v", CutForLog(session->ClientName), *failure);
  }
}

void Server::handlePing(const ConnPtr& conn, const std::string& pingID) {
  SessionPtr session;
  std::string clientName;
  {
    std::shared_lock lock(mu_);
    clientName = connClientNameLocked(conn);
    session = sessionByConnLocked(conn);
  }
  if (!session) {
    platform::Logf("[WS] received ping from unknown connection: id=%s client=%s remote=%s",
                   CutForLog(pingID), CutForLog(clientName), conn->Remote());
    return;
  }
  sendPong(session, pingID);
}

void Server::sendPong(const SessionPtr& session, const std::string& pingID) {
  types::Message<types::EmptyPayload> pong{
      pingID,
      std::string(types::TypePong),
      std::string(types::SourceCore),
      session->ClientName,
      types::NowMillis(),
      {},
  };
  if (types::Status failure = SendJSON(session, pong)) {
    platform::Logf("[WS] failed to send pong to %s: %v", CutForLog(session->ClientName), *failure);
  }
}

// ---- replies ---------------------------------------------------------------------

void Server::RegisterCallback(const std::string& messageID, const SessionPtr& session,
                              ReplyHandler handler) {
  pendingCallbacks_.Add(messageID, session->SessionID, session->Conn(), std::move(handler));
}

void Server::RemoveCallback(const std::string& messageID) {
  pendingCallbacks_.Remove(messageID);
}

// Reply step. A reply counts only on the connection of the session the
// request went to; the same id from any other connection is dropped like an
// unmatched reply and leaves the handler waiting.
void Server::handleReply(const ConnPtr& conn, const std::string& messageID, const std::string& frame) {
  if (ReplyHandler handler = pendingCallbacks_.TakeFromConnection(messageID, conn)) handler(frame);
}

void Server::cleanupSessionCallbacks(const std::string& sessionID) {
  for (auto& [messageID, handler] : pendingCallbacks_.TakeSession(sessionID)) {
    if (handler) handler(SessionDisconnectedAnswer(messageID));
  }
}

// ---- task events -------------------------------------------------------------------

void Server::passTaskEvent(const ConnPtr& conn, const std::string& type, const std::string& frame) {
  const std::shared_ptr<const HubHooks> hooked = hooks();
  if (!hooked->onTaskEvent) return;
  SessionIdentity from;
  {
    std::shared_lock lock(mu_);
    if (SessionPtr session = sessionByConnLocked(conn)) from = {session->ClientName, session->InstanceID};
  }
  hooked->onTaskEvent(from, type, frame);
}

// ---- selection and instance list ------------------------------------------------------

types::Result<Server::SessionPtr> Server::ResolveConn(std::string_view clientName,
                                                      std::string_view instanceID) const {
  std::shared_lock lock(mu_);
  const auto instances = sessions_.find(std::string(clientName));
  if (instances == sessions_.end() || instances->second.empty()) {
    return types::Errorf("%s extension is not connected or installed", clientName);
  }
  if (!instanceID.empty()) {
    const auto found = instances->second.find(std::string(instanceID));
    if (found == instances->second.end()) {
      return types::Errorf("%s instance %s not found", clientName, instanceID);
    }
    return found->second;
  }
  if (instances->second.size() == 1) return instances->second.begin()->second;
  std::vector<std::string> ids;
  for (const auto& [id, session] : instances->second) ids.push_back(id);
  return types::Errorf("ambiguous_target: multiple %s instances %v, specify instanceId", clientName,
                       ids);
}

std::vector<InstanceSnapshot> Server::GetInstances() const {
  std::vector<InstanceSnapshot> list;
  std::shared_lock lock(mu_);
  for (const auto& [clientName, instances] : sessions_) {
    for (const auto& [instanceID, session] : instances) {
      list.push_back(InstanceSnapshot{
          session->ClientName,
          instanceID,
          session->InstanceName,
          session->ClientVersion,
          session->Capabilities,
          session->ConnectedAt,
          session->LastSeenAt().wall,
          session->XScreenName,
          instanceID.starts_with("tmp-"),
      });
    }
  }
  return list;
}

// ---- silence check -------------------------------------------------------------------

void Server::scheduleHeartbeat(std::chrono::steady_clock::time_point at) {
  net::dispatch(heartbeat_.get_executor(), [self = shared_from_this(), at] {
    if (self->stopped()) return;
    self->heartbeat_.expires_at(at);
    self->heartbeat_.async_wait([self, at](beast::error_code ec) {
      if (!ec && !self->stopped()) self->runHeartbeat(at);
    });
  });
}

void Server::runHeartbeat(std::chrono::steady_clock::time_point due) {
  const auto now = std::chrono::steady_clock::now();
  auto stale = std::make_shared<std::vector<SessionPtr>>();
  {
    std::shared_lock lock(mu_);
    for (const auto& [clientName, instances] : sessions_) {
      for (const auto& [instanceID, session] : instances) {
        const ClientSession::SeenAt seen = session->LastSeenAt();
        const auto age = now - seen.steady;
        if (age <= options_.silenceLimit) continue;
        platform::Logf(
            "[WS] heartbeat stale candidate: client=%s instance=%s sessionID=%s remote=%s "
            "lastSeen=%s age=%s",
            CutForLog(session->ClientName), CutForLog(session->InstanceID), session->SessionID,
            session->Remote(), FormatRFC3339(seen.wall),
            FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(age)));
        stale->push_back(session);
      }
    }
  }
  // The next check waits until this one has closed its sessions; ticks missed
  // meanwhile are skipped.
  const auto period = options_.silenceCheckPeriod;
  closeInTurn(stale, 0, CloseCause::Silence, [self = shared_from_this(), due, period] {
    auto next = due + period;
    const auto later = std::chrono::steady_clock::now();
    while (next <= later) next += period;
    self->scheduleHeartbeat(next);
  });
}

// ---- write-stall check -----------------------------------------------------------------

// A tenth of the limit (at most a second), so that a session is closed at
// most that much after its limit.
std::chrono::steady_clock::duration Server::writeSweepPeriod() const {
  return std::clamp<std::chrono::steady_clock::duration>(options_.writeStallLimit / 10, std::chrono::milliseconds(1),
                                                         std::chrono::seconds(1));
}

void Server::scheduleWriteSweep() {
  net::dispatch(writeSweep_.get_executor(), [self = shared_from_this()] {
    if (self->stopped()) return;
    self->writeSweep_.expires_after(self->writeSweepPeriod());
    self->writeSweep_.async_wait([self](beast::error_code ec) {
      if (!ec && !self->stopped()) self->runWriteSweep();
    });
  });
}

// Each connection with a session is judged on its own strand, where its
// writes run; the next sweep does not wait for them.
void Server::runWriteSweep() {
  std::vector<ConnPtr> conns;
  {
    std::shared_lock lock(mu_);
    conns.reserve(sessionsByConn_.size());
    for (const auto& [key, sessions] : sessionsByConn_) {
      if (!sessions.empty()) conns.push_back(sessions.front()->Conn());
    }
  }
  for (const ConnPtr& conn : conns) {
    net::dispatch(conn->executor(), [self = shared_from_this(), conn] { self->judgeWriteStall(conn); });
  }
  scheduleWriteSweep();
}

void Server::judgeWriteStall(const ConnPtr& conn) {
  const std::chrono::steady_clock::duration stalled = conn->UntakenFor(std::chrono::steady_clock::now());
  if (stalled > options_.writeStallLimit) closeStalled(conn, stalled);
}

// Every session of the connection: they share what it could not send.
void Server::closeStalled(const ConnPtr& conn, std::chrono::steady_clock::duration stalled) {
  std::vector<SessionPtr> sessions;
  {
    std::shared_lock lock(mu_);
    if (const auto found = sessionsByConn_.find(conn.get()); found != sessionsByConn_.end()) sessions = found->second;
  }
  const std::string stalledFor = FormatDuration(std::chrono::duration_cast<std::chrono::nanoseconds>(stalled));
  for (const SessionPtr& session : sessions) {
    closeSessionWithReason(
        session, "write stall", {},
        types::Sprintf("[WS] write stall: client=%s instance=%s sessionID=%s remote=%s stalledFor=%s",
                       CutForLog(session->ClientName), CutForLog(session->InstanceID), session->SessionID,
                       session->Remote(), stalledFor));
  }
}

// ---- close ---------------------------------------------------------------------------

void Server::closeInTurn(std::shared_ptr<const std::vector<SessionPtr>> sessions, std::size_t next,
                         CloseCause cause, Done done) {
  if (next >= sessions->size()) {
    done();
    return;
  }
  const SessionPtr& session = (*sessions)[next];
  if (cause == CloseCause::Silence) {
    platform::Logf("[WS] heartbeat timeout: %s/%s", CutForLog(session->ClientName),
                   CutForLog(session->InstanceID));
  }
  // Posted, so a long run of sessions that closed already does not nest.
  closeSession(session, [self = shared_from_this(), sessions, next, cause, done] {
    net::post(self->executor_, [self, sessions, next, cause, done] {
      self->closeInTurn(sessions, next + 1, cause, done);
    });
  });
}

void Server::closeSession(const SessionPtr& session, Done done) {
  closeSessionWithReason(session, "unspecified", std::move(done));
}

void Server::closeSessionByConn(const ConnPtr& conn, std::string reason, Done done) {
  SessionPtr session;
  {
    std::shared_lock lock(mu_);
    session = sessionByConnLocked(conn);
  }
  if (!session) {
    platform::Logf("[WS] closeSessionByConn skipped: remote=%s reason=%s", conn->Remote(), CutForLog(reason));
    if (done) done();
    return;
  }
  closeSessionWithReason(session, std::move(reason), std::move(done));
}

// The close sequence, at most once per session; a later request runs its
// `done` when the first has finished. `cause`, when given, is logged just
// before the sequence's first line, only by the request that runs it.
void Server::closeSessionWithReason(const SessionPtr& session, std::string reason, Done done,
                                    const std::string& cause) {
  if (!session->BeginClose(std::move(done))) return;
  if (!cause.empty()) platform::LogMessage(cause);
  platform::Logf("[WS] closing session: client=%s instance=%s sessionID=%s remote=%s reason=%s",
                 CutForLog(session->ClientName), CutForLog(session->InstanceID), session->SessionID,
                 session->Remote(), CutForLog(reason));
  net::dispatch(session->Conn()->executor(), [self = shared_from_this(), session] {
    session->Conn()->CloseSocket();  // no close frame; the reader ends with an error
    session->SignalClose();          // the writer ends
    self->waitForWriter(session);
  });
}

// On the connection's strand: waits for the writer at most options_.writerWait.
void Server::waitForWriter(const SessionPtr& session) {
  struct Wait {
    explicit Wait(net::any_io_executor executor) : timer(std::move(executor)) {}
    net::steady_timer timer;
    std::atomic<bool> settled{false};
  };
  auto wait = std::make_shared<Wait>(session->Conn()->executor());
  wait->timer.expires_after(options_.writerWait);
  wait->timer.async_wait([self = shared_from_this(), session, wait](beast::error_code ec) {
    if (ec || wait->settled.exchange(true)) return;
    platform::Logf("[WS] writerLoop timeout: client=%s instance=%s sessionID=%s",
                   CutForLog(session->ClientName), CutForLog(session->InstanceID), session->SessionID);
    self->afterWriter(session);
  });
  session->OnWriterDone([self = shared_from_this(), session, wait] {
    if (wait->settled.exchange(true)) return;
    net::dispatch(session->Conn()->executor(), [wait] { wait->timer.cancel(); });
    self->afterWriter(session);
  });
}

void Server::afterWriter(const SessionPtr& session) {
  cleanupSessionCallbacks(session->SessionID);
  if (const std::shared_ptr<const HubHooks> hooked = hooks(); hooked->onSessionClosed) {
    hooked->onSessionClosed({session->ClientName, session->InstanceID});
  }
  removeSession(session);
  session->FinishClose();
}

void Server::removeSession(const SessionPtr& session) {
  std::unique_lock lock(mu_);
  const auto instances = sessions_.find(session->ClientName);
  if (instances == sessions_.end()) return;
  const auto found = instances->second.find(session->InstanceID);
  if (found == instances->second.end() || found->second->SessionID != session->SessionID) return;
  instances->second.erase(found);
  if (instances->second.empty()) sessions_.erase(instances);
  unindexLocked(session);
  platform::Logf("[WS] removed: %s/%s (sessionID=%s)", CutForLog(session->ClientName),
                 CutForLog(session->InstanceID), session->SessionID);
}

void Server::onWriteError(const SessionPtr& session, const std::string& error) {
  platform::Logf("[WS] write error: client=%s instance=%s sessionID=%s remote=%s err=%v",
                 CutForLog(session->ClientName), CutForLog(session->InstanceID), session->SessionID,
                 session->Remote(), CutForLog(error));
  net::post(executor_, [self = shared_from_this(), session, reason = "write error: " + error] {
    self->closeSessionWithReason(session, reason, {});
  });
}

}  // namespace websocket
