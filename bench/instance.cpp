/*
 * Runs a simulated extension instance over a WebSocket to the hub. Start connects, upgrades and
 * sends a hello; the Ready callback fires once, either with a failure or with an empty string when
 * a server hello ack carries the hello's ID. After that, a read loop passes each frame to OnFrame,
 * which times matching pongs, counts request frames and, when answering is on, queues a reply. All
 * socket state is touched only on the instance's executor: public calls dispatch onto it, and
 * outgoing frames pass through a queue that keeps one write in flight. Counters are atomic and the
 * pong samples sit under a mutex, so other threads can read them.
 */
#include "instance.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket/stream_base.hpp>

#include <future>
#include <utility>

#include "types/json.hpp"
#include "types/message.hpp"

namespace bench {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

std::shared_ptr<Instance> Instance::Create(Pool& pool, InstanceOptions options) {
  return std::make_shared<Instance>(pool.Next(), std::move(options));
}

Instance::Instance(net::any_io_executor executor, InstanceOptions options)
    : options_(std::move(options)), ws_(std::move(executor)) {}

// The ID, type and client name are appended through types::json::AppendString. The payload is
// copied as given, so it must already be valid JSON.
std::string Instance::Envelope(std::string_view id, std::string_view type, std::string_view payload) const {
  std::string frame = R"({"id":)";
  types::json::AppendString(frame, id);
  frame += R"(,"type":)";
  types::json::AppendString(frame, type);
  frame += R"(,"source":)";
  types::json::AppendString(frame, options_.clientName);
  frame += R"(,"target":"TarnlinkCore","timestamp":)";
  frame += std::to_string(types::NowMillis());
  frame += R"(,"payload":)";
  frame += payload;
  frame += '}';
  return frame;
}

void Instance::Start(const tcp::endpoint& hub, Ready ready) {
  // ready_ is set on the executor before the connect, so every later handler sees it.
  net::dispatch(ws_.get_executor(), [self = shared_from_this(), hub, ready = std::move(ready)]() mutable {
    self->ready_ = std::move(ready);
    beast::get_lowest_layer(self->ws_).async_connect(hub, [self, hub](beast::error_code ec) {
      if (ec) return self->ready_("connect: " + ec.message());
      beast::error_code ignored;
      beast::get_lowest_layer(self->ws_).set_option(tcp::no_delay(true), ignored);
      const std::string host = hub.address().to_string() + ":" + std::to_string(hub.port());
      self->ws_.async_handshake(host, "/", [self](beast::error_code handshake_ec) {
        if (handshake_ec) return self->ready_("handshake: " + handshake_ec.message());
        self->ws_.text(true);
        // Zero lifts the size limit on incoming messages.
        self->ws_.read_message_max(0);
        types::Message<types::ClientHelloPayload> hello{
            "hello-" + std::to_string(++self->nextID_),
            std::string(types::TypeClientHello),
            self->options_.clientName,
            std::string(types::SourceCore),
            types::NowMillis(),
            {"mirexa-tarnlink", "v1", self->options_.clientName, "1.0.0", "bench",
             {"bench"}, self->options_.instanceID, "", std::nullopt},
        };
        // Kept so that OnFrame only accepts the ack for this hello.
        self->helloID_ = hello.ID;
        types::Result<std::string> frame = types::Encode(hello);
        if (!frame) return self->ready_("hello: " + frame.error().Message());
        self->Queue(std::move(frame).value());
        self->Read();
      });
    });
  });
}

std::string Instance::StartAndWait(const tcp::endpoint& hub) {
  std::promise<std::string> done;
  auto result = done.get_future();
  Start(hub, [&done](std::string failure) { done.set_value(std::move(failure)); });
  return result.get();
}

void Instance::Read() {
  ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    if (ec) {
      // Only a failure before the hello is acknowledged reaches Ready. Once it has fired, ready_
      // is null and a read error just ends the loop.
      if (self->ready_) self->ready_("read: " + ec.message());
      self->ready_ = nullptr;
      return;
    }
    const auto data = self->buffer_.cdata();
    self->OnFrame(std::string_view(static_cast<const char*>(data.data()), data.size()));
    // The whole buffer is dropped after each frame, so no received frames are kept.
    self->buffer_.consume(self->buffer_.size());
    self->Read();
  });
}

void Instance::OnFrame(std::string_view frame) {
  types::Result<types::PeekMessage> peek = types::Peek(frame);
  if (!peek) return;
  const std::string& type = peek->Type;
  if (type == types::TypePong) {
    // A pong for an older or unknown ping is ignored. Clearing pingID_ keeps a repeated pong from
    // being timed twice.
    if (peek->ID != pingID_) return;
    const double micros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - pingSent_).count();
    pingID_.clear();
    ++pongsTimed_;
    std::lock_guard guard(pongLock_);
    pongMicros_.push_back(micros);
    return;
  }
  if (type == types::TypeServerHelloAck) {
    if (peek->ID == helloID_ && ready_) {
      Ready ready = std::move(ready_);
      ready_ = nullptr;
      ready(std::string());
    }
    return;
  }
  if (!type.starts_with("request.")) return;
  ++requestsSeen_;
  if (requestSeen_) requestSeen_(type, frame);
  if (!options_.answer) return;
  // "request.foo" is answered as "response.foo", with the request's ID.
  const std::string replyType = "response." + type.substr(std::string_view("request.").size());
  Queue(Envelope(peek->ID, replyType, options_.replyPayload));
}

void Instance::Ping() {
  net::dispatch(ws_.get_executor(), [self = shared_from_this()] {
    // Overwriting pingID_ means an earlier ping still waiting for its pong is never timed and
    // counts as missed.
    self->pingID_ = "ping-" + std::to_string(++self->nextID_);
    self->pingSent_ = std::chrono::steady_clock::now();
    ++self->pingsSent_;
    self->Queue(self->Envelope(self->pingID_, types::TypePing, "{}"));
  });
}

void Instance::SendEnvelope(std::string_view type, std::string_view payload) {
  net::dispatch(ws_.get_executor(), [self = shared_from_this(), type = std::string(type),
                                     payload = std::string(payload)] {
    self->Queue(self->Envelope("event-" + std::to_string(++self->nextID_), type, payload));
  });
}

void Instance::OnRequest(RequestSeen seen) {
  net::dispatch(ws_.get_executor(),
                [self = shared_from_this(), seen = std::move(seen)]() mutable { self->requestSeen_ = std::move(seen); });
}

void Instance::Queue(std::string frame) {
  outbox_.push_back(std::move(frame));
  // A size of one means no write is in flight, so this frame starts the chain. Otherwise the
  // running write's handler picks it up.
  if (outbox_.size() == 1) WriteNext();
}

void Instance::WriteNext() {
  // The frame stays at the front of the deque until its write completes, so the buffer stays valid
  // while it is written.
  ws_.async_write(net::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->outbox_.pop_front();
    if (ec) {
      // On a write error every queued frame is dropped, and a later Queue starts writing afresh.
      self->outbox_.clear();
      return;
    }
    if (!self->outbox_.empty()) self->WriteNext();
  });
}

std::vector<double> Instance::TakePongMicros() {
  std::lock_guard guard(pongLock_);
  return std::exchange(pongMicros_, {});
}

void Instance::Close() {
  net::dispatch(ws_.get_executor(), [self = shared_from_this()] {
    beast::error_code ignored;
    // Closes the TCP socket itself, with no WebSocket close handshake. The pending read then fails
    // and the read loop ends.
    beast::get_lowest_layer(self->ws_).close(ignored);
  });
}

}  // namespace bench
