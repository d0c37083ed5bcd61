#pragma once
// restapi::Server: one HTTP/1.1 server per distinct enabled REST address,
// each with its own path multiplexer carrying every route, all behind the
// CORS layer.

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "platform/http_server.hpp"
#include "platform/servemux.hpp"
#include "restapi/handler.hpp"
#include "types/error.hpp"

namespace websocket {
class Server;
}

namespace task {
struct Engine;
}

namespace restapi {

// Wraps a multiplexer with the CORS layer. A request that does not pass the
// hub's gate (platform/request_gate.hpp) is refused with 403
// "host_not_allowed" or "origin_not_allowed" before anything else; every
// other answer carries the CORS headers, and OPTIONS is answered 204 before
// any route runs. Every answer carries "Cache-Control: no-store" and
// "Vary: Origin".
platform::HttpHandler withCORS(std::shared_ptr<const platform::ServeMux> mux);

class Server {
 public:
  // Builds the handler over the hub and this start's task engine, and one
  // server per distinct enabled address, each with `httpOptions` (its time
  // limit for a request head); opens no socket.
  static std::unique_ptr<Server> NewServer(boost::asio::any_io_executor executor,
                                           const std::vector<config::ListenAddress>& addresses,
                                           std::shared_ptr<websocket::Server> ws, const task::Engine& tasks,
                                           platform::HttpServerOptions httpOptions = {});

  Server(std::shared_ptr<Handler> handler, std::vector<std::shared_ptr<platform::HttpServer>> httpServers);

  // Binds every server before it returns ("[REST] listening on %s", then
  // "[REST] error: %v" for one that cannot bind); the servers that bound keep
  // serving. The result carries the first bind error.
  types::Status Start();
  // Closes every server and its open connections.
  void Stop();

  const std::shared_ptr<Handler>& handler() const noexcept { return handler_; }
  const std::vector<std::shared_ptr<platform::HttpServer>>& httpServers() const noexcept { return httpServers_; }

 private:
  std::shared_ptr<Handler> handler_;
  std::vector<std::shared_ptr<platform::HttpServer>> httpServers_;
};

}  // namespace restapi
