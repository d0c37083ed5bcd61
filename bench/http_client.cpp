/*
 * Builds HTTP/1.1 requests as a ready head plus a shared body, and drives keep-alive connections
 * that each carry one request and one answer at a time. A connection's Send writes the head and
 * body together, then reads the answer's header and body into a fresh parser, and Finish hands the
 * filled Answer to the caller's callback on the connection's executor. RunClosedLoop opens the
 * connections with bounded parallel connects and gives each one a Lane. Each lane resends as soon
 * as its answer is checked, until an answer lands past the measuring window. The main thread
 * samples CPU time across the window and waits for every lane to end.
 */
#include "http_client.hpp"

#include <boost/asio/buffer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/http_read.hpp"

namespace bench {

std::shared_ptr<const OutRequest> MakeRequest(std::string_view method, std::string_view target,
                                              const std::vector<Header>& headers,
                                              std::shared_ptr<const std::string> body) {
  auto request = std::make_shared<OutRequest>();
  std::string& head = request->head;
  head.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  for (const auto& [name, value] : headers) head.append(name).append(": ").append(value).append("\r\n");
  if (body) head.append("Content-Length: ").append(std::to_string(body->size())).append("\r\n");
  head.append("\r\n");
  request->body = std::move(body);
  return request;
}

// ---- HttpConn ------------------------------------------------------------------

std::shared_ptr<HttpConn> HttpConn::Create(Pool& pool) { return std::make_shared<HttpConn>(pool.Next()); }

HttpConn::HttpConn(net::any_io_executor executor) : socket_(std::move(executor)) {}

void HttpConn::Connect(const tcp::endpoint& server, Connected done) {
  // Failing to set no_delay is reported through the same ec, so a connection is only handed back
  // as connected with its option set.
  socket_.async_connect(server, [self = shared_from_this(), done = std::move(done)](beast::error_code ec) {
    if (!ec) self->socket_.set_option(tcp::no_delay(true), ec);
    done(ec);
  });
}

void HttpConn::Send(std::shared_ptr<const OutRequest> request, Answered done) {
  // Dispatching puts the per-request state on the connection's executor, so a Send from inside an
  // answer handler runs there at once.
  net::dispatch(socket_.get_executor(), [self = shared_from_this(), request = std::move(request),
                                         done = std::move(done)]() mutable {
    self->request_ = std::move(request);
    self->done_ = std::move(done);
    // Resetting answer_ keeps status 0 and an empty body when the answer fails. The sent time is
    // taken before the write, so latency covers writing the request too.
    self->answer_ = Answer{};
    self->answer_.sent = Clock::now();
    // The second buffer stays empty without a body, so one gathered write sends the head and the
    // shared body without joining them.
    std::array<net::const_buffer, 2> buffers{net::buffer(self->request_->head), net::const_buffer()};
    if (self->request_->body) buffers[1] = net::buffer(*self->request_->body);
    net::async_write(self->socket_, buffers, [self](beast::error_code ec, std::size_t) {
      if (ec) return self->Finish(ec);
      self->ReadAnswer();
    });
  });
}

void HttpConn::ReadAnswer() {
  // A fresh parser for every answer, while buffer_ is kept, so bytes already read past one answer
  // stay for the next. A body_limit of none lifts the parser's body size limit.
  parser_.emplace();
  parser_->body_limit(boost::none);
  http::async_read_header(socket_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    self->ReadBody(ec);
  });
}

// Large bodies are read the way the core's server reads them, so that the
// client is never what limits a download.
void HttpConn::ReadBody(beast::error_code ec) {
  // An answer whose body is already complete after the header, or a failed header read, goes
  // straight to Finish.
  if (ec || parser_->is_done()) return Finish(ec);
  platform::AsyncReadBody(socket_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code read_ec) { self->Finish(read_ec); });
}

void HttpConn::Finish(beast::error_code ec) {
  answer_.received = Clock::now();
  answer_.error = ec;
  if (!ec) {
    // Only a successful read is released from the parser. On error, status and body keep the
    // values set in Send.
    auto message = parser_->release();
    answer_.status = message.result_int();
    answer_.body = std::move(message.body());
  }
  parser_.reset();
  request_.reset();
  // done_ is moved to a local before the call, so a Send made inside the handler can store its own
  // callback without destroying the one still running.
  Answered done = std::move(done_);
  done(answer_);
}

void HttpConn::Close() {
  // Shutdown and close run on the connection's executor. Any pending connect, write or read then
  // completes with an error, which reaches the waiting handler.
  net::dispatch(socket_.get_executor(), [self = shared_from_this()] {
    beast::error_code ignored;
    self->socket_.shutdown(tcp::socket::shutdown_both, ignored);
    self->socket_.close(ignored);
  });
}

beast::error_code HttpConn::ConnectAndWait(const tcp::endpoint& server) {
  std::promise<beast::error_code> done;
  auto result = done.get_future();
  Connect(server, [&done](beast::error_code ec) { done.set_value(ec); });
  // Blocks until the handler fires on the connection's thread, which is why the promise can be
  // captured by reference. Calling it from that same thread would never return.
  return result.get();
}

Answer HttpConn::Call(std::shared_ptr<const OutRequest> request) {
  std::promise<Answer> done;
  auto result = done.get_future();
  Send(std::move(request), [&done](Answer& answer) { done.set_value(std::move(answer)); });
  return result.get();
}

// ---- closed loop -----------------------------------------------------------------

namespace {

// Extra time past warmup plus measure before a silent server is cut off. With the defaults of 500
// ms and 2000 ms the run waits 32.5 s.
constexpr std::chrono::seconds kStuckLimit{30};

// One connection's share of a closed-loop run; touched only on its thread
// until the run has ended.
struct Lane {
  std::shared_ptr<HttpConn> conn;
  int index = 0;
  std::uint64_t sequence = 0;
  std::uint64_t answered = 0;
  std::uint64_t failed = 0;
  std::string firstFailure;
  std::vector<double> latencyMicros;
};

// Lanes are captured by reference in the Send callbacks, so the vector must not be resized once
// the first request is sent.
struct LoopRun {
  const LoopPlan* plan = nullptr;
  Clock::time_point windowStart;
  Clock::time_point windowEnd;
  std::vector<Lane> lanes;
  std::atomic<int> running{0};
  std::promise<void> finished;

  void LaneDone() {
    // fetch_sub returns the old count, so exactly the last lane to finish, the one taking it from
    // 1 to 0, fulfils the promise once.
    if (running.fetch_sub(1) == 1) finished.set_value();
  }

  void SendNext(Lane& lane) {
    // The sequence number counts every request this lane has sent, starting from 0.
    lane.conn->Send(plan->next(lane.index, lane.sequence++), [this, &lane](Answer& answer) {
      // A transport error takes precedence over check. An empty string from check means the answer
      // was right.
      std::string wrong = answer.error ? "transport: " + answer.error.message() : plan->check(answer);
      if (!wrong.empty()) {
        if (lane.failed++ == 0) lane.firstFailure = std::move(wrong);
        // A wrong but delivered answer still lets the lane carry on. Only the first failure text
        // of each lane is kept, and failed counts the whole run, including warmup.
        if (answer.error) return LaneDone();  // the connection is gone
      } else if (answer.received >= windowStart && answer.received < windowEnd) {
        ++lane.answered;
        lane.latencyMicros.push_back(answer.LatencyMicros());
      }
      // The lane stops at the first answer received at or after windowEnd. Even a wrong answer
      // ends it there.
      if (answer.received >= windowEnd) return LaneDone();
      SendNext(lane);
    });
  }
};

}  // namespace

// Returns every connection created, even when some failed, so the caller can close them. failure
// holds only the first connect error.
std::vector<std::shared_ptr<HttpConn>> OpenConnections(Pool& pool, const tcp::endpoint& server,
                                                       int count, int parallel, std::string& failure) {
  struct Opening {
    std::mutex lock;
    std::condition_variable changed;
    int inProgress = 0;
    int done = 0;
    std::string failure;
  };
  auto opening = std::make_shared<Opening>();
  std::vector<std::shared_ptr<HttpConn>> conns;
  conns.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    {
      std::unique_lock guard(opening->lock);
      // Each new connect waits until fewer than `parallel` are in flight. The shared state is held
      // by the callbacks, so it outlives any early wake-up.
      opening->changed.wait(guard, [&] { return opening->inProgress < parallel; });
      ++opening->inProgress;
    }
    auto conn = HttpConn::Create(pool);
    conn->Connect(server, [opening](beast::error_code ec) {
      std::lock_guard guard(opening->lock);
      --opening->inProgress;
      ++opening->done;
      if (ec && opening->failure.empty()) opening->failure = "connect: " + ec.message();
      opening->changed.notify_all();
    });
    conns.push_back(std::move(conn));
  }
  std::unique_lock guard(opening->lock);
  // Waits for every callback, so no connect is still pending when the vector is returned.
  opening->changed.wait(guard, [&] { return opening->done == count; });
  failure = opening->failure;
  return conns;
}

// The CPU time spent between `start` and `end`, sampled on this thread.
CpuTimes CpuSpentInWindow(Clock::time_point start, Clock::time_point end) {
  std::this_thread::sleep_until(start);
  const CpuTimes before = SampleCpuTimes();
  std::this_thread::sleep_until(end);
  const CpuTimes after = SampleCpuTimes();
  return {after.processSeconds - before.processSeconds, after.machineBusySeconds - before.machineBusySeconds,
          after.stealSeconds - before.stealSeconds};
}

LoopResult RunClosedLoop(Pool& pool, const LoopPlan& plan) {
  LoopResult result;
  std::string failure;
  // Opens at most 64 connects at a time.
  std::vector<std::shared_ptr<HttpConn>> conns = OpenConnections(pool, plan.server, plan.connections, 64, failure);
  if (!failure.empty()) {
    result.failed = 1;
    result.firstFailure = failure;
    for (auto& conn : conns) conn->Close();
    return result;
  }

  LoopRun run;
  run.plan = &plan;
  run.lanes.resize(conns.size());
  const Clock::time_point start = Clock::now();
  run.windowStart = start + plan.warmup;
  run.windowEnd = run.windowStart + plan.measure;
  // The count is set before any Send, so a lane ending early cannot bring it to zero too soon.
  run.running = static_cast<int>(conns.size());
  for (std::size_t i = 0; i < conns.size(); ++i) {
    Lane& lane = run.lanes[i];
    lane.conn = conns[i];
    lane.index = static_cast<int>(i);
    // Room for 16384 samples per lane before the vector must grow.
    lane.latencyMicros.reserve(1 << 14);
  }
  auto finished = run.finished.get_future();
  for (Lane& lane : run.lanes) run.SendNext(lane);
  // Blocks the calling thread for the whole warmup and window, which are already under way.
  result.cpu = CpuSpentInWindow(run.windowStart, run.windowEnd);
  // A server that stops answering must not hold the run: closing the
  // connections ends every lane with a transport error.
  if (finished.wait_for(plan.warmup + plan.measure + kStuckLimit) != std::future_status::ready) {
    for (Lane& lane : run.lanes) lane.conn->Close();
    // After the close every lane ends with a transport error, so this wait returns.
    finished.wait();
  }

  // Rates divide by the planned window, not by the time the last answers took.
  result.seconds = std::chrono::duration<double>(plan.measure).count();
  for (Lane& lane : run.lanes) {
    result.answered += lane.answered;
    result.failed += lane.failed;
    // The first failure reported is the one from the lowest-numbered lane that had any.
    if (result.firstFailure.empty()) result.firstFailure = lane.firstFailure;
    result.latencyMicros.insert(result.latencyMicros.end(), lane.latencyMicros.begin(), lane.latencyMicros.end());
    lane.conn->Close();
  }
  return result;
}

}  // namespace bench
