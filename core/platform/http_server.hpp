#pragma once
// A small asynchronous HTTP/1.1 server on Boost.Beast: one listener per
// address, keep-alive connections, no body size limit, and requests answered
// whenever the handler is ready (an answer may be written later from any
// thread, exactly once).
//
// A connection has HttpServerOptions::headLimit for each whole request head
// (request line, fields, blank line), counted from the moment the server
// starts waiting for it: after the accept, and on a keep-alive connection
// after the previous answer was written. A connection that sends no complete
// head in that time, however slowly its bytes trickle in, is closed without
// an answer and without a log line, by a sweep that runs a tenth of the
// shortest limit (at most a second) apart. A body has
// HttpServerOptions::bodyIdleLimit between two of its reads, counted from the
// end of its head: a body that brings nothing in that time is cut the same
// way. A body must also keep up HttpServerOptions::bodyMinRate (ReadPace,
// platform/read_pace.hpp): one that brings less over a bodyRateWindow, after
// its first, is cut as it reads. An answer that makes no progress for
// HttpServerOptions::writeStallLimit (a peer that does not read it) is cut
// the same way and let go. Progress is what the peer takes: a write of the
// answer that ends, and, where the system tells it (Linux), any growth of the
// count of the answer's bytes the peer has acknowledged
// (platform/bytes_taken.hpp), looked at by the sweep. A blocked write ends
// only once much of the send buffer (up to 4 MB) has drained, so a reader
// taking a few tens of KB a second sees none end for minutes; the count moves
// with every byte it takes. So a reader that keeps taking bytes, however
// slowly, gets the whole answer however long it takes, and one that stops is
// cut about the limit after it stopped (its system may take a little more
// first, packing what it holds). A reader that has taken much on its
// connection may stand still longer, as long as what it took lasts at
// writePatienceRate (WriteStallLimitFor): a reader pausing to keep to a rate
// after a burst is not one that stopped. Where the count is not known, the ends of
// the writes alone count, and a reader that slow can be cut. The wait for
// the handler's answer has no time limit.
//
// An answer carries bytes in memory or an open file (AnswerBody): a file is
// read on the connection's thread a chunk at a time, each once the one before
// has been handed to the socket, so an answer holds at most kFileChunkBytes
// of it beside what the socket buffers hold, whatever the file's size.
//
// Every connection holds one of the process's connection slots while it is
// open (platform/listener.hpp).
//
// A header section over 1 MiB, or with a field name or value too long to
// store (64 KiB), is answered 431; a request that cannot be held in memory is
// answered 413; both close the connection and log one line. A handler that
// throws anything else on the runtime's threads ends its connection alone
// (platform/runtime.hpp).

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/fields.hpp>

#include <atomic>
#include <chrono>
#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/descriptors.hpp"
#include "platform/files.hpp"
#include "types/error.hpp"

namespace platform {

class HttpConnection;

struct HttpRequest {
  std::string method;
  std::string target;     // as sent on the request line
  std::string path;       // percent-decoded path
  std::string raw_query;  // after "?", not decoded
  boost::beast::http::fields headers;
  std::string body;
  bool has_content_length = false;  // the request declared a Content-Length
  std::string remote;               // peer as ip:port
  boost::asio::ip::address local;   // the address the connection came in on

  // The first value of a query parameter, decoded; empty when absent.
  std::string QueryValue(std::string_view key) const;
  bool HasQuery(std::string_view key) const;
  // The first value of a header; empty when absent.
  std::string Header(std::string_view name) const;
  // The declared body length, 0 when none.
  std::uint64_t ContentLength() const;
};

// What an answer carries: bytes in memory, or a file's content
// (platform/files.hpp, OpenWholeFile). An open file is sent from the file,
// a chunk at a time as the peer takes the bytes (kFileChunkBytes at most in
// memory), with the size it had when it was opened as its Content-Length;
// the head and every other header are those of the same bytes in memory. A
// file that cannot be read to that size once its head is out (a read error,
// a file cut short where it stands) ends the connection, so the answer
// arrives short of its length, never with other bytes.
class AnswerBody {
 public:
  template <class Text>
    requires std::constructible_from<std::string, Text&&>
  AnswerBody(Text&& text) : content_{std::string(std::forward<Text>(text))} {}
  AnswerBody(FileContent content) : content_(std::move(content)) {}
  AnswerBody(OpenFile file) : content_{std::move(file)} {}

  FileContent& content() noexcept { return content_; }

 private:
  FileContent content_;
};

// The most of an open file that an answer holds in memory at once.
inline constexpr std::size_t kFileChunkBytes = 256 * 1024;

// One request and its answer. Headers are set first, then the answer is
// written once with Respond; later Respond calls do nothing. Respond may be
// called from any thread; when the connection has been closed by then, the
// answer is dropped silently. An unanswered exchange keeps its connection.
// An exchange made without a connection (a fuzz target's) drops its answer.
class HttpExchange {
 public:
  HttpExchange(HttpRequest request, std::shared_ptr<HttpConnection> connection);

  const HttpRequest& request() const noexcept { return request_; }
  // Where the exchange's connection runs its handlers: work that belongs to
  // this request (its timers) runs here without a hand-off to another thread.
  // An exchange without a connection gives one of the runtime's executors.
  boost::asio::any_io_executor executor() const;

  // Sets (replaces) a response header.
  void SetHeader(std::string_view name, std::string_view value);
  // Sets (replaces) a response header that every answer of the exchange
  // carries: also the 500 that stands in for an answer withheld by the
  // header guard (platform/answer_headers.hpp), where it holds no CR, LF or
  // NUL itself. The CORS layer's headers, so that a caller whose answer is
  // withheld sees the 500, not a network error.
  void SetHeaderOfEveryAnswer(std::string_view name, std::string_view value);
  void Respond(unsigned status, AnswerBody body);
  // Ends the exchange unanswered, as a handler of its connection that threw
  // `what` would: the connection logs its fault line and closes. Nothing
  // happens once the exchange was answered.
  void Fail(std::string_view what);
  bool responded() const noexcept { return responded_.load(); }

 private:
  HttpRequest request_;
  std::shared_ptr<HttpConnection> connection_;  // released once answered
  boost::asio::any_io_executor executor_;  // the connection's; empty without one
  std::mutex headers_lock_;
  boost::beast::http::fields response_headers_;
  boost::beast::http::fields every_answer_headers_;  // also in response_headers_ unless replaced there
  std::atomic<bool> responded_{false};
};

using HttpHandler = std::function<void(const std::shared_ptr<HttpExchange>&)>;

struct HttpServerOptions {
  // The time a connection has for each whole request head.
  std::chrono::steady_clock::duration headLimit = std::chrono::seconds(30);
  // The time a request body may bring nothing.
  std::chrono::steady_clock::duration bodyIdleLimit = std::chrono::seconds(30);
  // The least a request body brings per second on average, judged over each
  // window after its first.
  std::uint64_t bodyMinRate = 1024;
  std::chrono::steady_clock::duration bodyRateWindow = std::chrono::seconds(30);
  // The time an answer's write may make no progress...
  std::chrono::steady_clock::duration writeStallLimit = std::chrono::seconds(30);
  // ...or longer for a peer that has taken many bytes on its connection: as
  // long as those bytes would last at writePatienceRate, up to writeStallMax
  // (WriteStallLimitFor).
  std::uint64_t writePatienceRate = 16 * 1024;
  std::chrono::steady_clock::duration writeStallMax = std::chrono::minutes(5);
  // Where the connections take their slots; the process's when empty.
  std::shared_ptr<ConnectionSlots> slots = nullptr;
};

class HttpServer : public std::enable_shared_from_this<HttpServer> {
 public:
  // `address` is "host:port" (no brackets are added around IPv6 literals).
  // `log_tag` ("[REST]") goes in front of the server's own log lines: a
  // request refused as too large, a connection ended by a failed handler.
  HttpServer(boost::asio::any_io_executor executor, std::string address, HttpHandler handler,
             std::string log_tag = {}, HttpServerOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts accepting; an address that cannot be parsed or bound is
  // an error with the system's text (platform::Listener::Listen).
  types::Status Listen();
  // Stops listening and closes every open connection at once.
  void Close();

  const std::string& address() const noexcept { return address_; }
  // The bound port (useful when listening on port 0).
  unsigned short port() const noexcept { return port_; }

 private:
  struct Impl;
  void OnAccepted(boost::asio::ip::tcp::socket socket, ConnectionSlots::Slot slot);
  void Forget(const HttpConnection* connection);
  std::chrono::steady_clock::duration SweepPeriod() const;
  void ScheduleSweep();
  // Closes the connections past the head or body limit; false once the
  // server is closed.
  bool SweepOverdueReads();
  friend class HttpConnection;
  // Tests reach sweepLooks_ through it.
  friend struct HttpServerSweepSeam;

  std::string address_;
  HttpHandler handler_;
  std::string log_tag_;
  HttpServerOptions options_;
  boost::asio::any_io_executor executor_;
  std::unique_ptr<Impl> impl_;
  unsigned short port_ = 0;
  // Runs as the sweep looks at each open connection it holds: a seam for
  // tests, set before Listen, empty otherwise.
  std::function<void()> sweepLooks_;
};

// How long an answer may make no progress on a connection whose peer has
// taken `taken` bytes so far (0 where that is not known). A reader that
// reads in bursts, as `curl --limit-rate` does (a hundred reads in a row,
// then a pause of about a hundred seconds to bring its average down), has
// taken far more when it pauses than a peer that never reads, which takes
// no more than its receive buffer: the limit grows with what was taken.
std::chrono::steady_clock::duration WriteStallLimitFor(std::uint64_t taken, const HttpServerOptions& options);

// Percent-decoding of a path; nullopt for a malformed escape.
std::optional<std::string> DecodePath(std::string_view path);
// Percent-decoding of a query component ("+" is a blank); nullopt when malformed.
std::optional<std::string> DecodeQueryComponent(std::string_view text);

}  // namespace platform
