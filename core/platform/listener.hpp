#pragma once
// The TCP listener of the hub and the HTTP servers: reads a "host:port" listen
// text, binds it, and accepts connections on a strand of its own, handing
// each socket (Nagle's delay off) to its owner on the executor the owner
// picks for it.
//
// An accept that fails while the listener is open (out of descriptors, out of
// memory, an I/O context that cannot set up its event handling for the new
// socket) pauses accepting for kAcceptRetryPause instead of trying again at
// once; the connection that could not be taken waits in the backlog. The
// next accept is armed before the owner takes a socket, so an owner that
// throws does not end accepting either: accepting ends only at Close. A
// failure is logged with the listener's log tag ("[REST] accept error on
// 127.0.0.1:10088: Too many open files; retrying every 50ms"), and then no
// other for kAcceptFailureLogPause: descriptors that run short again and
// again (under a crowd of idle connections) do not push the core's other
// lines out of its bounded log.
//
// Every accepted connection holds one of the process's connection slots
// (ConnectionSlots::Process(), platform/descriptors.hpp) for as long as its
// owner keeps it. When none is free the listener stops accepting: new
// connections wait in the backlog and are taken, oldest first, as soon as
// other connections end. That is logged once, and then no more often than
// kAcceptFailureLogPause, per listener ("[REST] connection limit of 3584
// reached on 127.0.0.1:10088; new connections wait").

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/descriptors.hpp"
#include "types/error.hpp"

namespace platform {

// The port of a listen text: decimal digits only, 0 to 65535.
std::optional<unsigned short> ParseListenPort(std::string_view digits);

// The endpoint a listen text names. Host and port split at the last colon; a
// host with colons in it must be in brackets. An empty host is every
// interface (IPv6 with IPv4 mapped in), a host that is no IP literal is
// looked up and its first address taken. The error texts are the bind
// failures' ("listen tcp: address %s: invalid port" and the like).
types::Result<boost::asio::ip::tcp::endpoint> ResolveListenText(const std::string& text,
                                                                const boost::asio::any_io_executor& executor);

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Gets each accepted socket with the slot it holds, on the listener's
  // strand; the socket itself runs on the executor chosen for it. The owner
  // keeps the slot as long as the socket is open.
  using AcceptHandler = std::function<void(boost::asio::ip::tcp::socket, ConnectionSlots::Slot)>;
  // Picks the executor the next accepted socket runs on.
  using ExecutorChooser = std::function<boost::asio::any_io_executor()>;

  static constexpr std::chrono::milliseconds kAcceptRetryPause{50};
  static constexpr std::chrono::minutes kAcceptFailureLogPause{1};

  // Sockets go to ConnectionExecutor(executor) unless `chooseExecutor` is given.
  // `logTag` ("[REST]") goes in front of the accept failure's log line.
  // Connections take their slots from `slots` (the process's unless given).
  Listener(boost::asio::any_io_executor executor, AcceptHandler onAccepted, ExecutorChooser chooseExecutor = {},
           std::string logTag = {}, std::shared_ptr<ConnectionSlots> slots = {});
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds and listens on the caller's thread, before anything else uses the
  // listener. A host-less text listens on every IPv6 and IPv4 interface, or on
  // the IPv4 ones when the system has no IPv6. A failure is
  // "listen tcp %s: bind: %s" (listen text, system text) or a parse error of
  // ResolveListenText.
  types::Status Listen(const std::string& listenText);

  // Starts accepting; a listener that is not listening accepts nothing.
  void Accept();

  // Stops listening and drops the accept handler; `closed` runs on the
  // listener's strand once the port is released.
  void Close(std::function<void()> closed);

  // The bound endpoint (port 0 resolved); empty before Listen succeeded.
  boost::asio::ip::tcp::endpoint Endpoint() const { return endpoint_; }

 private:
  bool TryListen(const boost::asio::ip::tcp::endpoint& endpoint, boost::system::error_code& ec);
  void AcceptNext();
  void OnAccept(const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket);
  // Logs the failure (unless one was logged within kAcceptFailureLogPause)
  // and tries again after kAcceptRetryPause.
  void RetryAfterFailure(std::string_view what);
  // Takes a slot for the next connection into slot_; false when none is
  // free, and AcceptNext runs again once one is given back.
  bool TakeSlot();
  // "[REST] " and the like, and the bound address as host:port.
  std::string LogPrefix() const;
  std::string AddressText() const;

  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  AcceptHandler onAccepted_;
  ExecutorChooser chooseExecutor_;
  const std::string logTag_;
  // When a failure was last logged; on the strand.
  std::optional<std::chrono::steady_clock::time_point> failureLogged_;
  const std::shared_ptr<ConnectionSlots> slots_;
  // The slot the next accepted connection gets; on the strand.
  ConnectionSlots::Slot slot_;
  // When the cap was last logged; on the strand.
  std::optional<std::chrono::steady_clock::time_point> capLogged_;
  boost::asio::ip::tcp::endpoint endpoint_;
};

}  // namespace platform
