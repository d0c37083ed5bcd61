#include "restapi/server.hpp"

#include <optional>
#include <set>

#include "platform/log.hpp"
#include "platform/request_gate.hpp"
#include "types/format.hpp"

namespace restapi {
namespace {

// The CORS headers follow the request's Origin: an allowed origin is echoed,
// a request without one gets "*". Every answer past the gate carries them,
// the 500 of an answer withheld for its headers too (an extension sees that
// 500, not a network error).
void SetCORSHeaders(platform::HttpExchange& exchange, const std::string& origin) {
  exchange.SetHeaderOfEveryAnswer("Access-Control-Allow-Origin", origin.empty() ? std::string("*") : origin);
  exchange.SetHeaderOfEveryAnswer("Access-Control-Allow-Methods", "GET, POST, PUT, OPTIONS");
  exchange.SetHeaderOfEveryAnswer("Access-Control-Allow-Headers",
                                  "Content-Type, X-Client-Name, X-Instance-ID, Authorization");
  exchange.SetHeaderOfEveryAnswer("Access-Control-Max-Age", "600");
}

}  // namespace

platform::HttpHandler withCORS(std::shared_ptr<const platform::ServeMux> mux) {
  return [mux = std::move(mux)](const Exchange& exchange) {
    const platform::HttpRequest& request = exchange->request();
    // No answer may be kept by a cache: one a browser stored for a page's
    // no-cors request could later be read from the cache by that page. And
    // each answer depends on the request's Origin (its CORS headers, or
    // whether it is served at all), so no cache may hand it to another.
    exchange->SetHeaderOfEveryAnswer("Cache-Control", "no-store");
    exchange->SetHeaderOfEveryAnswer("Vary", "Origin");
    // Nothing served here may run as a page of the API's origin, which the
    // gate trusts as serving none: a task result is whatever its uploader
    // sent, under the type it named (text/html too), and an extension's
    // reply is passed on byte for byte. No browser may guess another type
    // for an answer, and a document made of one runs in a sandbox with an
    // opaque origin, without script. JSON still displays in the browsers.
    exchange->SetHeaderOfEveryAnswer("X-Content-Type-Options", "nosniff");
    exchange->SetHeaderOfEveryAnswer("Content-Security-Policy", "sandbox");
    // Only native programs, the extensions and pages of the supported sites
    // may call the API, and only under a name of this machine: any other web
    // page, one served from this machine included, would act with the user's
    // accounts. The user's own browser may only read, on a loopback address.
    // A refusal leaves a trace, so that a page probing the API is seen.
    const platform::GateRequest judged{request.headers, request.method,
                                       [&mux, &request] { return mux->KindOf(request.path); }, request.local};
    if (const std::optional<platform::GateRefusal> refusal = platform::CheckRequestGate(judged)) {
      platform::Logf("[REST] %s", refusal->LogText(request.remote, request.method, request.target));
      return jsonErr(exchange, 403, refusal->ErrorText());
    }
    SetCORSHeaders(*exchange, request.Header("Origin"));
    if (request.method == "OPTIONS") return exchange->Respond(204, "");
    mux->Serve(exchange);
  };
}

std::unique_ptr<Server> Server::NewServer(boost::asio::any_io_executor executor,
                                          const std::vector<config::ListenAddress>& addresses,
                                          std::shared_ptr<websocket::Server> ws, const task::Engine& tasks,
                                          platform::HttpServerOptions httpOptions) {
  auto handler = std::make_shared<Handler>(std::move(ws), tasks);
  std::vector<std::shared_ptr<platform::HttpServer>> servers;
  std::set<std::string> taken;
  for (const config::ListenAddress& address : addresses) {
    if (!address.Enabled) continue;
    std::string text = types::Sprintf("%s:%d", address.IP, address.Port);
    if (!taken.insert(text).second) continue;
    auto mux = std::make_shared<platform::ServeMux>();
    handler->Register(*mux);
    servers.push_back(
        std::make_shared<platform::HttpServer>(executor, std::move(text), withCORS(std::move(mux)), "[REST]",
                                               httpOptions));
  }
  return std::make_unique<Server>(std::move(handler), std::move(servers));
}

Server::Server(std::shared_ptr<Handler> handler, std::vector<std::shared_ptr<platform::HttpServer>> httpServers)
    : handler_(std::move(handler)), httpServers_(std::move(httpServers)) {}

types::Status Server::Start() {
  types::Status firstFailure;
  for (const auto& server : httpServers_) {
    platform::Logf("[REST] listening on %s", server->address());
    if (types::Status failed = server->Listen()) {
      platform::Logf("[REST] error: %v", *failed);
      if (!firstFailure) firstFailure = failed;
    }
  }
  return firstFailure;
}

void Server::Stop() {
  for (const auto& server : httpServers_) server->Close();
}

}  // namespace restapi
