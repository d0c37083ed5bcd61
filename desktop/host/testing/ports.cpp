/*
 * Gives tests real loopback ports. freePort takes its number from testing_support::ReservePort.
 * accepts and getStatus each open a fresh blocking TCP connection per call, and getStatus then
 * sends one HTTP/1.1 GET and reads one response. PortOccupant binds a listener to port 0 so the
 * system picks the port, and it keeps listening for as long as the object lives.
 */
#include "host/testing/ports.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "testing/reserved_port.hpp"

namespace orvanta::testing {
namespace {

namespace net = boost::asio;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

// Port 0 asks the system for any free port when binding; accepts and getStatus use only the
// address.
const tcp::endpoint anyLoopbackPort(net::ip::make_address_v4("127.0.0.1"), 0);

}  // namespace

struct PortOccupant::Listener {
  net::io_context io;
  tcp::acceptor acceptor{io};
};

quint16 freePort() { return testing_support::ReservePort(); }

bool accepts(quint16 port) {
  net::io_context io;
  tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect(tcp::endpoint(anyLoopbackPort.address(), port), error);
  return !error;
}

BridgeConfig saveLoopbackConfigOnFreePorts() {
  const BridgeConfig config{ServiceConfig{{ListenAddress{"127.0.0.1", freePort(), true}}},
                            ServiceConfig{{ListenAddress{"127.0.0.1", freePort(), true}}},
                            ServiceConfig{{ListenAddress{"127.0.0.1", freePort(), true}}}};
  config.save();
  return config;
}

std::optional<unsigned> getStatus(quint16 port, const char* target) {
  net::io_context io;
  tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect(tcp::endpoint(anyLoopbackPort.address(), port), error);
  if (error) return std::nullopt;
  // 11 selects HTTP/1.1, which needs the Host header set below.
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, "127.0.0.1");
  http::write(socket, request, error);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  // The read is skipped when the write failed. Either failure gives none, so a peer that resets
  // the connection counts as nothing answering.
  if (!error) http::read(socket, buffer, response, error);
  if (error) return std::nullopt;
  return response.result_int();
}

// Each step runs only if the one before it succeeded, so any failure leaves port_ at 0.
PortOccupant::PortOccupant() : listener_(std::make_unique<Listener>()) {
  boost::system::error_code error;
  listener_->acceptor.open(tcp::v4(), error);
  if (!error) listener_->acceptor.bind(anyLoopbackPort, error);
  if (!error) listener_->acceptor.listen(net::socket_base::max_listen_connections, error);
  if (!error) port_ = listener_->acceptor.local_endpoint(error).port();
}

PortOccupant::~PortOccupant() = default;

}  // namespace orvanta::testing
