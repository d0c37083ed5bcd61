/*
 * Drives one simulated extension client over a Beast WebSocket whose handlers all run on one
 * strand, while test threads block on a mutex and condition variable. Connect puts the socket
 * open, TCP connect and upgrade onto the strand and waits on a promise. On success it starts the
 * read loop and flushes frames queued earlier. Send and the Send* helpers append to an outbox that
 * WriteNext drains one write at a time, while ReadNext hands each frame to OnFrame, which records
 * it, wakes waiters and may answer it through the responder. WaitFor scans the recorded frames
 * under the same mutex, and a read error marks the connection closed.
 */
#include "websocket/testing/extension_sim.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/field.hpp>
#include <boost/beast/websocket/stream_base.hpp>

#include <algorithm>
#include <future>
#include <utility>

#include "types/format.hpp"
#include "types/json.hpp"
#include "types/message.hpp"

namespace websocket::testing {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

// Looks only at the request's id and type; a frame Peek rejects, or a reply Encode rejects, yields
// nullopt and nothing is sent.
std::optional<std::string> EchoReply(const std::string& request) {
  types::Result<types::PeekMessage> peek = types::Peek(request);
  if (!peek) return std::nullopt;
  std::string_view type = peek->Type;
  // Drops the first eight characters without checking them, so "request.tabs.list" gives the reply
  // type "response.tabs.list"; a type shorter than the prefix becomes empty rather than throwing.
  type.remove_prefix(std::min(type.size(), std::string_view("request.").size()));
  types::json::Writer payload;
  payload.BeginObject().Member("ok", true).Member("requestType", peek->Type).EndObject();
  types::Result<std::string> reply = types::Encode(types::RawMessage{
      peek->ID, "response." + std::string(type), "sim", std::string(types::SourceCore),
      types::NowMillis(), payload.text()});
  if (!reply) return std::nullopt;
  return std::move(reply).value();
}

// shared_from_this in every async handler needs the object owned by a shared_ptr, which this
// factory guarantees.
std::shared_ptr<ExtensionSim> ExtensionSim::Create(net::any_io_executor executor, SimOptions options) {
  return std::make_shared<ExtensionSim>(ConstructionTag{}, std::move(executor), std::move(options));
}

// The stream runs on a fresh strand over the given executor, which serializes its handlers and the
// strand-only fields.
ExtensionSim::ExtensionSim(ConstructionTag, net::any_io_executor executor, SimOptions options)
    : options_(std::move(options)), ws_(net::make_strand(executor)) {}

ExtensionSim::~ExtensionSim() = default;

types::Status ExtensionSim::Connect(const tcp::endpoint& hub, Duration timeout) {
  // Shared with the handlers because it may be fulfilled after this call has already returned on
  // timeout.
  auto done = std::make_shared<std::promise<types::Status>>();
  std::future<types::Status> result = done->get_future();
  net::dispatch(ws_.get_executor(), [self = shared_from_this(), hub, done] {
    // Each failure marks the simulator closed and wakes waiters before fulfilling the promise, so
    // WaitClosed also reports a failed connect.
    auto fail = [self, done](const types::Error& error) {
      {
        std::lock_guard guard(self->mu_);
        self->closed_ = true;
      }
      self->changed_.notify_all();
      done->set_value(error);
    };
    tcp::socket& socket = beast::get_lowest_layer(self->ws_).socket();
    beast::error_code ec;
    socket.open(hub.protocol(), ec);
    if (!ec && self->options_.receiveBufferBytes > 0) {
      socket.set_option(net::socket_base::receive_buffer_size(self->options_.receiveBufferBytes), ec);
    }
    if (ec) return fail(types::Errorf("open: %s", ec.message()));
    beast::get_lowest_layer(self->ws_).async_connect(hub, [self, hub, done, fail](beast::error_code connect_ec) {
      if (connect_ec) return fail(types::Errorf("connect: %s", connect_ec.message()));
      // The extra headers are set after Origin, so a repeated name among them replaces the earlier
      // value, Host included.
      self->ws_.set_option(beast::websocket::stream_base::decorator(
          [origin = self->options_.origin, headers = self->options_.headers](beast::websocket::request_type& request) {
            if (!origin.empty()) request.set(beast::http::field::origin, origin);
            for (const auto& [name, value] : headers) request.set(name, value);
          }));
      // Held in a shared_ptr so it outlives the asynchronous handshake and can still be read for
      // the refusal status.
      auto response = std::make_shared<beast::websocket::response_type>();
      const std::string host = hub.address().to_string() + ":" + std::to_string(hub.port());
      self->ws_.async_handshake(
          *response, host, self->options_.path,
          [self, done, fail, response](beast::error_code handshake_ec) {
            if (handshake_ec) {
              {
                std::lock_guard guard(self->mu_);
                self->refusedStatus_ = static_cast<int>(response->result_int());
              }
              return fail(types::Errorf("handshake: %s (status %d)", handshake_ec.message(),
                                        static_cast<int>(response->result_int())));
            }
            // Outgoing frames are text frames; a read_message_max of 0 lifts Beast's message size
            // limit.
            self->ws_.text(true);
            self->ws_.read_message_max(0);
            done->set_value(std::nullopt);
            // WriteNext here sends any frames Send queued while the stream was not yet open.
            self->ReadNext();
            self->WriteNext();
          });
    });
  });
  // On timeout the socket is closed so the pending step fails; its handler may still fulfil the
  // shared promise later, unobserved.
  if (result.wait_for(timeout) != std::future_status::ready) {
    Close();
    return types::Error("connect timed out");
  }
  return result.get();
}

int ExtensionSim::RefusedStatus() const {
  std::lock_guard guard(mu_);
  return refusedStatus_;
}

std::string ExtensionSim::NextID(std::string_view prefix) {
  std::lock_guard guard(mu_);
  // One counter serves all prefixes: after "hello-1", a ping gets "ping-2".
  return std::string(prefix) + "-" + std::to_string(++nextID_);
}

std::string ExtensionSim::HelloFrame(const std::string& id) const {
  types::Message<types::ClientHelloPayload> hello{
      id,
      std::string(types::TypeClientHello),
      options_.clientName,
      std::string(types::SourceCore),
      types::NowMillis(),
      {"mirexa-tarnlink", "v1", options_.clientName, options_.clientVersion, "simulator",
       options_.capabilities, options_.instanceID, options_.instanceName, std::nullopt},
  };
  types::Result<std::string> frame = types::Encode(hello);
  // An encoding failure gives an empty string, which SendHello still queues.
  return frame ? std::move(frame).value() : std::string();
}

std::string ExtensionSim::SendHello() {
  std::string id = NextID("hello");
  Send(HelloFrame(id));
  return id;
}

types::Result<std::string> ExtensionSim::Hello(Duration timeout) {
  const std::string id = SendHello();
  std::optional<std::string> ack = WaitForID(id, timeout);
  if (!ack) return types::Errorf("no answer to hello %s", id);
  return std::move(*ack);
}

std::string ExtensionSim::SendPing() {
  std::string id = NextID("ping");
  SendEnvelope(types::TypePing, "{}", id);
  return id;
}

std::string ExtensionSim::SendEnvelope(std::string_view type, std::string_view payload, std::string id) {
  // An empty id takes a fresh "msg-N"; the id is returned even when encoding fails and nothing is
  // sent.
  if (id.empty()) id = NextID("msg");
  types::Result<std::string> frame = types::Encode(types::RawMessage{
      id, std::string(type), options_.clientName, std::string(types::SourceCore), types::NowMillis(),
      std::string(payload)});
  if (frame) Send(std::move(frame).value());
  return id;
}

void ExtensionSim::Send(std::string frame) {
  net::dispatch(ws_.get_executor(), [self = shared_from_this(), frame = std::move(frame)]() mutable {
    self->outbox_.push_back(std::move(frame));
    // Beast allows one async_write at a time, so a write starts here only when the queue was
    // empty; otherwise the running write's handler chains to this frame.
    if (self->outbox_.size() == 1 && self->ws_.is_open()) self->WriteNext();
  });
}

void ExtensionSim::WriteNext() {
  if (outbox_.empty()) return;
  // The buffer points into the front string, which stays in place while later frames are pushed,
  // since deque push_back keeps references to existing elements.
  ws_.async_write(net::buffer(outbox_.front()),
                  [self = shared_from_this()](beast::error_code ec, std::size_t) {
                    // Popped only after its write completes; on error the rest of the queue is
                    // dropped and the write loop stops.
                    self->outbox_.pop_front();
                    if (ec) {
                      self->outbox_.clear();
                      return;
                    }
                    self->WriteNext();
                  });
}

void ExtensionSim::SetResponder(Responder responder) {
  std::lock_guard guard(mu_);
  responder_ = std::move(responder);
}

void ExtensionSim::ReadNext() {
  // Prevents a second concurrent read, which Beast forbids, when ResumeReading runs while a read
  // is pending.
  if (paused_ || reading_) return;
  reading_ = true;
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    // Cleared before the error check so ResumeReading can start a read after any completion; an
    // error, including one caused by Close, ends the loop.
    self->reading_ = false;
    if (ec) {
      {
        std::lock_guard guard(self->mu_);
        self->closed_ = true;
      }
      self->changed_.notify_all();
      return;
    }
    std::string frame = beast::buffers_to_string(self->buffer_.data());
    // Emptied so the next read does not append to this frame's bytes.
    self->buffer_.consume(self->buffer_.size());
    self->OnFrame(std::move(frame));
    self->ReadNext();
  });
}

void ExtensionSim::OnFrame(std::string frame) {
  types::Result<types::PeekMessage> peek = types::Peek(frame);
  // Frames Peek cannot parse are still recorded but never answered.
  const bool isRequest = peek && peek->Type.starts_with("request.");
  Responder responder;
  {
    std::lock_guard guard(mu_);
    received_.push_back(frame);
    // Copied under the lock and called outside it, so a responder may call Send or NextID without
    // deadlocking.
    if (isRequest && options_.answerRequests) responder = responder_;
  }
  changed_.notify_all();
  if (!responder) return;
  if (std::optional<std::string> reply = responder(frame)) Send(std::move(*reply));
}

std::optional<std::string> ExtensionSim::WaitFor(const std::function<bool(const std::string&)>& match,
                                                 Duration timeout) {
  // Fixed once, so wakeups that match nothing do not extend the wait.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(mu_);
  // Index of the first untested frame; frames are only appended, so each is matched once across
  // wakeups.
  std::size_t checked = 0;
  while (true) {
    for (; checked < received_.size(); ++checked) {
      // match runs with mu_ held, so it must not call members that lock mu_, such as Received or
      // NextID.
      if (match(received_[checked])) return received_[checked];
    }
    // A timeout still allows another pass when frames arrived meanwhile; spurious wakeups just
    // rescan from checked.
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && checked == received_.size()) {
      return std::nullopt;
    }
  }
}

std::optional<std::string> ExtensionSim::WaitForID(const std::string& id, Duration timeout) {
  return WaitFor(
      [&id](const std::string& frame) {
        types::Result<types::PeekMessage> peek = types::Peek(frame);
        return peek && peek->ID == id;
      },
      timeout);
}

std::vector<std::string> ExtensionSim::Received() const {
  std::lock_guard guard(mu_);
  return received_;
}

void ExtensionSim::PauseReading() {
  // Takes effect after the read in flight completes, because ReadNext checks the flag before
  // starting another.
  net::dispatch(ws_.get_executor(), [self = shared_from_this()] { self->paused_ = true; });
}

void ExtensionSim::ResumeReading() {
  net::dispatch(ws_.get_executor(), [self = shared_from_this()] {
    self->paused_ = false;
    self->ReadNext();
  });
}

bool ExtensionSim::WaitClosed(Duration timeout) {
  std::unique_lock lock(mu_);
  return changed_.wait_for(lock, timeout, [this] { return closed_; });
}

bool ExtensionSim::Closed() const {
  std::lock_guard guard(mu_);
  return closed_;
}

void ExtensionSim::Close() {
  net::dispatch(ws_.get_executor(), [self = shared_from_this()] {
    beast::error_code ignored;
    // Closing only the socket sends no close frame; the pending read then fails and its handler
    // sets closed_.
    beast::get_lowest_layer(self->ws_).socket().close(ignored);
  });
}

}  // namespace websocket::testing
