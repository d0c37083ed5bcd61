/*
 * Builds a hub connection from an accepted socket and records its endpoints. It serialises
 * outgoing frame batches through a queue and measures how long the peer has left written bytes
 * untaken.
 */
#include "websocket/connection.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>

#include <optional>
#include <utility>

#include "platform/bytes_taken.hpp"

namespace websocket::detail {

std::string EndpointText(const net::ip::tcp::endpoint& endpoint) {
  const std::string address = endpoint.address().to_string();
  const std::string port = std::to_string(endpoint.port());
  // IPv6 addresses get brackets so the port's colon stays apart, as in [::1]:8080.
  return endpoint.address().is_v6() ? "[" + address + "]:" + port : address + ":" + port;
}

namespace {

std::string RemoteOf(const net::ip::tcp::socket& socket) {
  beast::error_code ec;
  const net::ip::tcp::endpoint peer = socket.remote_endpoint(ec);
  // remote_endpoint fails on a socket that is not connected, and the text then reads unknown.
  return ec ? std::string("unknown") : EndpointText(peer);
}

}  // namespace

Connection::Connection(net::ip::tcp::socket socket, FaultHandler onFault, platform::ConnectionSlots::Slot slot)
    : slot_(std::move(slot)),
      ws_(std::move(socket)),
      mark_(ws_.get_executor()),
      onFault_(std::move(onFault)),
      helloDeadline_(ws_.get_executor()) {
  remote_ = RemoteOf(beast::get_lowest_layer(ws_).socket());
  beast::error_code ec;
  local_ = beast::get_lowest_layer(ws_).socket().local_endpoint(ec).address();
}

void Connection::OnHandlerFault(std::string_view what) {
  if (onFault_) onFault_(shared_from_this(), what);
}

void Connection::Write(std::span<const std::string> frames, WriteDone done) {
  writes_.push_back(PendingWrite{frames, std::move(done)});
  // Only the call that finds the queue empty starts writing; later calls wait until OnWritten
  // reaches them.
  if (writes_.size() == 1) WriteFront();
}

// All frames but the last are encoded into the layer below the stream; the
// last one's write sends them all.
void Connection::WriteFront() {
  const std::span<const std::string> frames = writes_.front().frames;
  beast::error_code ec;
  for (std::size_t i = 0; i + 1 < frames.size() && !ec; ++i) ws_.write(net::buffer(frames[i]), ec);
  if (ec) {
    // On a synchronous failure the frames already encoded below are dropped, and OnWritten is
    // posted so that `done` never runs inside Write.
    ws_.next_layer().DropKept();
    net::post(ws_.get_executor(), [self = Ref(), ec] { self->OnWritten(ec); });
    return;
  }
  ws_.async_write(net::buffer(frames.back()),
                  [self = Ref()](beast::error_code write_ec, std::size_t) { self->OnWritten(write_ec); });
}

void Connection::OnWritten(beast::error_code ec) {
  // `done` is moved out, its entry popped and the next write started before `done` runs, so `done`
  // may queue another write.
  WriteDone done = std::move(writes_.front().done);
  writes_.pop_front();
  if (!writes_.empty()) WriteFront();
  done(ec);
}

void Connection::CloseSocket() {
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

std::chrono::steady_clock::duration Connection::UntakenFor(std::chrono::steady_clock::time_point now) {
  const std::uint64_t written = ws_.next_layer().written();
  const std::optional<std::uint64_t> taken =
      platform::BytesTaken(beast::get_lowest_layer(ws_).socket().native_handle());
  const bool owing = !writes_.empty() || (taken && *taken < written);
  const std::uint64_t moved = taken.value_or(written);
  // The stall clock restarts when nothing is owed, when owing has just begun, or when progress
  // moved. For example, with 1000 bytes written and 600 taken at two looks in a row, `since` is
  // kept and the result grows; if 800 are taken at the next look, the clock restarts at zero.
  if (!owing || !progress_.owing || moved != progress_.moved) progress_ = WriteProgress{owing, moved, now};
  return now - progress_.since;
}

void Connection::CloseUnheard() {
  // The flag is set before the close, so the failing read that follows can see it.
  closedUnheard_.store(true, std::memory_order_relaxed);
  CloseSocket();
}

}  // namespace websocket::detail
