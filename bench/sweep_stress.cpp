// The HTTP server's sweep under a storm of short connections: a
// platform::HttpServer on an io_context of four threads of its own, with a
// 10 ms head limit (so a sweep every millisecond), and six client threads
// that each connect, send one GET with "Connection: close", read the answer
// and close, as fast as they can. Every connection registers with the server
// and leaves it again while the sweep looks at the registry.
//
//   tarnlink_sweep_stress [--seconds=180] [--head-limit-ms=10]
//
// Prints the requests answered every ten seconds. When no request has been
// answered for 5 s the server has stalled: the program says so, with the
// requests answered until then, and ends with status 1; otherwise 0.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http_server.hpp"
#include "testing/raw_peer.hpp"

namespace {

using namespace std::chrono_literals;

constexpr int kServerThreads = 4;
constexpr int kClientThreads = 6;
constexpr auto kStall = 5s;
constexpr auto kReportEvery = 10s;

struct Options {
  int seconds = 180;
  int headLimitMs = 10;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--seconds=")) {
      options.seconds = std::atoi(argv[i] + 10);
    } else if (arg.starts_with("--head-limit-ms=")) {
      options.headLimitMs = std::atoi(argv[i] + 16);
    } else {
      return false;
    }
  }
  return options.seconds > 0 && options.headLimitMs > 0;
}

// One client thread: a new connection per request until `stop`.
void Connect(unsigned short port, const std::atomic<bool>& stop, std::atomic<long>& answered) {
  while (!stop.load(std::memory_order_relaxed)) {
    testing_support::RawPeer peer(port, 10s);
    if (!peer.connected()) continue;
    peer.Send("GET /stress HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    if (peer.ReadHead().starts_with("HTTP/1.1 200 OK\r\n")) answered.fetch_add(1, std::memory_order_relaxed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: tarnlink_sweep_stress [--seconds=180] [--head-limit-ms=10]\n");
    return 2;
  }
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::vector<std::thread> serverThreads;
  for (int i = 0; i < kServerThreads; ++i) serverThreads.emplace_back([&io] { io.run(); });

  auto server = std::make_shared<platform::HttpServer>(
      io.get_executor(), "127.0.0.1:0",
      [](const std::shared_ptr<platform::HttpExchange>& exchange) { exchange->Respond(200, "ok"); }, "",
      platform::HttpServerOptions{.headLimit = std::chrono::milliseconds(options.headLimitMs)});
  if (types::Status failed = server->Listen()) {
    std::fprintf(stderr, "cannot listen: %s\n", failed->Message().c_str());
    return 2;
  }
  std::printf("%d server threads, %d clients, head limit %d ms, %d s\n", kServerThreads, kClientThreads,
              options.headLimitMs, options.seconds);

  std::atomic<bool> stop{false};
  std::atomic<long> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClientThreads; ++i) {
    clients.emplace_back([&, port = server->port()] { Connect(port, stop, answered); });
  }

  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::seconds(options.seconds);
  auto nextReport = start + kReportEvery;
  long lastCount = 0;
  auto lastProgress = start;
  for (auto now = start; now < end; now = std::chrono::steady_clock::now()) {
    std::this_thread::sleep_for(100ms);
    const long count = answered.load(std::memory_order_relaxed);
    if (count != lastCount) {
      lastCount = count;
      lastProgress = now;
    } else if (now - lastProgress > kStall) {
      std::printf("STALLED: no answer for %lld s after %ld requests\n",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(now - lastProgress).count()),
                  count);
      std::fflush(stdout);
      std::_Exit(1);  // the stalled threads cannot be joined
    }
    if (now >= nextReport) {
      const double elapsed = std::chrono::duration<double>(now - start).count();
      std::printf("%6.0f s  %10ld requests  %8.0f/s\n", elapsed, count, static_cast<double>(count) / elapsed);
      std::fflush(stdout);
      nextReport += kReportEvery;
    }
  }
  stop.store(true);
  for (auto& client : clients) client.join();
  server->Close();
  work.reset();
  io.stop();
  for (auto& thread : serverThreads) thread.join();
  std::printf("done: %ld requests in %d s without a stall\n", answered.load(), options.seconds);
  return 0;
}
