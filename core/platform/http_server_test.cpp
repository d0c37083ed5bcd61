#include "platform/http_server.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>

#include "platform/http_read.hpp"
#include "platform/runtime.hpp"
#include "platform/servemux.hpp"
#include "testing/http_client.hpp"
#include "testing/log_watch.hpp"
#include "testing/pattern_bytes.hpp"
#include "testing/raw_peer.hpp"

namespace platform {
namespace {

using testing_support::HttpClient;

class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  void TearDown() override {
    if (server_) server_->Close();
    work_.reset();
    io_.stop();
    for (auto& thread : threads_) thread.join();
  }

  unsigned short Serve(HttpHandler handler, HttpServerOptions options = {}) {
    server_ = std::make_shared<HttpServer>(io_.get_executor(), "127.0.0.1:0", std::move(handler), "", options);
    EXPECT_FALSE(server_->Listen());
    return server_->port();
  }

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
  std::vector<std::thread> threads_;
  std::shared_ptr<HttpServer> server_;
};

TEST_F(HttpServerTest, AnswersWithRequestDetailsOverKeepAlive) {
  const auto port = Serve([](const std::shared_ptr<HttpExchange>& exchange) {
    const HttpRequest& r = exchange->request();
    exchange->SetHeader("Content-Type", "application/json");
    exchange->Respond(200, r.method + " " + r.path + " q=" + r.QueryValue("q") + " h=" + r.Header("X-Test") +
                               " body=" + r.body);
  });
  HttpClient client("127.0.0.1", port);
  auto first = client.Request("POST", "/a%20b/c?q=x+y&q=second", "payload", {{"X-Test", "v"}});
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.status, 200u);
  EXPECT_EQ(first.body, "POST /a b/c q=x y h=v body=payload");
  EXPECT_EQ(first.Header("Content-Type"), "application/json");
  auto second = client.Request("GET", "/again");
  ASSERT_TRUE(second.ok) << second.error;
  EXPECT_EQ(second.body, "GET /again q= h= body=");
}

// Sends `bytes` one at a time, `gap` apart, on a thread of its own, until
// they are out or the trickle is destroyed.
class Trickle {
 public:
  Trickle(testing_support::RawPeer& peer, std::string bytes, std::chrono::milliseconds gap)
      : thread_([this, &peer, bytes = std::move(bytes), gap] {
          for (const char byte : bytes) {
            if (stop_.load()) return;
            peer.Send(std::string_view(&byte, 1));
            std::this_thread::sleep_for(gap);
          }
        }) {}
  ~Trickle() {
    stop_.store(true);
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

constexpr std::chrono::milliseconds kShortHeadLimit{200};

// A connection has the head limit for each whole request head, however its
// bytes arrive: one that is silent, one whose head trickles in a byte at a
// time far more often than the limit (a limit per read would never end it),
// and a keep-alive connection silent after its answer are all closed,
// unanswered and unlogged.
TEST_F(HttpServerTest, AConnectionWithoutAWholeHeadInTimeIsClosedUnanswered) {
  const auto port = Serve([](const std::shared_ptr<HttpExchange>& exchange) { exchange->Respond(200, "ok"); },
                          {.headLimit = kShortHeadLimit});
  struct Case {
    const char* name;
    std::string sent;       // at once
    std::string trickled;   // then a byte every 20 ms
    bool answeredFirst;     // `sent` is a whole request, answered before the silence
  };
  const Case cases[] = {
      {"silent from the start", "", "", false},
      {"a head trickling in", "GET / HTTP/1.1\r\nHost: a\r\n", "X-Slow: " + std::string(500, 'x'), false},
      {"silent after an answer", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", "", true},
  };
  testing_support::LogWindow log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::RawPeer peer(port);
    ASSERT_TRUE(peer.connected());
    const auto opened = std::chrono::steady_clock::now();
    peer.Send(c.sent);
    if (c.answeredFirst) {
      EXPECT_TRUE(peer.ReadHead().starts_with("HTTP/1.1 200 OK\r\n"));
    }
    {
      Trickle trickle(peer, c.trickled, std::chrono::milliseconds(20));
      std::string after;
      if (!c.answeredFirst) after = peer.ReadHead();
      EXPECT_EQ(after, "") << "answered: " << after;
      EXPECT_TRUE(peer.WaitClosed());
    }
    EXPECT_GE(std::chrono::steady_clock::now() - opened, kShortHeadLimit);
  }
  EXPECT_EQ(log.Messages(), std::vector<std::string>{});
}

// The head limit is for the head alone and the body limit for the time
// between two reads of a body: a body that takes longer than either limit to
// arrive but never stops for as long as the body limit (small, large enough
// to be read straight into its string, chunked), and an answer that takes
// longer than both to come, are all served.
TEST_F(HttpServerTest, SlowBodiesAndSlowAnswersAreNotCut) {
  // Six times the gap between the pieces.
  constexpr auto kGap = std::chrono::milliseconds(80);
  constexpr auto kBodyLimit = 6 * kGap;
  const auto port = Serve(
      [](const std::shared_ptr<HttpExchange>& exchange) {
        std::thread([exchange] {
          std::this_thread::sleep_for(3 * kShortHeadLimit);
          exchange->Respond(200, "got " + std::to_string(exchange->request().body.size()));
        }).detach();
      },
      {.headLimit = kShortHeadLimit, .bodyIdleLimit = kBodyLimit});
  struct Case {
    const char* name;
    std::string head;
    std::vector<std::string> pieces;  // sent kGap apart, longer than kBodyLimit in all
    std::size_t bodySize;
  };
  const std::string large(kDirectBodyBytes + 64 * 1024, 'x');
  std::vector<std::string> largePieces;
  for (std::size_t at = 0; at < large.size(); at += 32 * 1024) largePieces.push_back(large.substr(at, 32 * 1024));
  const Case cases[] = {
      {"small", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\n",
       {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}, 10},
      {"large", "PUT / HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(large.size()) + "\r\n\r\n",
       largePieces, large.size()},
      {"chunked", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n",
       {"3\r\n", "abc", "\r\n", "2\r\n", "de", "\r\n", "1\r\nf\r\n", "0\r\n", "\r\n"}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Measured, not assumed: a try in which this thread was held up for the
    // body limit between two pieces (a loaded machine) proves nothing and is
    // made again, a few times at most.
    std::string head;
    for (int attempt = 0; attempt < 3; ++attempt) {
      testing_support::RawPeer peer(port);
      ASSERT_TRUE(peer.connected());
      peer.Send(c.head);
      auto last = std::chrono::steady_clock::now();
      std::chrono::steady_clock::duration longestGap{};
      for (const std::string& piece : c.pieces) {
        std::this_thread::sleep_for(kGap);
        peer.Send(piece);
        const auto now = std::chrono::steady_clock::now();
        longestGap = std::max(longestGap, now - last);
        last = now;
      }
      head = peer.ReadHead();
      if (longestGap < kBodyLimit) break;
    }
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    const std::string answer = "got " + std::to_string(c.bodySize);
    EXPECT_NE(head.find("Content-Length: " + std::to_string(answer.size()) + "\r\n"), std::string::npos) << head;
  }
}

// A body that brings nothing for the body limit is cut like a head: closed
// without an answer and without a log line, whether it is small, read
// straight into its string, or chunked, and however much of it came before.
TEST_F(HttpServerTest, ABodyThatStopsForTheLimitIsClosedUnanswered) {
  std::atomic<int> served{0};
  const auto port = Serve(
      [&served](const std::shared_ptr<HttpExchange>& exchange) {
        ++served;
        exchange->Respond(200, "served");
      },
      {.bodyIdleLimit = kShortHeadLimit});
  struct Case {
    const char* name;
    std::string sent;
  };
  const Case cases[] = {
      {"nothing of a small body", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\n"},
      {"part of a small body", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\n01234"},
      {"part of a large body",
       "PUT / HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000\r\n\r\n" + std::string(300 * 1024, 'x')},
      {"a chunked body after its first chunk",
       "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"},
  };
  testing_support::LogWindow log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::RawPeer peer(port, std::chrono::seconds(5));
    ASSERT_TRUE(peer.connected());
    peer.Send(c.sent);
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(peer.ReadHead(), "");
    EXPECT_TRUE(peer.WaitClosed());
    EXPECT_GE(std::chrono::steady_clock::now() - sent, kShortHeadLimit);
  }
  EXPECT_EQ(served.load(), 0);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{});
}

// An answer nobody reads makes no progress for the write limit: its
// connection is cut and the answer let go (the connection's slot comes back
// once its last owner, the write, has gone), without a log line. The client
// then finds only what the socket buffers held, not the whole answer.
TEST_F(HttpServerTest, AnAnswerNobodyReadsIsCutAndLetGo) {
  constexpr std::size_t kAnswerBytes = 64 << 20;
  constexpr auto kStallLimit = std::chrono::milliseconds(300);
  const auto slots = ConnectionSlots::Create([] { return std::size_t{100}; });
  std::atomic<bool> answered{false};
  const auto port = Serve(
      [&answered](const std::shared_ptr<HttpExchange>& exchange) {
        exchange->Respond(200, std::string(kAnswerBytes, 'a'));
        answered.store(true);
      },
      {.writeStallLimit = kStallLimit, .slots = slots});
  testing_support::LogWindow log;
  testing_support::RawPeer peer(port);
  ASSERT_TRUE(peer.connected());
  peer.Send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_TRUE(testing_support::Eventually([&] { return answered.load(); }));
  // The one slot left is the listener's, kept for its next connection.
  EXPECT_TRUE(testing_support::Eventually([&] { return slots->taken() == 1; }, std::chrono::seconds(30)));
  std::size_t received = 0;
  for (std::string bytes = peer.ReadSome(1 << 20); !bytes.empty(); bytes = peer.ReadSome(1 << 20)) {
    received += bytes.size();
  }
  EXPECT_LT(received, kAnswerBytes);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{});
}

// A connection to the server with a small receive buffer: the window the
// server sees is what this end has read, give or take a few KiB, so the pace
// at which it reads is the pace at which the server's bytes leave.
std::unique_ptr<testing_support::RawPeer> SmallWindowPeer(unsigned short port) {
  auto peer = std::make_unique<testing_support::RawPeer>(std::chrono::seconds(30));
  peer->SetReceiveBuffer(4096);
  peer->Connect(port);
  return peer;
}

// Such a peer that has asked for the answer, closing after it, and read its
// head; nullptr (with the failure told) when it got no 200.
std::unique_ptr<testing_support::RawPeer> SmallWindowPeerAsking(unsigned short port) {
  auto peer = SmallWindowPeer(port);
  EXPECT_TRUE(peer->connected());
  peer->Send("GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  const std::string head = peer->ReadHead();
  if (head.starts_with("HTTP/1.1 200 OK\r\n")) return peer;
  ADD_FAILURE() << head;
  return nullptr;
}

// An answer read slowly but steadily is written whole, however long that
// takes. The server's send buffer takes a few MB at once, and a write blocked
// on it ends only once much of it has drained: at this pace seconds apart, far
// longer than the write limit, while the reader takes bytes all the time.
// Measured, not assumed: the reader aims at its pace, and a try in which it
// was held up for half the limit between two reads (a loaded machine)
// proves nothing and is made again, a few times at most.
TEST_F(HttpServerTest, AnAnswerReadSlowlyButSteadilyIsWrittenWhole) {
  constexpr std::size_t kAnswerBytes = 5 << 20;
  constexpr auto kStallLimit = std::chrono::milliseconds(1000);
  constexpr double kBytesPerSecond = 512 * 1024;
  const auto port = Serve(
      [](const std::shared_ptr<HttpExchange>& exchange) { exchange->Respond(200, std::string(kAnswerBytes, 'a')); },
      {.writeStallLimit = kStallLimit});
  std::size_t received = 0;
  std::chrono::steady_clock::duration took{};
  std::chrono::steady_clock::duration longestGap{};
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto peer = SmallWindowPeerAsking(port);
    ASSERT_TRUE(peer);
    const auto start = std::chrono::steady_clock::now();
    auto last = start;
    received = 0;
    longestGap = {};
    for (;;) {
      const std::string bytes = peer->ReadSome(4096);
      const auto now = std::chrono::steady_clock::now();
      longestGap = std::max(longestGap, now - last);
      last = now;
      if (bytes.empty()) break;
      received += bytes.size();
      std::this_thread::sleep_until(
          start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(static_cast<double>(received) / kBytesPerSecond)));
    }
    took = last - start;
    if (longestGap < kStallLimit / 2) break;
  }
  EXPECT_EQ(received, kAnswerBytes);
  EXPECT_LT(longestGap, kStallLimit / 2) << "no try read steadily";
  // Several limits long: without a byte counted as it left, the first limit
  // would have cut it.
  EXPECT_GT(took, 3 * kStallLimit);
}

// A reader that stops reading is cut about the limit after it stopped, and
// the answer let go: its system still takes a little more as it packs what it
// holds, then nothing. It has what it read before, and less than the answer.
TEST_F(HttpServerTest, AnAnswerWhoseReaderStopsIsCutTheLimitAfterItStopped) {
  constexpr std::size_t kAnswerBytes = 16 << 20;
  constexpr std::size_t kReadFirst = 2 << 20;
  constexpr auto kStallLimit = std::chrono::milliseconds(1000);
  const auto slots = ConnectionSlots::Create([] { return std::size_t{100}; });
  const auto port = Serve(
      [](const std::shared_ptr<HttpExchange>& exchange) { exchange->Respond(200, std::string(kAnswerBytes, 'a')); },
      {.writeStallLimit = kStallLimit, .writePatienceRate = 0, .slots = slots});
  testing_support::LogWindow log;
  const auto peer = SmallWindowPeer(port);
  ASSERT_TRUE(peer->connected());
  peer->Send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  const std::string head = peer->ReadHead();
  ASSERT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  std::size_t received = 0;
  while (received < kReadFirst) {
    const std::string bytes = peer->ReadSome(std::min<std::size_t>(64 * 1024, kReadFirst - received));
    ASSERT_FALSE(bytes.empty()) << "cut while still reading, at " << received;
    received += bytes.size();
  }
  const auto stopped = std::chrono::steady_clock::now();
  // The one slot left is the listener's, kept for its next connection.
  ASSERT_TRUE(testing_support::Eventually([&] { return slots->taken() == 1; }, std::chrono::seconds(30)));
  const auto cut = std::chrono::steady_clock::now() - stopped;
  EXPECT_LT(cut, kStallLimit + std::chrono::seconds(5));
  for (std::string bytes = peer->ReadSome(1 << 20); !bytes.empty(); bytes = peer->ReadSome(1 << 20)) {
    received += bytes.size();
  }
  EXPECT_LT(received, kAnswerBytes);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{});
}

// How long an answer may stand still grows with what its peer has taken:
// as long as those bytes last at the patience rate, within the limit and
// its most; no patience at a rate of 0.
TEST(WriteStallLimitForTest, GrowsWithWhatThePeerTookWithinTheLimitAndItsMost) {
  using std::chrono::seconds;
  const HttpServerOptions options{
      .writeStallLimit = seconds(30), .writePatienceRate = 16 * 1024, .writeStallMax = seconds(300)};
  struct Case {
    std::uint64_t taken;
    std::chrono::steady_clock::duration limit;
  };
  const Case cases[] = {
      {0, seconds(30)},                   // nothing taken, or not known
      {400 * 1024, seconds(30)},          // a receive buffer that nobody reads
      {2 * 1024 * 1024, seconds(128)},    // curl --limit-rate 20k when it pauses
      {64ull << 30, seconds(300)},        // a large download, bounded
  };
  for (const Case& c : cases) EXPECT_EQ(WriteStallLimitFor(c.taken, options), c.limit) << c.taken;
  HttpServerOptions impatient = options;
  impatient.writePatienceRate = 0;
  EXPECT_EQ(WriteStallLimitFor(64ull << 30, impatient), seconds(30));
}

// A reader that takes a large share of an answer, then pauses longer than the
// write limit (as `curl --limit-rate` does, to bring its average down) and
// reads on, gets every byte: what it took earned the pause. A peer that never
// reads earns only its receive buffer's worth and is cut at the limit, as
// ever. Measured: a try whose pause ran into what was earned (a loaded
// machine oversleeping) proves nothing and is made again.
TEST_F(HttpServerTest, AReaderThatPausesAfterTakingMuchGetsEveryByteAndOneThatNeverReadsIsCut) {
  constexpr std::size_t kAnswerBytes = 8 << 20;
  constexpr std::size_t kReadFirst = 4 << 20;
  constexpr auto kStallLimit = std::chrono::milliseconds(1000);
  constexpr auto kPause = 3 * kStallLimit;
  const HttpServerOptions options{.writeStallLimit = kStallLimit,
                                  .writePatienceRate = 512 * 1024,
                                  .writeStallMax = std::chrono::seconds(20),
                                  .slots = ConnectionSlots::Create([] { return std::size_t{100}; })};
  const auto earned = WriteStallLimitFor(kReadFirst, options);
  ASSERT_GT(earned, kPause + std::chrono::seconds(4));
  const auto port = Serve(
      [](const std::shared_ptr<HttpExchange>& exchange) { exchange->Respond(200, std::string(kAnswerBytes, 'a')); },
      options);

  testing_support::RawPeer idle(std::chrono::seconds(30));
  idle.SetReceiveBuffer(64 * 1024);
  idle.Connect(port);
  ASSERT_TRUE(idle.connected());
  idle.Send("GET / HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
  const auto idleAsked = std::chrono::steady_clock::now();

  std::size_t received = 0;
  std::chrono::steady_clock::duration paused{};
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto peer = SmallWindowPeerAsking(port);
    ASSERT_TRUE(peer);
    received = 0;
    while (received < kReadFirst) {
      const std::string bytes = peer->ReadSome(std::min<std::size_t>(64 * 1024, kReadFirst - received));
      ASSERT_FALSE(bytes.empty()) << "cut while still reading, at " << received;
      received += bytes.size();
    }
    const auto stopped = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kPause);
    for (std::string bytes = peer->ReadSome(1 << 20); !bytes.empty(); bytes = peer->ReadSome(1 << 20)) {
      if (paused == std::chrono::steady_clock::duration{}) paused = std::chrono::steady_clock::now() - stopped;
      received += bytes.size();
    }
    if (paused < earned - std::chrono::seconds(2)) break;
    paused = {};
  }
  EXPECT_EQ(received, kAnswerBytes);
  EXPECT_GT(paused, kStallLimit) << "the pause was no longer than the plain limit";

  // The idle peer was cut long ago: it holds a socket buffer's worth at most.
  std::size_t idleReceived = 0;
  std::string idleHead = idle.ReadHead();
  for (std::string bytes = idle.ReadSome(1 << 20); !bytes.empty(); bytes = idle.ReadSome(1 << 20)) {
    idleReceived += bytes.size();
  }
  EXPECT_LT(idleReceived, kAnswerBytes);
  EXPECT_LT(std::chrono::steady_clock::now() - idleAsked, std::chrono::seconds(30));
}

// A body that falls under the minimum rate is cut as it reads, without an
// answer or a log line, while the client is still sending it (its idle limit
// never comes: a byte arrives every 100 ms); whether it is small, read
// straight into its string, or chunked. An honest slow body, far above the
// rate, is read whole and answered.
TEST_F(HttpServerTest, BodiesUnderTheMinimumRateAreCutAndHonestSlowOnesServed) {
  std::atomic<int> served{0};
  const auto port = Serve(
      [&served](const std::shared_ptr<HttpExchange>& exchange) {
        ++served;
        exchange->Respond(200, "got " + std::to_string(exchange->request().body.size()));
      },
      {.bodyMinRate = 1000, .bodyRateWindow = std::chrono::milliseconds(300)});
  struct Case {
    const char* name;
    std::string head;  // with what is sent at once
    std::string trickled;  // a byte every 100 ms
  };
  const Case cases[] = {
      {"small", "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1000\r\n\r\n", std::string(1000, 's')},
      {"large", "PUT / HTTP/1.1\r\nHost: a\r\nContent-Length: 1000000\r\n\r\n" + std::string(20'000, 'l'),
       std::string(1000, 'l')},
      {"chunked", "POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n",
       std::string(1000, 'c')},
  };
  testing_support::LogWindow log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::RawPeer peer(port);
    ASSERT_TRUE(peer.connected());
    peer.Send(c.head);
    std::atomic<bool> allSent{false};
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
      for (const char byte : c.trickled) {
        if (stop.load()) return;
        peer.Send(std::string_view(&byte, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      allSent.store(true);
    });
    EXPECT_EQ(peer.ReadHead(), "");
    EXPECT_TRUE(peer.WaitClosed());
    EXPECT_FALSE(allSent.load()) << "cut only once the whole body was sent";
    stop.store(true);
    trickle.join();
  }
  EXPECT_EQ(served.load(), 0);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{});

  const std::string body(512 * 1024, 'h');
  testing_support::RawPeer peer(port);
  peer.Send("PUT / HTTP/1.1\r\nHost: a\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  for (std::size_t at = 0; at < body.size(); at += 8 * 1024) {
    peer.Send(std::string_view(body).substr(at, 8 * 1024));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::string head = peer.ReadHead();
  EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  EXPECT_EQ(served.load(), 1);
}

// With every connection slot taken, a new connection waits in the backlog
// and is served once another connection ends.
TEST_F(HttpServerTest, AConnectionBeyondTheCapIsServedOnceAnotherEnds) {
  const auto slots = ConnectionSlots::Create([] { return std::size_t{1}; });
  std::atomic<int> served{0};
  const auto port = Serve(
      [&served](const std::shared_ptr<HttpExchange>& exchange) {
        ++served;
        exchange->Respond(200, "ok");
      },
      {.slots = slots});
  testing_support::RawPeer first(port);
  first.Send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  ASSERT_TRUE(first.ReadHead().starts_with("HTTP/1.1 200 OK\r\n"));  // kept alive, holding the slot
  testing_support::RawPeer waiting(port);
  ASSERT_TRUE(waiting.connected());  // in the backlog
  waiting.Send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(served.load(), 1);  // not taken while the first holds the slot
  first.Close();
  EXPECT_TRUE(waiting.ReadHead().starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(served.load(), 2);
}

}  // namespace

// Sets what the sweep runs as it looks at each connection it holds.
struct HttpServerSweepSeam {
  static void Set(HttpServer& server, std::function<void()> look) { server.sweepLooks_ = std::move(look); }
};

namespace {

// Run in a process of its own, since a sweep that deadlocked would hold its
// lock for good. The only owner of a connection (the exchange of a request
// waiting for its answer) goes while the sweep looks at it, so that the
// sweep's own reference is the last: the connection ends (its client sees
// the close) and the server goes on taking and answering connections.
int SweepOutlivingTheLastOtherOwner() {
  std::mutex lock;
  std::shared_ptr<HttpExchange> held;
  std::atomic<bool> dropped{false};
  std::promise<std::shared_ptr<HttpExchange>> arrived;
  auto server = std::make_shared<HttpServer>(
      IoContext().get_executor(), "127.0.0.1:0",
      [&arrived](const std::shared_ptr<HttpExchange>& exchange) {
        if (exchange->request().path == "/hold") return arrived.set_value(exchange);
        exchange->Respond(200, "fine");
      },
      "", HttpServerOptions{.headLimit = std::chrono::seconds(1)});
  HttpServerSweepSeam::Set(*server, [&] {
    std::shared_ptr<HttpExchange> last;
    {
      std::lock_guard guard(lock);
      last = std::move(held);
    }
    if (last) dropped = true;
  });
  if (server->Listen()) return 2;

  testing_support::RawPeer holder(server->port(), std::chrono::seconds(5));
  holder.Send("GET /hold HTTP/1.1\r\nHost: a\r\n\r\n");
  std::shared_ptr<HttpExchange> exchange = arrived.get_future().get();
  // Once the connection's thread has run this, the read that handed the
  // request over has let the connection go: the exchange is its only owner.
  std::promise<void> settled;
  boost::asio::post(exchange->executor(), [&settled] { settled.set_value(); });
  settled.get_future().wait();
  {
    std::lock_guard guard(lock);
    held = std::move(exchange);
  }
  if (!testing_support::Eventually([&] { return dropped.load(); })) return 3;
  if (!holder.WaitClosed()) {
    std::fprintf(stderr, "the connection whose last owner went is still open\n");
    return 4;
  }
  testing_support::RawPeer next(server->port(), std::chrono::seconds(5));
  next.Send("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
  const std::string head = next.ReadHead();
  if (!head.starts_with("HTTP/1.1 200 OK\r\n")) {
    std::fprintf(stderr, "no answer after the sweep: \"%s\"\n", head.c_str());
    return 5;
  }
  server->Close();
  return 0;
}

TEST(HttpServerSweepDeathTest, TheSweepOutlivesTheLastOtherOwnerOfAConnection) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(SweepOutlivingTheLastOtherOwner()), ::testing::ExitedWithCode(0), "");
}

TEST_F(HttpServerTest, LateAnswerFromAnotherThreadIsWrittenOnce) {
  const auto port = Serve([](const std::shared_ptr<HttpExchange>& exchange) {
    std::thread([exchange] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      exchange->Respond(200, "late");
      exchange->Respond(500, "twice");
    }).detach();
  });
  HttpClient client("127.0.0.1", port);
  auto answer = client.Request("GET", "/");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.status, 200u);
  EXPECT_EQ(answer.body, "late");
  auto next = client.Request("GET", "/");
  EXPECT_EQ(next.body, "late");
}

TEST_F(HttpServerTest, AnswersFromAnotherThreadMeetingTheCloseEndEachConnectionOnce) {
  constexpr int kClients = 16;
  std::mutex lock;
  std::vector<std::shared_ptr<HttpExchange>> waiting;
  const auto port = Serve([&](const std::shared_ptr<HttpExchange>& exchange) {
    std::lock_guard guard(lock);
    waiting.push_back(exchange);
  });
  std::vector<std::unique_ptr<HttpClient>> clients;
  std::vector<std::future<testing_support::HttpAnswer>> answers;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<HttpClient>("127.0.0.1", port));
    answers.push_back(std::async(std::launch::async, [&client = *clients.back()] { return client.Request("GET", "/"); }));
  }
  ASSERT_TRUE(testing_support::Eventually([&] {
    std::lock_guard guard(lock);
    return waiting.size() == kClients;
  }));

  // The answers are written from this thread while the server closes the
  // same sockets on theirs.
  std::thread answering([&] {
    for (const auto& exchange : waiting) exchange->Respond(200, "answer");
  });
  server_->Close();
  answering.join();
  for (auto& answer : answers) {
    const testing_support::HttpAnswer got = answer.get();
    if (got.ok) {
      EXPECT_EQ(got.body, "answer");
    }
  }
}

TEST_F(HttpServerTest, AnswerGivenAfterTheCloseIsDropped) {
  std::promise<std::shared_ptr<HttpExchange>> arrived;
  const auto port = Serve([&arrived](const std::shared_ptr<HttpExchange>& exchange) { arrived.set_value(exchange); });
  HttpClient client("127.0.0.1", port);
  auto waiting = std::async(std::launch::async, [&client] { return client.Request("GET", "/wait"); });
  const std::shared_ptr<HttpExchange> exchange = arrived.get_future().get();
  server_->Close();
  // At once, before the connection's thread may have closed the socket.
  exchange->Respond(200, "too late");
  const testing_support::HttpAnswer answer = waiting.get();
  EXPECT_FALSE(answer.ok) << answer.status << " " << answer.body;
}

// Files answered from the file (AnswerBody): a folder of their own, and bytes
// that are not text.
class HttpServerFileTest : public HttpServerTest {
 protected:
  void SetUp() override {
    HttpServerTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnlink-http-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    HttpServerTest::TearDown();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }


  std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
    const std::filesystem::path file = dir_ / name;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return file;
  }

  // Serves GET /file/<name> from the file and GET /text/<name> with its
  // bytes read into memory, each with the query's `type` as its
  // Content-Type when given and an X-Test header.
  unsigned short ServeFiles(HttpServerOptions options = {}) {
    return Serve(
        [dir = dir_](const std::shared_ptr<HttpExchange>& exchange) {
          const HttpRequest& request = exchange->request();
          exchange->SetHeader("X-Test", "file answer");
          if (request.HasQuery("type")) exchange->SetHeader("Content-Type", request.QueryValue("type"));
          const bool fromFile = request.path.starts_with("/file/");
          const std::filesystem::path file = dir / request.path.substr(6);
          if (fromFile) {
            FileContent content;
            if (PathStatus failed = OpenWholeFile(file, content)) return exchange->Respond(500, failed->ToError().Message());
            return exchange->Respond(200, std::move(content));
          }
          std::string bytes;
          if (PathStatus failed = ReadWholeFile(file, bytes)) return exchange->Respond(500, failed->ToError().Message());
          exchange->Respond(200, std::move(bytes));
        },
        options);
  }

  std::filesystem::path dir_;
};

// An answer sent from its file is on the wire exactly as the same bytes
// answered from memory: status, every header (Content-Length, the type or
// its default, the handler's own, keep-alive or close) and body, on a
// keep-alive connection too.
TEST_F(HttpServerFileTest, AFileIsAnsweredAsItsBytesInMemoryWouldBe) {
  Write("small", "small");
  Write("large", testing_support::PatternBytes((3 << 20) + 17, 1));
  const auto port = ServeFiles();
  for (const std::string target : {"small", "large", "small?type=video/mp4"}) {
    SCOPED_TRACE(target);
    std::string answers[2];
    for (int i = 0; i < 2; ++i) {
      const std::string path = (i == 0 ? "/file/" : "/text/") + target;
      testing_support::RawPeer peer(port);
      ASSERT_TRUE(peer.connected());
      // Twice on one connection, the second answer closing it.
      peer.Send("GET " + path + " HTTP/1.1\r\nHost: a\r\n\r\nGET " + path +
                " HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
      answers[i] = peer.ReadToEnd();
    }
    EXPECT_TRUE(answers[0] == answers[1]) << answers[0].substr(0, 400) << "\n----\n" << answers[1].substr(0, 400);
    EXPECT_TRUE(answers[0].starts_with("HTTP/1.1 200 OK\r\nX-Test: file answer\r\n")) << answers[0].substr(0, 400);
  }
}

// A file replaced (a new one renamed over its name) or removed while it is
// sent is sent whole as it was when the answer was made: the bytes still to
// go, far more than the server's buffers hold, come from the open file.
TEST_F(HttpServerFileTest, AFileReplacedOrRemovedWhileItIsSentIsSentAsItWas) {
  const std::string original = testing_support::PatternBytes(24 << 20, 2);
  const auto port = ServeFiles();
  for (const bool removed : {false, true}) {
    SCOPED_TRACE(removed ? "removed" : "replaced");
    const std::filesystem::path file = Write("part", original);
    const auto peer = SmallWindowPeer(port);
    ASSERT_TRUE(peer->connected());
    peer->Send("GET /file/part HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n");
    const std::string head = peer->ReadHead();
    ASSERT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(original.size()) + "\r\n"), std::string::npos) << head;
    std::string body = peer->ReadSome(4096);
    if (removed) {
      std::filesystem::remove(file);
    } else {
      Write("next", testing_support::PatternBytes(1 << 20, 3));
      std::filesystem::rename(dir_ / "next", file);
    }
    body += peer->ReadToEnd();
    EXPECT_EQ(body.size(), original.size());
    EXPECT_TRUE(body == original) << "the bytes sent are not the file as it was";
  }
}

// A file cut short where it stands while it is sent cannot give the length
// its head announced: the connection ends short of it, with nothing but the
// file's own bytes before, and the server answers on.
TEST_F(HttpServerFileTest, AFileCutShortWhileItIsSentEndsItsConnection) {
  const std::string original = testing_support::PatternBytes(24 << 20, 4);
  const std::filesystem::path file = Write("part", original);
  const auto port = ServeFiles();
  const auto peer = SmallWindowPeer(port);
  ASSERT_TRUE(peer->connected());
  peer->Send("GET /file/part HTTP/1.1\r\nHost: a\r\n\r\n");
  const std::string head = peer->ReadHead();
  ASSERT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
  std::string body = peer->ReadSome(4096);
  std::filesystem::resize_file(file, 1 << 20);
  body += peer->ReadToEnd();
  EXPECT_LT(body.size(), original.size());
  EXPECT_TRUE(original.starts_with(body)) << "bytes other than the file's were sent";

  Write("small", "small");
  HttpClient client("127.0.0.1", port);
  const auto answer = client.Request("GET", "/file/small");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.body, "small");
}

TEST_F(HttpServerTest, LargeBodiesPassWhole) {
  const auto port = Serve([](const std::shared_ptr<HttpExchange>& exchange) {
    exchange->Respond(200, exchange->request().body);
  });
  std::string big(20 * 1024 * 1024, 'x');
  big[12345] = 'y';
  HttpClient client("127.0.0.1", port);
  auto answer = client.Request("PUT", "/big", big);
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.body, big);
}

TEST_F(HttpServerTest, LargeBodyCutShortNeverReachesTheHandler) {
  std::atomic<int> served{0};
  const auto port = Serve([&served](const std::shared_ptr<HttpExchange>& exchange) {
    ++served;
    exchange->Respond(200, "");
  });
  // Declares 1 MiB, sends a third of it, then ends its side of the stream.
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
  const std::string head = "PUT /cut HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n";
  boost::asio::write(socket, boost::asio::buffer(head + std::string(350 * 1024, 'x')));
  socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send);
  // The request is refused as malformed and the connection ends.
  std::string reply;
  boost::system::error_code ec;
  boost::asio::read(socket, boost::asio::dynamic_buffer(reply), ec);
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << reply;
  EXPECT_EQ(served.load(), 0);
}

TEST_F(HttpServerTest, CloseEndsWaitingConnectionsAndFreesThePort) {
  std::promise<void> arrived;
  const auto port = Serve([&arrived](const std::shared_ptr<HttpExchange>&) { arrived.set_value(); });
  HttpClient client("127.0.0.1", port);
  auto waiting = std::async(std::launch::async, [&client] { return client.Request("GET", "/wait"); });
  arrived.get_future().wait();
  server_->Close();
  auto answer = waiting.get();
  EXPECT_FALSE(answer.ok);

  auto again = std::make_shared<HttpServer>(io_.get_executor(), "127.0.0.1:" + std::to_string(port),
                                            [](const std::shared_ptr<HttpExchange>& e) { e->Respond(204, ""); });
  ASSERT_FALSE(again->Listen());
  HttpClient second("127.0.0.1", port);
  EXPECT_EQ(second.Request("GET", "/").status, 204u);
  again->Close();
}

TEST_F(HttpServerTest, BindFailuresAreErrors) {
  const auto port = Serve([](const std::shared_ptr<HttpExchange>& e) { e->Respond(200, ""); });
  for (const std::string& address : {"127.0.0.1:" + std::to_string(port), std::string("::1:10086"),
                                    std::string("no-port"), std::string("999.1.1.1:80")}) {
    auto other = std::make_shared<HttpServer>(io_.get_executor(), address,
                                              [](const std::shared_ptr<HttpExchange>&) {});
    EXPECT_TRUE(other->Listen().has_value()) << address;
  }
}

// A handler that throws on the runtime's threads ends its own connection
// (or, out of memory, gets it a 413), logged with the server's tag; the
// server and its other connections go on.
TEST(HttpServerFaultTest, ThrowingHandlerEndsOnlyItsConnection) {
  const testing_support::LogWindow log;
  auto server = std::make_shared<HttpServer>(
      IoContext().get_executor(), "127.0.0.1:0",
      [](const std::shared_ptr<HttpExchange>& exchange) {
        const std::string& path = exchange->request().path;
        if (path == "/throw") throw std::runtime_error("handler broke");
        if (path == "/exhaust") throw std::bad_alloc();
        exchange->Respond(200, "fine");
      },
      "[Test]");
  ASSERT_FALSE(server->Listen());
  HttpClient before("127.0.0.1", server->port());
  ASSERT_EQ(before.Request("GET", "/").body, "fine");

  HttpClient thrower("127.0.0.1", server->port());
  const auto broken = thrower.Request("GET", "/throw");
  EXPECT_FALSE(broken.ok) << broken.status;  // the connection ended without an answer
  HttpClient exhauster("127.0.0.1", server->port());
  const auto refused = exhauster.Request("GET", "/exhaust");
  ASSERT_TRUE(refused.ok) << refused.error;
  EXPECT_EQ(refused.status, 413u);
  EXPECT_EQ(refused.body, "413 Payload Too Large");
  EXPECT_EQ(refused.Header("Connection"), "close");

  EXPECT_EQ(before.Request("GET", "/").body, "fine");
  HttpClient after("127.0.0.1", server->port());
  EXPECT_EQ(after.Request("GET", "/").body, "fine");
  server->Close();

  const auto failed = log.Starting("[Test] connection from 127.0.0.1:");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].ends_with(" failed: handler broke")) << failed[0];
  const auto exhausted = log.Starting("[Test] request from 127.0.0.1:");
  ASSERT_EQ(exhausted.size(), 1u);
  EXPECT_TRUE(exhausted[0].ends_with(" refused: 413 Payload Too Large: Cannot allocate memory"))
      << exhausted[0];
}

TEST(ServeMuxPaths, CleanPath) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {{"/", "/"},           {"/a/b", "/a/b"},     {"/a//b", "/a/b"},  {"/a/./b/", "/a/b/"},
                        {"/a/../b", "/b"},    {"/../a", "/a"},      {"//", "/"},        {"/a/b/..", "/a"},
                        {"/api/v1/x//status", "/api/v1/x/status"}};
  for (const Case& c : cases) EXPECT_EQ(CleanPath(c.in), c.out) << c.in;
}

TEST_F(HttpServerTest, MultiplexerMatchesRedirectsAndRefuses) {
  ServeMux mux;
  mux.Handle(
      "/api/v1/x/status", [](const std::shared_ptr<HttpExchange>& e) { e->Respond(200, "status"); },
      RouteKind::Reads);
  mux.Handle(
      "/api/v1/tasks/", [](const std::shared_ptr<HttpExchange>& e) { e->Respond(200, "subtree"); },
      RouteKind::Reads);
  mux.Handle("/api/v1/tasks/special", [](const std::shared_ptr<HttpExchange>& e) { e->Respond(200, "longest"); });
  const auto port = Serve([&mux](const std::shared_ptr<HttpExchange>& e) { mux.Serve(e); });
  struct Case {
    std::string target;
    unsigned status;
    std::string body_or_location;
    RouteKind kind;  // of the route that answers, or that a redirect leads to; None for a 404
  };
  const Case cases[] = {
      {"/api/v1/x/status", 200, "status", RouteKind::Reads},
      {"/api/v1/x/st%61tus", 200, "status", RouteKind::Reads},
      {"/api/v1/x/status/", 404, "404 page not found\n", RouteKind::None},
      {"/api/v1/x/unknown", 404, "404 page not found\n", RouteKind::None},
      {"/api/v1/x//status?a=1", 301, "/api/v1/x/status?a=1", RouteKind::Reads},
      {"//nowhere/", 301, "/nowhere/", RouteKind::None},
      {"/api/v1/tasks/abc/def", 200, "subtree", RouteKind::Reads},
      {"/api/v1/tasks/special", 200, "longest", RouteKind::Changes},
      {"/api/v1/tasks/./x/", 301, "/api/v1/tasks/x/", RouteKind::Reads},
      {"/api/v1/tasks/./special", 301, "/api/v1/tasks/special", RouteKind::Changes},
      {"/api/v1/tasks", 301, "/api/v1/tasks/", RouteKind::Reads},
      {"/bad%zz", 400, "400 Bad Request", RouteKind::None},
  };
  for (const Case& c : cases) {
    HttpClient client("127.0.0.1", port);
    auto answer = client.Request("GET", c.target);
    ASSERT_TRUE(answer.ok) << c.target << ": " << answer.error;
    EXPECT_EQ(answer.status, c.status) << c.target;
    if (c.status == 301) {
      EXPECT_EQ(answer.Header("Location"), c.body_or_location) << c.target;
    } else {
      EXPECT_EQ(answer.body, c.body_or_location) << c.target;
    }
    const std::optional<std::string> path = DecodePath(c.target.substr(0, c.target.find('?')));
    if (path) {
      EXPECT_EQ(mux.KindOf(*path), c.kind) << c.target;
    }
  }
}


// An answer whose header would hold a CR, LF or NUL is never sent, whichever
// header and whatever the status: its request gets a 500 with the HTTP
// layer's own headers and those set for every answer (the CORS layer's) that
// can be sent, and one line names the header, the request and who sent it.
// The server goes on answering.
TEST(HttpServerAnswerGuardTest, AHeaderWithALineBreakOrNulTurnsTheAnswerIntoA500) {
  struct Case {
    const char* name;
    std::string header;
    std::string value;
    bool everyAnswer = false;  // set as a header of every answer
  };
  const Case cases[] = {
      {"CRLF in a value", "Location", std::string("/\r\nSet-Cookie: planted=1; Path=/")},
      {"CR alone", "Content-Type", std::string("text/html\rSet-Cookie: planted=1")},
      {"LF alone", "X-Echo", std::string("a\nSet-Cookie: planted=1")},
      {"NUL", "X-Echo", std::string("a\0b", 3)},
      {"a line break in a name", "X-Echo\r\nSet-Cookie", "planted=1"},
      {"a header of every answer with CRLF", "X-Every", std::string("a\r\nSet-Cookie: planted=1"), true},
  };
  std::size_t next = 0;
  auto server = std::make_shared<HttpServer>(
      IoContext().get_executor(), "127.0.0.1:0",
      [&cases](const std::shared_ptr<HttpExchange>& exchange) {
        const std::string& path = exchange->request().path;
        if (path == "/fine") return exchange->Respond(200, "fine");
        const Case& c = cases[std::stoul(path.substr(1))];
        exchange->SetHeaderOfEveryAnswer("Access-Control-Allow-Origin", "chrome-extension://abcdefgh");
        exchange->SetHeaderOfEveryAnswer("Vary", "Origin");
        exchange->SetHeader("X-Before", "kept out too");
        if (c.everyAnswer) {
          exchange->SetHeaderOfEveryAnswer(c.header, c.value);
        } else {
          exchange->SetHeader(c.header, c.value);
        }
        exchange->Respond(301, "<b>the handler's body</b>");
      },
      "[Test]");
  ASSERT_FALSE(server->Listen());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing_support::LogWindow log;
    testing_support::RawPeer peer(server->port());
    const std::string target = "/" + std::to_string(next++);
    peer.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string head = peer.ReadHead();
    EXPECT_TRUE(head.starts_with("HTTP/1.1 500 Internal Server Error\r\n")) << head;
    EXPECT_EQ(head.find("Set-Cookie"), std::string::npos) << head;
    EXPECT_EQ(head.find("X-Before"), std::string::npos) << head;
    EXPECT_EQ(head.find("X-Every"), std::string::npos) << head;
    EXPECT_NE(head.find("Cache-Control: no-store\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nAccess-Control-Allow-Origin: chrome-extension://abcdefgh\r\n"), std::string::npos)
        << head;
    EXPECT_NE(head.find("\r\nVary: Origin\r\n"), std::string::npos) << head;
    EXPECT_TRUE(peer.WaitClosed());
    const std::string line = "[Test] answer to " + peer.Remote() + " withheld: header " +
                             types::Sprintf("%q", c.header) + " holds CR, LF or NUL: " +
                             types::Sprintf("%q", c.value) + ": GET \"" + target + "\"";
    EXPECT_EQ(log.Starting("[Test] "), std::vector<std::string>{line});
  }
  HttpClient after("127.0.0.1", server->port());
  EXPECT_EQ(after.Request("GET", "/fine").body, "fine");
  server->Close();
}

}  // namespace
}  // namespace platform
