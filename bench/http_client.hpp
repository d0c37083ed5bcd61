#pragma once
// The benchmark's HTTP/1.1 client: keep-alive connections on the benchmark's own
// threads, one request at a time per connection (the server
// answers one request at a time per connection, so the number of requests in
// flight is the number of connections). A request is written as its
// serialised head plus the body by reference, so large uploads are never
// copied; an answer is read whole.

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cputime.hpp"
#include "pool.hpp"

namespace bench {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// One request as it goes on the wire.
struct OutRequest {
  std::string head;                         // request line and headers, blank line included
  std::shared_ptr<const std::string> body;  // null: no body
};

using Header = std::pair<std::string, std::string>;

// A keep-alive request to 127.0.0.1 with a Content-Length when it has a body.
std::shared_ptr<const OutRequest> MakeRequest(std::string_view method, std::string_view target,
                                              const std::vector<Header>& headers = {},
                                              std::shared_ptr<const std::string> body = nullptr);

struct Answer {
  unsigned status = 0;
  std::string body;
  beast::error_code error;  // set when no answer was read
  Clock::time_point sent;
  Clock::time_point received;

  double LatencyMicros() const {
    return std::chrono::duration<double, std::micro>(received - sent).count();
  }
};

class HttpConn : public std::enable_shared_from_this<HttpConn> {
 public:
  using Connected = std::function<void(beast::error_code)>;
  using Answered = std::function<void(Answer&)>;

  // A connection whose handlers run on the pool's next thread.
  static std::shared_ptr<HttpConn> Create(Pool& pool);
  explicit HttpConn(net::any_io_executor executor);

  // Both run their handler on the connection's thread; Send only after the
  // previous answer has been handed over.
  void Connect(const tcp::endpoint& server, Connected done);
  void Send(std::shared_ptr<const OutRequest> request, Answered done);
  void Close();

  // Blocking forms for a thread outside the pool.
  beast::error_code ConnectAndWait(const tcp::endpoint& server);
  Answer Call(std::shared_ptr<const OutRequest> request);

 private:
  void ReadAnswer();
  void ReadBody(beast::error_code ec);
  void Finish(beast::error_code ec);

  tcp::socket socket_;
  beast::flat_buffer buffer_;
  std::optional<http::response_parser<http::string_body>> parser_;
  std::shared_ptr<const OutRequest> request_;
  Answered done_;
  Answer answer_;
};

// The result of a closed-loop run: every connection sends its next request as
// soon as the previous one is answered.
struct LoopResult {
  std::uint64_t answered = 0;  // inside the measuring window
  std::uint64_t failed = 0;    // wrong answers or transport errors, whole run
  std::string firstFailure;
  double seconds = 0;                 // the measuring window
  std::vector<double> latencyMicros;  // of the answers inside the window
  CpuTimes cpu;                       // spent inside the window

  double PerSecond() const { return seconds > 0 ? static_cast<double>(answered) / seconds : 0; }
  // CPU time per answer inside the window, in microseconds.
  double ProcessCpuMicrosPerAnswer() const { return PerAnswer(cpu.processSeconds); }
  double MachineCpuMicrosPerAnswer() const { return PerAnswer(cpu.machineBusySeconds); }

 private:
  double PerAnswer(double cpuSeconds) const { return answered > 0 ? cpuSeconds * 1e6 / static_cast<double>(answered) : 0; }
};

struct LoopPlan {
  tcp::endpoint server;
  int connections = 1;
  std::chrono::milliseconds warmup{500};
  std::chrono::milliseconds measure{2000};
  // The request a connection sends next (connection index, sequence number).
  std::function<std::shared_ptr<const OutRequest>(int connection, std::uint64_t sequence)> next;
  // The failure text of a wrong answer, empty when it is right.
  std::function<std::string(const Answer&)> check;
};

LoopResult RunClosedLoop(Pool& pool, const LoopPlan& plan);

// Opens `count` connections, at most `parallel` connects at a time.
std::vector<std::shared_ptr<HttpConn>> OpenConnections(Pool& pool, const tcp::endpoint& server,
                                                       int count, int parallel, std::string& failure);

}  // namespace bench
