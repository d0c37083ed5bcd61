/*
 * Start gives each request an Op with a stream on a strand of its own, reserves its answer slot
 * under mu_, and posts the Op's Run. Run chains connect, write and read. Every callback holds the
 * Op alive until Finish stores the answer, counts it and wakes WaitAll. CloseAll posts a close
 * onto each Op's strand, so a pending step ends with an error. The destructor closes all
 * connections, drops the work guard, stops io_ and joins the threads before releasing the Ops.
 */
#pragma once
// Many HTTP/1.1 requests in flight at once for tests: each request on a
// connection of its own, all driven asynchronously by a private io_context
// on a few threads, so that a thousand waiting requests need no thousand
// threads. Every request ends with an answer or with the error that ended
// its connection.

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/http_client.hpp"

namespace testing_support {

// Headers are set after Host, so a "Host" entry here replaces the one the batch writes.
struct AsyncRequest {
  std::string method = "GET";
  std::string target;
  std::string body;
  std::map<std::string, std::string> headers;
};

class AsyncHttpBatch {
 public:
  // make_address takes only an IP literal, not a name. host_ becomes "host:port" for the Host
  // header. The threads start running at once; guard_ keeps run() from returning while no request
  // is queued.
  AsyncHttpBatch(const std::string& host, unsigned short port, int threads = 2)
      : endpoint_(boost::asio::ip::make_address(host), port), host_(host + ":" + std::to_string(port)) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  AsyncHttpBatch(const AsyncHttpBatch&) = delete;
  AsyncHttpBatch& operator=(const AsyncHttpBatch&) = delete;

  // The threads are joined before ops_ is cleared, so no handler is still using an Op when the
  // batch lets go of it.
  ~AsyncHttpBatch() {
    CloseAll();
    guard_.reset();
    io_.stop();
    for (auto& thread : threads_) thread.join();
    std::lock_guard lock(mu_);
    ops_.clear();
  }

  // Starts one request on a new connection; returns its index.
  std::size_t Start(AsyncRequest request) {
    // Each Op has its own strand, so its handlers and the close posted by CloseAll never run at
    // the same time on the pool threads.
    auto op = std::make_shared<Op>(this, boost::asio::make_strand(io_), std::move(request));
    {
      std::lock_guard lock(mu_);
      // The index is the Op's slot in answers_. answers_, done_ and ops_ grow together under the
      // lock, so Finish always writes to a slot that exists.
      op->index = answers_.size();
      answers_.emplace_back();
      done_.push_back(false);
      ops_.push_back(op);
    }
    // Run is posted rather than called, so that building the request and connecting happen on the
    // Op's strand.
    boost::asio::post(op->stream.get_executor(), [op] { op->Run(); });
    return op->index;
  }

  // Waits until every request started so far has ended; false at the bound.
  bool WaitAll(std::chrono::milliseconds bound) {
    std::unique_lock lock(mu_);
    // The predicate reads answers_.size() each time it wakes, so requests started during the wait
    // count too. For example, with 3 started and 2 finished it keeps waiting; it returns false if
    // the bound passes first.
    return changed_.wait_for(lock, bound, [this] { return finished_ == answers_.size(); });
  }

  std::size_t Finished() const {
    std::lock_guard lock(mu_);
    return finished_;
  }

  std::vector<HttpAnswer> Answers() const {
    std::lock_guard lock(mu_);
    return answers_;
  }

  // Closes every connection still open; their requests end with an error.
  void CloseAll() {
    std::vector<std::shared_ptr<Op>> ops;
    {
      std::lock_guard lock(mu_);
      // The list is copied under the lock and the closes are posted without it, because Finish
      // takes mu_ on the pool threads.
      ops = ops_;
    }
    for (auto& op : ops) {
      boost::asio::post(op->stream.get_executor(), [op] {
        boost::beast::error_code ignored;
        op->stream.socket().close(ignored);
      });
    }
  }

 private:
  struct Op : std::enable_shared_from_this<Op> {
    Op(AsyncHttpBatch* batch_, boost::asio::strand<boost::asio::io_context::executor_type> strand,
       AsyncRequest request_)
        : batch(batch_), stream(strand), request(std::move(request_)) {}

    void Run() {
      namespace http = boost::beast::http;
      // 11 means HTTP/1.1. An unknown verb is kept as a raw method string, so any method text can
      // be sent.
      message = {http::string_to_verb(request.method), request.target, 11};
      if (message.method() == http::verb::unknown) message.method_string(request.method);
      message.set(http::field::host, batch->host_);
      for (const auto& [name, value] : request.headers) message.set(name, value);
      // A body and Content-Length are set for a non-empty body, or for POST and PUT, so an empty
      // POST still sends "Content-Length: 0".
      if (!request.body.empty() || request.method == "POST" || request.method == "PUT") {
        message.body() = request.body;
        message.prepare_payload();
      }
      // With no body limit, large answers are read whole instead of failing at the parser's
      // default limit.
      parser.body_limit(boost::none);
      stream.async_connect(batch->endpoint_, [self = shared_from_this()](boost::beast::error_code ec) {
        if (ec) return self->Finish(ec);
        boost::beast::http::async_write(self->stream, self->message,
                                        [self](boost::beast::error_code write_ec, std::size_t) {
                                          if (write_ec) return self->Finish(write_ec);
                                          boost::beast::http::async_read(
                                              self->stream, self->buffer, self->parser,
                                              [self](boost::beast::error_code read_ec, std::size_t) {
                                                self->Finish(read_ec);
                                              });
                                        });
      });
    }

    // Each path through Run's chain ends in exactly one Finish call. For a repeated header name,
    // the last value wins in the map. The socket is closed because each connection serves one
    // request.
    void Finish(boost::beast::error_code ec) {
      HttpAnswer answer;
      if (ec) {
        answer.error = ec.message();
      } else {
        auto response = parser.release();
        answer.ok = true;
        answer.status = response.result_int();
        for (const auto& field : response) answer.headers[std::string(field.name_string())] = std::string(field.value());
        answer.body = std::move(response.body());
      }
      boost::beast::error_code ignored;
      stream.socket().close(ignored);
      {
        // Answers and WaitAll read these fields from other threads. The notify follows once the
        // lock is released.
        std::lock_guard lock(batch->mu_);
        batch->answers_[index] = std::move(answer);
        batch->done_[index] = true;
        ++batch->finished_;
      }
      batch->changed_.notify_all();
    }

    AsyncHttpBatch* batch;
    std::size_t index = 0;
    boost::beast::tcp_stream stream;
    AsyncRequest request;
    boost::beast::http::request<boost::beast::http::string_body> message;
    boost::beast::flat_buffer buffer;
    boost::beast::http::response_parser<boost::beast::http::string_body> parser;
  };

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
  boost::asio::ip::tcp::endpoint endpoint_;
  std::string host_;
  std::vector<std::thread> threads_;

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::shared_ptr<Op>> ops_;
  std::vector<HttpAnswer> answers_;
  std::vector<bool> done_;
  // The number of Ops that have called Finish, compared by WaitAll with answers_.size().
  std::size_t finished_ = 0;
};

}  // namespace testing_support
