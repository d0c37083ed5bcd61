#pragma once
// One accepted TCP connection of the hub: plain HTTP until its upgrade, then a
// WebSocket stream. Everything done with the stream runs on the connection's
// own strand, which is the socket's executor. Its handlers hold it through
// Ref(), so that a handler that throws ends this connection alone.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/descriptors.hpp"
#include "platform/runtime.hpp"
#include "websocket/batchstream.hpp"

namespace websocket::detail {

namespace net = boost::asio;
namespace beast = boost::beast;

class Connection : public std::enable_shared_from_this<Connection>, public platform::FaultOwner {
 public:
  using Stream = beast::websocket::stream<BatchStream>;
  using WriteDone = std::function<void(beast::error_code)>;
  // Told when a handler of the connection threw, with the exception's text.
  using FaultHandler = std::function<void(const std::shared_ptr<Connection>& conn, std::string_view what)>;

  // `socket` must have been opened on a strand of its own; `slot` is given
  // back once the socket has closed with the connection.
  explicit Connection(net::ip::tcp::socket socket, FaultHandler onFault = {},
                      platform::ConnectionSlots::Slot slot = {});

  // The reference the connection's handlers hold.
  platform::OwnerRef<Connection> Ref() { return platform::OwnerRef<Connection>(shared_from_this()); }
  void OnHandlerFault(std::string_view what) override;

  Stream& ws() noexcept { return ws_; }
  beast::flat_buffer& buffer() noexcept { return buffer_; }
  // The peer as ip:port ([ip]:port for IPv6).
  const std::string& Remote() const noexcept { return remote_; }
  // The address the connection came in on (this end's).
  const net::ip::address& Local() const noexcept { return local_; }
  // The connection's strand.
  net::any_io_executor executor() { return ws_.get_executor(); }

  // On the strand: writes each of `frames` as one text message, in order and
  // back to back in one system call, once the writes queued before them have
  // finished. `frames` must stay valid until `done` runs. Each session keeps
  // at most one write here; the queue only serialises the sessions that
  // share one connection.
  void Write(std::span<const std::string> frames, WriteDone done);

  // On the strand: closes the socket without a close frame. Pending reads and
  // writes end with an error.
  void CloseSocket();

  // On the strand, asked at intervals: how long the connection has owed its
  // peer bytes that the peer did not take, zero while it owes nothing or
  // the peer took some since the last look. It owes while a write is in
  // progress or while the peer has not acknowledged every byte the socket
  // accepted; progress is the peer's acknowledged count. Where the system
  // does not tell that count, progress is what the socket accepted, and
  // only a write in progress owes.
  std::chrono::steady_clock::duration UntakenFor(std::chrono::steady_clock::time_point now);

  // The deadline for the connection's hello, on the strand.
  net::steady_timer& helloDeadline() noexcept { return helloDeadline_; }
  // On the strand: closes the socket of a connection that said nothing in
  // time; its read error is then no news worth a log line.
  void CloseUnheard();
  bool closedUnheard() const noexcept { return closedUnheard_.load(std::memory_order_relaxed); }

  // Requests sent on this connection whose reply has not come (or been given
  // up) yet; the hub's table of reply handlers keeps the count. Any thread.
  std::size_t AwaitedReplies() const noexcept { return awaitedReplies_.load(std::memory_order_relaxed); }
  void ReplyAwaited() noexcept { awaitedReplies_.fetch_add(1, std::memory_order_relaxed); }
  void ReplyNoLongerAwaited() noexcept { awaitedReplies_.fetch_sub(1, std::memory_order_relaxed); }

 private:
  struct PendingWrite {
    std::span<const std::string> frames;
    WriteDone done;
  };

  // The last look of UntakenFor.
  struct WriteProgress {
    bool owing = false;
    std::uint64_t moved = 0;  // the measure of progress then
    std::chrono::steady_clock::time_point since;  // since when it has not moved
  };

  void WriteFront();
  void OnWritten(beast::error_code ec);

  const platform::ConnectionSlots::Slot slot_;
  Stream ws_;
  platform::HubConnectionMark mark_;  // keeps this connection's thread for hub work
  beast::flat_buffer buffer_;
  std::string remote_;
  net::ip::address local_;
  FaultHandler onFault_;
  std::deque<PendingWrite> writes_;
  WriteProgress progress_;
  std::atomic<std::size_t> awaitedReplies_{0};
  net::steady_timer helloDeadline_;
  std::atomic<bool> closedUnheard_{false};
};

// ip:port of an endpoint, IPv6 addresses in brackets.
std::string EndpointText(const net::ip::tcp::endpoint& endpoint);

}  // namespace websocket::detail
