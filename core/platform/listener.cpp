/*
 * Turns a "host:port" listen text into a TCP endpoint, binds it, and runs an accept loop on a
 * strand shared by the acceptor, the retry timer and every handler below. Listen resolves and
 * binds on the caller's thread; Accept and Close then move onto the strand. There AcceptNext
 * claims a connection slot and arms one async_accept, and OnAccept arms the next accept before
 * handing the socket and its slot to the owner. A freed slot or the retry timer re-enters
 * AcceptNext, and running only on the strand is why slot_, failureLogged_ and capLogged_ need no
 * lock.
 */
#include "platform/listener.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/socket_base.hpp>
#include <boost/asio/strand.hpp>

#include <charconv>
#include <utility>

#include "platform/log.hpp"
#include "platform/runtime.hpp"
#include "types/format.hpp"

namespace platform {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

std::optional<unsigned short> ParseListenPort(std::string_view digits) {
  unsigned value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, ec] = std::from_chars(digits.data(), end, value);
  // from_chars takes no sign, blank or prefix, and stop != end rejects trailing bytes, so "80 "
  // and "0x50" fail while "0000080" gives 80. Values above 65535 are refused before the narrowing
  // cast.
  if (digits.empty() || ec != std::errc() || stop != end || value > 65535) return std::nullopt;
  return static_cast<unsigned short>(value);
}

types::Result<tcp::endpoint> ResolveListenText(const std::string& text, const net::any_io_executor& executor) {
  // Splitting at the last colon lets a bracketed IPv6 host keep its own colons: "[::1]:80" gives
  // host "[::1]" and port "80".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos) {
    return types::Errorf("listen tcp: address %s: missing port in address", text);
  }
  std::string host = text.substr(0, colon);
  const std::string port = text.substr(colon + 1);
  // Brackets are stripped only when they enclose the whole host. So "[]:7" leaves an empty host,
  // and "[::1:10086" falls through to the colon check.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    return types::Errorf("listen tcp: address %s: too many colons in address", text);
  }
  const std::optional<unsigned short> portNumber = ParseListenPort(port);
  if (!portNumber) return types::Errorf("listen tcp: address %s: invalid port", text);

  if (host.empty()) return tcp::endpoint(tcp::v6(), *portNumber);
  error_code ec;
  const net::ip::address address = net::ip::make_address(host, ec);
  if (!ec) return tcp::endpoint(address, *portNumber);

  // The host is no IP literal, so the name is looked up synchronously on the calling thread. The
  // port text passed as service is already known to be decimal.
  tcp::resolver resolver(executor);
  const tcp::resolver::results_type results = resolver.resolve(host, port, ec);
  if (ec || results.empty()) {
    return types::Errorf("listen tcp: lookup %s: %s", host, ec ? ec.message() : "no such host");
  }
  return results.begin()->endpoint();
}

// The acceptor gets a fresh strand over the given executor and the retry timer reuses it, so timer
// callbacks and accept completions never run at once. A null slots pointer means the process-wide
// pool.
Listener::Listener(net::any_io_executor executor, AcceptHandler onAccepted, ExecutorChooser chooseExecutor,
                   std::string logTag, std::shared_ptr<ConnectionSlots> slots)
    : acceptor_(net::make_strand(executor)),
      retry_(acceptor_.get_executor()),
      onAccepted_(std::move(onAccepted)),
      chooseExecutor_(std::move(chooseExecutor)),
      logTag_(std::move(logTag)),
      slots_(slots ? std::move(slots) : ConnectionSlots::Process()) {
  if (!chooseExecutor_) chooseExecutor_ = [executor] { return ConnectionExecutor(executor); };
}

types::Status Listener::Listen(const std::string& listenText) {
  types::Result<tcp::endpoint> endpoint = ResolveListenText(listenText, acceptor_.get_executor());
  if (!endpoint) return endpoint.error();
  error_code ec;
  // The dual-stack IPv6 wildcard is tried first. ec keeps this first failure, and the returned
  // error reports it even when the IPv4 fallback fails too.
  if (TryListen(*endpoint, ec)) return std::nullopt;
  // A host-less address listens on every interface; without IPv6 on IPv4 ones.
  if (endpoint->address() == net::ip::address(net::ip::address_v6::any())) {
    error_code v4Ec;
    if (TryListen(tcp::endpoint(tcp::v4(), endpoint->port()), v4Ec)) return std::nullopt;
  }
  return types::Errorf("listen tcp %s: bind: %s", listenText, ec.message());
}

void Listener::Accept() {
  // dispatch runs inline when already on the strand. The captured shared_ptr keeps the listener
  // alive until AcceptNext has run, so the listener must be owned by a shared_ptr.
  net::dispatch(acceptor_.get_executor(), [self = shared_from_this()] { self->AcceptNext(); });
}

void Listener::Close(std::function<void()> closed) {
  net::dispatch(acceptor_.get_executor(), [self = shared_from_this(), closed = std::move(closed)] {
    error_code ignored;
    // Closing the acceptor makes a pending async_accept complete with operation_aborted, and
    // cancelling the timer stops a pending retry, so no further AcceptNext follows. Resetting
    // slot_ gives back a slot claimed for an accept that never completed.
    self->acceptor_.close(ignored);
    self->retry_.cancel();
    self->slot_ = ConnectionSlots::Slot();
    // The owner may be held by its handler; letting it go ends that cycle.
    self->onAccepted_ = nullptr;
    closed();
  });
}

// Each attempt starts from a closed acceptor, which lets Listen call this a second time for the
// IPv4 fallback.
bool Listener::TryListen(const tcp::endpoint& endpoint, error_code& ec) {
  error_code ignored;
  acceptor_.close(ignored);
  acceptor_.open(endpoint.protocol(), ec);
  // Clearing v6_only lets the IPv6 wildcard take IPv4 connections too. A system that refuses the
  // option carries on with IPv6 only.
  if (!ec && endpoint.address().is_v6()) acceptor_.set_option(net::ip::v6_only(false), ignored);
  if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor_.bind(endpoint, ec);
  if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
  if (!ec) endpoint_ = acceptor_.local_endpoint(ec);
  // A failed attempt leaves the acceptor closed, so AcceptNext does nothing until a later attempt
  // succeeds.
  if (ec) acceptor_.close(ignored);
  return !ec;
}

void Listener::AcceptNext() {
  if (!acceptor_.is_open()) return;
  // Without a slot nothing is armed; TakeSlot has registered a callback that calls back in once a
  // slot is freed.
  if (!TakeSlot()) return;
  try {
    // The socket is made on the context chosen for it; a context that has no
    // socket yet sets up its event handling now, which can throw (out of
    // descriptors).
    acceptor_.async_accept(chooseExecutor_(), [self = shared_from_this()](const error_code& ec, tcp::socket socket) {
      self->OnAccept(ec, std::move(socket));
    });
  } catch (const std::exception& error) {
    RetryAfterFailure(error.what());
  }
}

void Listener::OnAccept(const error_code& ec, tcp::socket socket) {
  if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
  if (ec) return RetryAfterFailure(ec.message());
  error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  // The slot is moved out before AcceptNext, so TakeSlot sees slot_ empty and claims a new one for
  // the next connection.
  ConnectionSlots::Slot slot = std::move(slot_);
  // The next accept is armed first: an owner that throws as it takes the
  // socket ends what the runtime says (platform/runtime.hpp), not accepting.
  AcceptNext();
  if (onAccepted_) onAccepted_(std::move(socket), std::move(slot));
}

bool Listener::TakeSlot() {
  if (slot_) return true;
  // The callback holds only a weak pointer, so a listener waiting for a slot can still be
  // destroyed. It posts rather than dispatches, so AcceptNext runs on the strand whatever thread
  // frees the slot.
  slot_ = slots_->TryTake([weak = weak_from_this()] {
    if (std::shared_ptr<Listener> self = weak.lock()) {
      net::post(self->acceptor_.get_executor(), [self] { self->AcceptNext(); });
    }
  });
  if (slot_) return true;
  const auto now = std::chrono::steady_clock::now();
  if (!capLogged_ || now - *capLogged_ >= kAcceptFailureLogPause) {
    capLogged_ = now;
    LogMessage(types::Sprintf("%sconnection limit of %d reached on %s; new connections wait", LogPrefix(),
                              slots_->taken(), AddressText()));
  }
  return false;
}

std::string Listener::LogPrefix() const { return logTag_.empty() ? std::string() : logTag_ + " "; }

std::string Listener::AddressText() const {
  const std::string host = endpoint_.address().is_v6() ? "[" + endpoint_.address().to_string() + "]"
                                                       : endpoint_.address().to_string();
  return types::Sprintf("%s:%d", host, endpoint_.port());
}

void Listener::RetryAfterFailure(std::string_view what) {
  const auto now = std::chrono::steady_clock::now();
  if (!failureLogged_ || now - *failureLogged_ >= kAcceptFailureLogPause) {
    failureLogged_ = now;
    LogMessage(types::Sprintf("%saccept error on %s: %s; retrying every %dms", LogPrefix(), AddressText(),
                              types::CutForLog(what), static_cast<int>(kAcceptRetryPause.count())));
  }
  // Out of descriptors and the like: try again shortly instead of spinning.
  retry_.expires_after(kAcceptRetryPause);
  // A cancelled wait, whether from Close or from the timer being set again, reports an error and
  // does not re-enter AcceptNext.
  retry_.async_wait([self = shared_from_this()](const error_code& waitEc) {
    if (!waitEc) self->AcceptNext();
  });
}

}  // namespace platform
