#include "platform/http_server.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include <boost/optional/optional.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <future>
#include <limits>
#include <new>
#include <unordered_map>
#include <utility>
#include <variant>

#include "platform/answer_headers.hpp"
#include "platform/bytes_taken.hpp"
#include "platform/http_read.hpp"
#include "platform/listener.hpp"
#include "platform/log.hpp"
#include "platform/read_pace.hpp"
#include "platform/runtime.hpp"
#include "types/format.hpp"

namespace platform {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// ---- decoding helpers ------------------------------------------------------

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_space) {
      out += ' ';
    } else if (c != '%') {
      out += c;
    } else {
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out += static_cast<char>(high * 16 + low);
      i += 2;
    }
  }
  return out;
}

// Calls visit(key, value) for each decodable "key=value" pair of a query.
template <class Visit>
void ForEachQueryPair(std::string_view query, Visit&& visit) {
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const std::size_t eq = pair.find('=');
    auto key = DecodeQueryComponent(pair.substr(0, eq));
    auto value = DecodeQueryComponent(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!key || !value) continue;
    if (visit(*key, *value)) return;
  }
}

}  // namespace

std::optional<std::string> DecodePath(std::string_view path) { return PercentDecode(path, false); }

std::chrono::steady_clock::duration WriteStallLimitFor(std::uint64_t taken, const HttpServerOptions& options) {
  if (options.writePatienceRate == 0) return options.writeStallLimit;
  const auto earned = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(taken) / static_cast<double>(options.writePatienceRate)));
  return std::clamp(earned, options.writeStallLimit, std::max(options.writeStallLimit, options.writeStallMax));
}

std::optional<std::string> DecodeQueryComponent(std::string_view text) { return PercentDecode(text, true); }

// ---- HttpRequest -----------------------------------------------------------

std::string HttpRequest::QueryValue(std::string_view key) const {
  std::string found;
  ForEachQueryPair(raw_query, [&](const std::string& k, std::string& v) {
    if (k != key) return false;
    found = std::move(v);
    return true;
  });
  return found;
}

bool HttpRequest::HasQuery(std::string_view key) const {
  bool found = false;
  ForEachQueryPair(raw_query, [&](const std::string& k, const std::string&) { return found = (k == key); });
  return found;
}

std::string HttpRequest::Header(std::string_view name) const {
  const auto it = headers.find(name);
  return it == headers.end() ? std::string() : std::string(it->value());
}

std::uint64_t HttpRequest::ContentLength() const {
  const std::string text = Header("Content-Length");
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// ---- HttpConnection --------------------------------------------------------

namespace {

using Ticks = std::chrono::steady_clock::rep;

Ticks NowTicks() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

// A connection's stream as its body is read from it: every read that ends
// notes when, so that the sweep sees how long the body has been silent, and
// a body that falls under its minimum rate ends with timed_out.
class BodyStream {
 public:
  using executor_type = beast::tcp_stream::executor_type;

  BodyStream(beast::tcp_stream& stream, std::atomic<Ticks>& lastRead, ReadPace& pace)
      : stream_(stream), lastRead_(lastRead), pace_(pace) {}

  executor_type get_executor() { return stream_.get_executor(); }

  template <class MutableBuffers, class Handler>
  void async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    stream_.async_read_some(buffers, [&lastRead = lastRead_, &pace = pace_, handler = std::forward<Handler>(handler)](
                                         beast::error_code ec, std::size_t bytes) mutable {
      const auto now = std::chrono::steady_clock::now();
      lastRead.store(now.time_since_epoch().count(), std::memory_order_relaxed);
      if (!ec && !pace.Note(now, bytes)) ec = net::error::timed_out;
      handler(ec, bytes);
    });
  }

 private:
  beast::tcp_stream& stream_;
  std::atomic<Ticks>& lastRead_;
  ReadPace& pace_;
};

// The count of bytes the peer had taken when the sweep last looked
// (BytesTaken), or none since the answer last moved.
constexpr std::uint64_t kTakenUnknown = std::numeric_limits<std::uint64_t>::max();

// A connection's stream as an answer is written to it: every write that
// ends notes when, so that the sweep sees how long the answer has not moved,
// and that the count of bytes taken is to be looked at afresh from then on.
class AnswerStream {
 public:
  using executor_type = beast::tcp_stream::executor_type;

  AnswerStream(beast::tcp_stream& stream, std::atomic<Ticks>& lastWrite, std::atomic<std::uint64_t>& takenSeen)
      : stream_(stream), lastWrite_(lastWrite), takenSeen_(takenSeen) {}

  executor_type get_executor() { return stream_.get_executor(); }

  template <class ConstBuffers, class Handler>
  void async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    stream_.async_write_some(buffers, [&lastWrite = lastWrite_, &takenSeen = takenSeen_,
                                       handler = std::forward<Handler>(handler)](beast::error_code ec,
                                                                                 std::size_t bytes) mutable {
      lastWrite.store(NowTicks(), std::memory_order_relaxed);
      takenSeen.store(kTakenUnknown, std::memory_order_relaxed);
      handler(ec, bytes);
    });
  }

 private:
  beast::tcp_stream& stream_;
  std::atomic<Ticks>& lastWrite_;
  std::atomic<std::uint64_t>& takenSeen_;
};

// An open file as an answer's body (Beast's body concept): read a chunk at a
// time, at most kFileChunkBytes, each read once the write has sent the one
// before, on the connection's thread. A read that fails, or that finds the
// file ended before the size it had when opened, fails the write.
struct FileChunksBody {
  using value_type = OpenFile;

  static std::uint64_t size(const value_type& file) { return file.size(); }

  class writer {
   public:
    using const_buffers_type = net::const_buffer;

    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, const value_type& file) : file_(file) {}

    void init(beast::error_code& ec) { ec = {}; }

    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      const std::uint64_t left = file_.size() - sent_;
      if (left == 0) return boost::none;
      if (!chunk_) {
        chunkBytes_ = static_cast<std::size_t>(std::min<std::uint64_t>(left, kFileChunkBytes));
        chunk_ = std::make_unique_for_overwrite<char[]>(chunkBytes_);
      }
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunkBytes_));
      const long got = file_.ReadAt(sent_, chunk_.get(), want);
      if (got < 0) {
        ec = beast::error_code(errno, boost::system::generic_category());
        return boost::none;
      }
      if (got == 0) {
        ec = http::error::short_read;
        return boost::none;
      }
      sent_ += static_cast<std::uint64_t>(got);
      return std::make_pair(const_buffers_type(chunk_.get(), static_cast<std::size_t>(got)), sent_ < file_.size());
    }

   private:
    const value_type& file_;
    std::uint64_t sent_ = 0;  // read from the file so far
    std::unique_ptr<char[]> chunk_;
    std::size_t chunkBytes_ = 0;
  };
};

}  // namespace

class HttpConnection : public std::enable_shared_from_this<HttpConnection>, public FaultOwner {
 public:
  HttpConnection(tcp::socket socket, ConnectionSlots::Slot slot, std::weak_ptr<HttpServer> server,
                 HttpHandler handler, std::string log_tag, const HttpServerOptions& options)
      : slot_(std::move(slot)),
        stream_(std::move(socket)),
        pace_(options.bodyRateWindow, options.bodyMinRate),
        server_(std::move(server)),
        handler_(std::move(handler)),
        log_tag_(std::move(log_tag)),
        remote_(RemoteOf(stream_.socket())),
        local_(LocalOf(stream_.socket())) {}

  ~HttpConnection() override {
    if (auto server = server_.lock()) server->Forget(this);
  }

  void Start() {
    net::dispatch(stream_.get_executor(), [self = Ref()] { self->ReadRequest(); });
  }

  // Closes the socket on the connection's strand; pending reads and writes
  // end, and an answer given from now on is dropped.
  void Close() {
    {
      std::lock_guard lock(socket_lock_);
      closing_ = true;
    }
    net::post(stream_.get_executor(), [self = Ref()] { self->CloseSocket(); });
  }

  // A handler of this connection threw: the connection ends, unanswered.
  void OnHandlerFault(std::string_view what) override {
    Log(types::Sprintf("connection from %s failed: %s", remote_, types::CutForLog(what)));
    net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->CloseSocket(); });
  }

  net::any_io_executor executor() { return stream_.get_executor(); }

  // Whether the head awaited now has been awaited longer than the head
  // limit, the body read now has been silent longer than the body limit, or
  // the answer written now has not moved for the write limit (NoteBytesTaken);
  // any thread, a hint that CloseIfOverdue confirms.
  bool Overdue(std::chrono::steady_clock::time_point now, const HttpServerOptions& limits) const {
    return Past(headSince_, now, limits.headLimit) || Past(bodyReadAt_, now, limits.bodyIdleLimit) ||
           Past(writtenAt_, now, WriteStallLimitFor(takenOnConnection_.load(std::memory_order_relaxed), limits));
  }

  // An answer moves when a write of it ends, and whenever the peer has taken
  // more of its bytes than when the sweep last looked. A writer blocked on a
  // full send buffer is woken only once much of it has drained (up to 4 MB
  // on Linux), so a reader taking a few tens of KB a second would see no
  // write end for longer than the write limit while it takes bytes all the
  // time; the count of bytes it took (platform/bytes_taken.hpp) moves with
  // every byte. The sweep looks at it while an answer has not moved for a
  // sweep period: the first look after a write ended notes where it stands,
  // each later one that finds it further on is progress. Where the count is
  // not known, the ends of the writes alone count, as they did. A peer that
  // stops reading still gets a little more taken as its kernel packs what
  // it holds, then none: it is cut about the limit after it stopped.
  // Any thread: the socket is looked at under socket_lock_, as it is closed
  // (a write started meanwhile may hold it while it reads a file's first
  // chunk, so the sweep does not wait for it).
  void NoteBytesTaken(std::chrono::steady_clock::time_point now, std::chrono::steady_clock::duration period) {
    Ticks moved = writtenAt_.load(std::memory_order_relaxed);
    if (moved == kNotWaiting || now.time_since_epoch() - std::chrono::steady_clock::duration(moved) < period) return;
    std::optional<std::uint64_t> taken;
    {
      // Held only while a write is started or the socket closed; the next
      // sweep looks again.
      std::unique_lock lock(socket_lock_, std::try_to_lock);
      if (!lock || !stream_.socket().is_open()) return;
      taken = BytesTaken(stream_.socket().native_handle());
    }
    if (!taken) return;
    takenOnConnection_.store(*taken, std::memory_order_relaxed);
    const std::uint64_t seen = takenSeen_.exchange(*taken, std::memory_order_relaxed);
    // Only while the same answer is still unmoved: a write that ended
    // meanwhile noted its own time, an answer written whole none.
    if (seen != kTakenUnknown && seen != *taken) {
      writtenAt_.compare_exchange_strong(moved, now.time_since_epoch().count(), std::memory_order_relaxed);
    }
  }

  // On the connection's strand, where the reads complete: closes the socket,
  // without an answer or a log line, when it is still overdue.
  void CloseIfOverdue(const HttpServerOptions& limits) {
    net::dispatch(stream_.get_executor(), [self = Ref(), limits] {
      if (self->Overdue(std::chrono::steady_clock::now(), limits)) self->CloseSocket();
    });
  }

  // Writes the answer at once, from whichever thread answers. While a request
  // waits for its answer the connection has nothing in progress on its
  // socket (the next request is read once the answer is written), so another
  // thread may start the write; only closing the socket can meet it, and both
  // take socket_lock_. The write completes on the connection's own thread.
  // Starting it here spares the hand-off to that thread before the answer
  // leaves. Once the server has closed the connection, nothing more is
  // written, even before its thread has closed the socket.
  void Send(unsigned status, beast::http::fields headers, AnswerBody body) {
    std::lock_guard lock(socket_lock_);
    if (closing_) return;
    WriteResponse(status, std::move(headers), std::move(body));
  }

  // Answers 500, with one line, in place of an answer whose header cannot be
  // sent (platform/answer_headers.hpp), carrying the exchange's headers of
  // every answer that can be; any thread, as Send.
  void Withhold(const UnsendableHeader& header, const HttpRequest& request, const beast::http::fields& everyAnswer) {
    Log(header.LogText(remote_, request.method, request.target));
    std::lock_guard lock(socket_lock_);
    if (closing_) return;
    WriteError(500, StatusText(500), SendableHeaders(everyAnswer));
  }

 private:
  static std::string RemoteOf(const tcp::socket& socket) {
    beast::error_code ignored;
    const auto peer = socket.remote_endpoint(ignored);
    return types::Sprintf("%s:%d", peer.address().to_string(), peer.port());
  }

  static net::ip::address LocalOf(const tcp::socket& socket) {
    beast::error_code ignored;
    return socket.local_endpoint(ignored).address();
  }

  // What this connection's handlers hold: ends only this connection when one throws.
  OwnerRef<HttpConnection> Ref() { return OwnerRef<HttpConnection>(shared_from_this()); }

  void Log(std::string_view message) const {
    if (log_tag_.empty()) return LogMessage(message);
    Logf("%s %s", log_tag_, message);
  }

  static bool Past(const std::atomic<Ticks>& since, std::chrono::steady_clock::time_point now,
                   std::chrono::steady_clock::duration limit) {
    const Ticks at = since.load(std::memory_order_relaxed);
    return at != kNotWaiting && now.time_since_epoch() - std::chrono::steady_clock::duration(at) > limit;
  }

  // While a head is awaited the connection notes since when; while a body is
  // read, when its last read ended. The server's sweep closes it once the
  // head has taken longer than the head limit, or the body has been silent
  // longer than the body limit (CloseIfOverdue). A clock read per request and
  // per body read, not a timer per read: arming and cancelling one cost the
  // round trip about half its requests per second (bench/README.md).
  void ReadRequest() {
    parser_.emplace();
    parser_->body_limit(boost::none);
    headSince_.store(NowTicks(), std::memory_order_relaxed);
    AsyncReadHeader(stream_, buffer_, *parser_, kHeaderLimit, [self = Ref()](beast::error_code ec) {
      self->headSince_.store(kNotWaiting, std::memory_order_relaxed);
      if (ec || self->parser_->is_done()) return self->OnRead(ec);
      const auto bodyStart = std::chrono::steady_clock::now();
      self->pace_.Start(bodyStart);
      self->bodyReadAt_.store(bodyStart.time_since_epoch().count(), std::memory_order_relaxed);
      AsyncReadBody(self->body_stream_, self->buffer_, *self->parser_, [self](beast::error_code body_ec) {
        self->bodyReadAt_.store(kNotWaiting, std::memory_order_relaxed);
        self->OnRead(body_ec);
      });
    });
  }

  void OnRead(beast::error_code ec) {
    if (ec == http::error::end_of_stream || ec == net::error::eof) return Shutdown();
    if (const unsigned status = TooLargeStatus(ec)) return Refuse(status, ec);
    if (ec) {
      // A peer that left in the middle of its request was refused nothing.
      if (ec == http::error::partial_message) return WriteError(400, "400 Bad Request");
      if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
        return RefuseBadRequest(ec.message(), parser_->get());
      }
      return;  // socket closed or reset (by the sweep too), a body too slow: the connection ends
    }
    auto message = parser_->release();
    keep_alive_ = message.keep_alive();
    // An HTTP/1.1 request must name its host exactly once; a request without
    // one, or with two, is refused rather than served (RFC 9112, 3.2).
    const std::size_t hosts = message.count(http::field::host);
    if (hosts > 1) return RefuseBadRequest("repeated Host", message);
    if (hosts == 0 && message.version() >= 11) return RefuseBadRequest("no Host", message);
    HttpRequest request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    const std::string_view target = request.target;
    const std::size_t question = target.find('?');
    auto path = DecodePath(target.substr(0, question));
    if (!path || path->empty() || path->front() != '/') return RefuseBadRequest("target is not a path", message);
    request.path = std::move(*path);
    if (question != std::string_view::npos) request.raw_query = std::string(target.substr(question + 1));
    request.has_content_length = message.has_content_length();
    request.headers = message.base();
    request.body = std::move(message.body());
    request.remote = remote_;
    request.local = local_;

    auto exchange = std::make_shared<HttpExchange>(std::move(request), shared_from_this());
    try {
      handler_(exchange);
    } catch (const std::bad_alloc&) {
      // The request was read but cannot be served in the memory left.
      if (exchange->responded()) throw;
      LogRefusal(413, OutOfMemory());
      keep_alive_ = false;
      exchange->Respond(413, StatusText(413));
    }
  }

  // Answers a request that could not be read (TooLargeStatus) and closes.
  void Refuse(unsigned status, beast::error_code ec) {
    LogRefusal(status, ec);
    WriteError(status, StatusText(status));
  }

  // Answers 400 to a request that cannot be served as sent, with one line:
  // `request from <remote> refused: 400 Bad Request: <why>: <method> "<target>"`
  // (without the method and target when the request line did not parse).
  void RefuseBadRequest(std::string_view why, const http::request<http::string_body>& message) {
    const std::string_view method = message.method_string();
    const std::string request =
        method.empty() ? std::string()
                       : types::Sprintf(": %s %q", types::CutForLog(method), types::CutForLog(message.target()));
    Log(types::Sprintf("request from %s refused: 400 Bad Request: %s%s", remote_, why, request));
    WriteError(400, "400 Bad Request");
  }

  void LogRefusal(unsigned status, beast::error_code ec) const {
    Log(types::Sprintf("request from %s refused: %s: %s", remote_, StatusText(status), ec.message()));
  }

  void WriteError(unsigned status, std::string_view text, beast::http::fields headers = {}) {
    keep_alive_ = false;
    headers.set(http::field::content_type, "text/plain; charset=utf-8");
    headers.set(http::field::connection, "close");
    headers.set(http::field::cache_control, "no-store");
    WriteResponse(status, std::move(headers), std::string(text));
  }

  void WriteResponse(unsigned status, beast::http::fields headers, AnswerBody body) {
    if (OpenFile* file = std::get_if<OpenFile>(&body.content().value)) {
      return Write<FileChunksBody>(status, headers, std::move(*file));
    }
    Write<http::string_body>(status, headers, std::move(std::get<std::string>(body.content().value)));
  }

  template <class Body>
  void Write(unsigned status, const beast::http::fields& headers, typename Body::value_type body) {
    auto response = std::make_shared<http::response<Body>>();
    response->result(status);
    response->version(11);
    for (const auto& field : headers) response->set(field.name_string(), field.value());
    if (Body::size(body) != 0 && response->find(http::field::content_type) == response->end()) {
      response->set(http::field::content_type, "text/plain; charset=utf-8");
    }
    response->body() = std::move(body);
    response->keep_alive(keep_alive_);
    response->prepare_payload();
    takenSeen_.store(kTakenUnknown, std::memory_order_relaxed);
    writtenAt_.store(NowTicks(), std::memory_order_relaxed);
    http::async_write(answer_stream_, *response, [self = Ref(), response](beast::error_code ec, std::size_t) {
      self->writtenAt_.store(kNotWaiting, std::memory_order_relaxed);
      if (ec) return;
      if (!self->keep_alive_) return self->Shutdown();
      self->ReadRequest();
    });
  }

  void Shutdown() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  void CloseSocket() {
    std::lock_guard lock(socket_lock_);
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

  // The largest header section served (request line, fields, blank line).
  static constexpr std::size_t kHeaderLimit = 1 << 20;

  // Given back once the socket has closed with the connection (members go
  // in reverse order).
  const ConnectionSlots::Slot slot_;
  beast::tcp_stream stream_;
  static constexpr Ticks kNotWaiting = 0;
  // Since when (steady clock ticks) the next head is awaited; kNotWaiting
  // while a request is read, handled or answered.
  std::atomic<Ticks> headSince_{kNotWaiting};
  // When the last read of the body being read ended (or the body began);
  // kNotWaiting while no body is read.
  std::atomic<Ticks> bodyReadAt_{kNotWaiting};
  ReadPace pace_;  // the body's rate; on the connection's strand
  BodyStream body_stream_{stream_, bodyReadAt_, pace_};
  // When the answer last moved (NoteBytesTaken), or began; kNotWaiting while
  // no answer is written.
  std::atomic<Ticks> writtenAt_{kNotWaiting};
  // The bytes the peer had taken when the sweep last looked while the answer
  // had not moved; kTakenUnknown until the first look.
  std::atomic<std::uint64_t> takenSeen_{kTakenUnknown};
  // The bytes the peer had taken on this connection when the sweep last
  // looked: what its answer's write limit grows with (WriteStallLimitFor).
  std::atomic<std::uint64_t> takenOnConnection_{0};
  AnswerStream answer_stream_{stream_, writtenAt_, takenSeen_};
  std::mutex socket_lock_;  // an answer's write started off the connection's thread, or the close
  bool closing_ = false;    // the server closed the connection; guarded by socket_lock_
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::weak_ptr<HttpServer> server_;
  HttpHandler handler_;
  const std::string log_tag_;
  const std::string remote_;
  const net::ip::address local_;
  bool keep_alive_ = true;
};

// ---- HttpExchange ----------------------------------------------------------

HttpExchange::HttpExchange(HttpRequest request, std::shared_ptr<HttpConnection> connection)
    : request_(std::move(request)),
      connection_(std::move(connection)),
      executor_(connection_ ? connection_->executor() : net::any_io_executor()) {}

net::any_io_executor HttpExchange::executor() const { return executor_ ? executor_ : NextExecutor(); }

void HttpExchange::SetHeader(std::string_view name, std::string_view value) {
  std::lock_guard lock(headers_lock_);
  response_headers_.set(name, value);
}

void HttpExchange::SetHeaderOfEveryAnswer(std::string_view name, std::string_view value) {
  std::lock_guard lock(headers_lock_);
  response_headers_.set(name, value);
  every_answer_headers_.set(name, value);
}

void HttpExchange::Respond(unsigned status, AnswerBody body) {
  if (responded_.exchange(true)) return;
  std::shared_ptr<HttpConnection> connection = std::move(connection_);
  beast::http::fields headers;
  beast::http::fields everyAnswer;
  {
    std::lock_guard lock(headers_lock_);
    headers = response_headers_;
    everyAnswer = every_answer_headers_;
  }
  if (!connection) return;
  if (const std::optional<UnsendableHeader> unsendable = FindUnsendableHeader(headers)) {
    return connection->Withhold(*unsendable, request_, everyAnswer);
  }
  connection->Send(status, std::move(headers), std::move(body));
}

void HttpExchange::Fail(std::string_view what) {
  if (responded_.exchange(true)) return;
  std::shared_ptr<HttpConnection> connection = std::move(connection_);
  if (connection) connection->OnHandlerFault(what);
}

// ---- HttpServer ------------------------------------------------------------

struct HttpServer::Impl {
  explicit Impl(const net::any_io_executor& executor) : sweep(net::make_strand(executor)) {}

  std::shared_ptr<Listener> listener;
  net::steady_timer sweep;  // the sweep of overdue reads, on a strand of its own
  std::mutex lock;
  std::unordered_map<const HttpConnection*, std::weak_ptr<HttpConnection>> connections;
  bool closed = false;
};

HttpServer::HttpServer(net::any_io_executor executor, std::string address, HttpHandler handler, std::string log_tag,
                       HttpServerOptions options)
    : address_(std::move(address)),
      handler_(std::move(handler)),
      log_tag_(std::move(log_tag)),
      options_(options),
      executor_(std::move(executor)),
      impl_(std::make_unique<Impl>(executor_)) {}

HttpServer::~HttpServer() = default;

types::Status HttpServer::Listen() {
  // The listener holds the server until it is closed, as its connections do.
  impl_->listener = std::make_shared<Listener>(
      executor_,
      [self = shared_from_this()](tcp::socket socket, ConnectionSlots::Slot slot) {
        self->OnAccepted(std::move(socket), std::move(slot));
      },
      Listener::ExecutorChooser(), log_tag_, options_.slots);
  if (types::Status failed = impl_->listener->Listen(address_)) {
    impl_->listener.reset();
    return failed;
  }
  port_ = impl_->listener->Endpoint().port();
  impl_->listener->Accept();
  ScheduleSweep();
  return std::nullopt;
}

// A tenth of the shorter limit (at most a second) apart, so that a
// connection is closed at most that much after its limit.
std::chrono::steady_clock::duration HttpServer::SweepPeriod() const {
  const std::chrono::steady_clock::duration tenth =
      std::min({options_.headLimit, options_.bodyIdleLimit, options_.writeStallLimit}) / 10;
  return std::clamp<std::chrono::steady_clock::duration>(tenth, std::chrono::milliseconds(1), std::chrono::seconds(1));
}

void HttpServer::ScheduleSweep() {
  impl_->sweep.expires_after(SweepPeriod());
  impl_->sweep.async_wait([weak = weak_from_this()](const beast::error_code& ec) {
    std::shared_ptr<HttpServer> self = weak.lock();
    if (ec || !self) return;
    if (self->SweepOverdueReads()) self->ScheduleSweep();
  });
}

bool HttpServer::SweepOverdueReads() {
  const auto now = std::chrono::steady_clock::now();
  // The connections are looked at, and let go, after the lock: a connection
  // whose other owners went meanwhile ends when this list lets it go, and its
  // destructor takes the lock to be forgotten.
  std::vector<std::shared_ptr<HttpConnection>> open;
  {
    std::lock_guard lock(impl_->lock);
    if (impl_->closed) return false;
    open.reserve(impl_->connections.size());
    for (auto& [key, weak] : impl_->connections) {
      if (auto connection = weak.lock()) open.push_back(std::move(connection));
    }
  }
  const std::chrono::steady_clock::duration period = SweepPeriod();
  for (const auto& connection : open) {
    if (sweepLooks_) sweepLooks_();
    connection->NoteBytesTaken(now, period);
    if (connection->Overdue(now, options_)) connection->CloseIfOverdue(options_);
  }
  return true;
}

void HttpServer::OnAccepted(tcp::socket socket, ConnectionSlots::Slot slot) {
  auto connection = std::make_shared<HttpConnection>(std::move(socket), std::move(slot), shared_from_this(),
                                                     handler_, log_tag_, options_);
  {
    std::lock_guard lock(impl_->lock);
    if (impl_->closed) return;
    impl_->connections[connection.get()] = connection;
  }
  connection->Start();
}

void HttpServer::Forget(const HttpConnection* connection) {
  std::lock_guard lock(impl_->lock);
  impl_->connections.erase(connection);
}

void HttpServer::Close() {
  std::vector<std::shared_ptr<HttpConnection>> open;
  {
    std::lock_guard lock(impl_->lock);
    if (impl_->closed) return;
    impl_->closed = true;
    for (auto& [key, weak] : impl_->connections) {
      if (auto connection = weak.lock()) open.push_back(std::move(connection));
    }
  }
  // The listener closes on its strand; wait for it, so that the port is free
  // again when Close returns.
  if (impl_->listener) {
    std::promise<void> done;
    auto closed = done.get_future();
    impl_->listener->Close([&done] { done.set_value(); });
    closed.wait();
  }
  net::dispatch(impl_->sweep.get_executor(), [self = shared_from_this()] { self->impl_->sweep.cancel(); });
  for (auto& connection : open) connection->Close();
}

}  // namespace platform
