// The REST API's request dispatch on arbitrary HTTP requests: the input is
// read as one HTTP/1.1 request, turned into the request the HTTP server hands
// its handler, and served by the real multiplexer with every route behind the
// CORS layer. That covers path cleaning and matching, the tweet resource
// split, the invoke path, the task dispatcher with its part index and every
// body reader. No extension is connected, so every route answers before
// Serve returns, or, for the task routes' file work, before its file thread
// is joined; the answer itself goes nowhere (the exchange has no connection).

#include <unistd.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "fuzz_support.hpp"
#include "platform/http_server.hpp"
#include "platform/servemux.hpp"
#include "restapi/handler.hpp"
#include "restapi/server.hpp"
#include "task/engine.hpp"
#include "websocket/server.hpp"

namespace {

namespace fs = std::filesystem;
namespace http = boost::beast::http;
using fuzzing::Require;

constexpr std::uint64_t kBodyLimit = 1 << 20;

// The hub (never started: no instance is ever connected) and a tasks folder
// that no task has files in; both live for the whole run.
struct Service {
  Service()
      : tasksDir(fs::temp_directory_path() / ("tarnlink-fuzz-rest-" + std::to_string(::getpid()))),
        hub(websocket::Server::Create(io.get_executor())) {
    fs::create_directories(tasksDir);
  }
  ~Service() {
    std::error_code ignored;
    fs::remove_all(tasksDir, ignored);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Every route on a fresh multiplexer over a fresh task engine, so that no
  // input leaves tasks behind for the next one. The engine's one file thread
  // is joined when the routes are let go, so an input's file work is done
  // before the next input runs.
  platform::HttpHandler Routes() {
    const task::Engine tasks{task::NewManager(), task::NewDataStore(tasksDir), task::NewResultStore(tasksDir),
                             std::make_shared<task::FileWork>(1)};
    auto handler = std::make_shared<restapi::Handler>(hub, tasks);
    auto mux = std::make_shared<platform::ServeMux>();
    handler->Register(*mux);
    return restapi::withCORS(std::move(mux));
  }

  boost::asio::io_context io;  // never run
  fs::path tasksDir;
  std::shared_ptr<websocket::Server> hub;
};

// The whole input as one request, or nothing when it is not one.
std::optional<http::request<http::string_body>> ParseRequest(std::string_view text) {
  http::request_parser<http::string_body> parser;
  parser.eager(true);
  parser.body_limit(kBodyLimit);
  boost::beast::error_code ec;
  while (!parser.is_done()) {
    const std::size_t used = parser.put(boost::asio::buffer(text.data(), text.size()), ec);
    text.remove_prefix(used);
    if (ec == http::error::need_more || (!ec && used == 0)) {
      // Nothing more will come: the end of the input ends the request.
      if (!parser.got_some()) return std::nullopt;
      parser.put_eof(ec);
      if (ec || !parser.is_done()) return std::nullopt;
      break;
    }
    if (ec) return std::nullopt;
  }
  return parser.release();
}

// The request as the HTTP server builds it for its handler: a target whose
// path does not decode, is empty or does not start with "/" never gets there.
std::optional<platform::HttpRequest> ToHandlerRequest(http::request<http::string_body>& message) {
  platform::HttpRequest request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  const std::string_view target = request.target;
  const std::size_t question = target.find('?');
  std::optional<std::string> path = platform::DecodePath(target.substr(0, question));
  if (!path || path->empty() || path->front() != '/') return std::nullopt;
  request.path = std::move(*path);
  if (question != std::string_view::npos) request.raw_query = std::string(target.substr(question + 1));
  request.has_content_length = message.has_content_length();
  request.headers = message.base();
  request.body = std::move(message.body());
  request.remote = "127.0.0.1:40000";
  return request;
}

void CheckCleanPath(const std::string& path) {
  const std::string cleaned = platform::CleanPath(path);
  Require(cleaned.starts_with('/'), "a clean path starts with a slash");
  Require(cleaned.find("//") == std::string::npos, "a clean path has no empty segment");
  Require(platform::CleanPath(cleaned) == cleaned, "cleaning a clean path changes nothing");
}

// Whether the exchange is answered within the bound: at once, or after the
// runtime thread that got the answer of a task route's file work has run it.
bool AnsweredSoon(const platform::HttpExchange& exchange) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!exchange.responded()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzzing::DiscardLogLines();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Service service;
  std::optional<http::request<http::string_body>> message = ParseRequest(fuzzing::AsText(data, size));
  if (!message) return 0;
  std::optional<platform::HttpRequest> request = ToHandlerRequest(*message);
  if (!request) return 0;
  CheckCleanPath(request->path);

  auto exchange = std::make_shared<platform::HttpExchange>(std::move(*request), nullptr);
  // The routes, and with them their file thread, are let go at the end of
  // this statement; an answer after file work is then on its way to a
  // runtime thread.
  service.Routes()(exchange);
  Require(AnsweredSoon(*exchange), "every request is answered while no extension is connected");
  return 0;
}
