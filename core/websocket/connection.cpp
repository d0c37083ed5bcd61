#include "websocket/connection.hpp"

#include <boost/asio/buffer.hpp>

#include <utility>

namespace websocket::detail {

std::string EndpointText(const net::ip::tcp::endpoint& endpoint) {
  const std::string address = endpoint.address().to_string();
  const std::string port = std::to_string(endpoint.port());
  return endpoint.address().is_v6() ? "[" + address + "]:" + port : address + ":" + port;
}

namespace {

std::string RemoteOf(const net::ip::tcp::socket& socket) {
  beast::error_code ec;
  const net::ip::tcp::endpoint peer = socket.remote_endpoint(ec);
  return ec ? std::string("unknown") : EndpointText(peer);
}

}  // namespace

Connection::Connection(net::ip::tcp::socket socket, FaultHandler onFault)
    : ws_(std::move(socket)), onFault_(std::move(onFault)) {
  remote_ = RemoteOf(beast::get_lowest_layer(ws_).socket());
}

void Connection::OnHandlerFault(std::string_view what) {
  if (onFault_) onFault_(shared_from_this(), what);
}

void Connection::Write(net::const_buffer frame, WriteDone done) {
  writes_.push_back(PendingWrite{frame, std::move(done)});
  if (writes_.size() == 1) WriteFront();
}

void Connection::WriteFront() {
  ws_.async_write(writes_.front().frame,
                  [self = Ref()](beast::error_code ec, std::size_t) {
                    WriteDone done = std::move(self->writes_.front().done);
                    self->writes_.pop_front();
                    if (!self->writes_.empty()) self->WriteFront();
                    done(ec);
                  });
}

void Connection::CloseSocket() {
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().close(ignored);
}

}  // namespace websocket::detail
