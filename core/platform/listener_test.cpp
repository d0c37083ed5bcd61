/*
 * Tests the listener against real loopback sockets: port and listen-text parsing, bind failures,
 * hand-over of accepted sockets to the chosen executor, dual-stack listening, waiting at the
 * connection cap, and pausing after accept errors. Each test runs the listener on a RunningContext
 * thread and connects with blocking client sockets from the test thread. It then waits on promises
 * or polls counters for the owner's handler to fire. CloseAndWait ends each listening test, so the
 * strand is done with captured locals before they go out of scope.
 */
#include "platform/listener.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "testing/log_watch.hpp"
#include "testing/sanitized.hpp"

namespace platform {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing_support::LogWindow;

// An io_context run by one thread of its own for the test's lifetime.
class RunningContext {
 public:
  // thread_ is declared last, so io_ and the work guard already exist when the thread starts
  // running io_.
  RunningContext() : thread_([this] { io_.run(); }) {}
  ~RunningContext() {
    // Dropping the guard and stopping the context lets run return even with listener work still
    // queued, so join cannot hang.
    work_.reset();
    io_.stop();
    thread_.join();
  }
  net::any_io_executor executor() { return io_.get_executor(); }

 private:
  net::io_context io_;
  // The guard keeps run from returning while the context is idle, for example before Accept is
  // called.
  net::executor_work_guard<net::io_context::executor_type> work_{io_.get_executor()};
  std::thread thread_;
};

// Blocks the test thread until the close lambda has run on the strand. done is captured by
// reference, so returning earlier would leave it dangling.
void CloseAndWait(Listener& listener) {
  std::promise<void> done;
  listener.Close([&done] { done.set_value(); });
  done.get_future().wait();
}

TEST(ListenPort, DecimalDigitsUpTo65535) {
  struct Case {
    std::string text;
    std::optional<unsigned short> port;
  };
  // The two longest texts exceed a 32-bit unsigned, so from_chars reports out of range rather than
  // a wrapped value.
  const std::vector<Case> cases = {
      {"0", 0},          {"80", 80},           {"65535", 65535}, {"0000080", 80},
      {"65536", {}},     {"", {}},             {"-1", {}},       {"+80", {}},
      {"8a", {}},        {" 80", {}},          {"80 ", {}},      {"0x50", {}},
      {"4294967376", {}}, {"99999999999999999999999", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseListenPort(c.text), c.port) << '"' << c.text << '"';
}

TEST(ListenText, MalformedTextsGiveTheBindFailureTexts) {
  RunningContext io;
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", "listen tcp: address 127.0.0.1: missing port in address"},
      {"", "listen tcp: address : missing port in address"},
      {"::1:10086", "listen tcp: address ::1:10086: too many colons in address"},
      {"[::1:10086", "listen tcp: address [::1:10086: too many colons in address"},
      {"127.0.0.1:http", "listen tcp: address 127.0.0.1:http: invalid port"},
      {"127.0.0.1:70000", "listen tcp: address 127.0.0.1:70000: invalid port"},
      {"127.0.0.1:", "listen tcp: address 127.0.0.1:: invalid port"},
      {"127.0.0.1:-1", "listen tcp: address 127.0.0.1:-1: invalid port"},
  };
  for (const Case& c : cases) {
    types::Result<tcp::endpoint> endpoint = ResolveListenText(c.text, io.executor());
    ASSERT_FALSE(endpoint.ok()) << c.text;
    EXPECT_EQ(endpoint.error().Message(), c.error);
  }
}

TEST(ListenText, HostsAreLiteralsBracketsEveryInterfaceOrLookedUp) {
  RunningContext io;
  struct Case {
    std::string text;
    tcp::endpoint endpoint;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:10086", {net::ip::make_address("127.0.0.1"), 10086}},
      {"[::1]:80", {net::ip::make_address("::1"), 80}},
      {"0.0.0.0:1", {net::ip::address_v4::any(), 1}},
      {":10088", {net::ip::address_v6::any(), 10088}},
      {"[]:7", {net::ip::address_v6::any(), 7}},
  };
  for (const Case& c : cases) {
    types::Result<tcp::endpoint> endpoint = ResolveListenText(c.text, io.executor());
    ASSERT_TRUE(endpoint.ok()) << c.text << ": " << endpoint.error().Message();
    EXPECT_EQ(*endpoint, c.endpoint) << c.text;
  }

  types::Result<tcp::endpoint> named = ResolveListenText("localhost:10088", io.executor());
  ASSERT_TRUE(named.ok()) << named.error().Message();
  EXPECT_TRUE(named->address().is_loopback());
  EXPECT_EQ(named->port(), 10088);

  // .invalid is a reserved name that never resolves, so the lookup error path is taken. The
  // system's message after the prefix varies.
  types::Result<tcp::endpoint> unknown = ResolveListenText("no-such-host.invalid:80", io.executor());
  ASSERT_FALSE(unknown.ok());
  EXPECT_THAT(unknown.error().Message(), StartsWith("listen tcp: lookup no-such-host.invalid: "));
}

TEST(Listener, APortInUseIsABindFailure) {
  RunningContext io;
  auto first = std::make_shared<Listener>(io.executor(), [](tcp::socket, ConnectionSlots::Slot) {});
  // Port 0 lets the system pick a free port, and Endpoint reads it back.
  ASSERT_FALSE(first->Listen("127.0.0.1:0"));
  const std::string taken = "127.0.0.1:" + std::to_string(first->Endpoint().port());

  auto second = std::make_shared<Listener>(io.executor(), [](tcp::socket, ConnectionSlots::Slot) {});
  // Both listeners set reuse_address, yet binding a port another socket listens on still fails.
  types::Status failure = second->Listen(taken);
  ASSERT_TRUE(failure);
  EXPECT_THAT(failure->Message(), StartsWith("listen tcp " + taken + ": bind: "));
  EXPECT_THAT(failure->Message(), HasSubstr("in use"));

  // A parse failure is reported before any bind is tried.
  types::Status malformed = second->Listen("127.0.0.1:99999");
  ASSERT_TRUE(malformed);
  EXPECT_EQ(malformed->Message(), "listen tcp: address 127.0.0.1:99999: invalid port");
  CloseAndWait(*first);
}

// Every accepted socket reaches the owner, without Nagle's delay, on the
// executor the owner chose for it; closing frees the port at once.
TEST(Listener, HandsEachSocketToTheOwnerOnTheChosenExecutor) {
  RunningContext io;
  RunningContext connections;
  // The chosen executor is a strand on a second context, so the test can tell it apart from the
  // listener's own.
  const net::any_io_executor chosen = net::make_strand(connections.executor());
  std::atomic<int> choices{0};
  std::promise<tcp::socket> accepted;
  auto listener = std::make_shared<Listener>(
      io.executor(), [&accepted](tcp::socket socket, ConnectionSlots::Slot) { accepted.set_value(std::move(socket)); },
      [&] {
        ++choices;
        return chosen;
      });
  ASSERT_FALSE(listener->Listen("127.0.0.1:0"));
  const unsigned short port = listener->Endpoint().port();
  ASSERT_NE(port, 0);
  listener->Accept();

  net::io_context client_io;
  tcp::socket client(client_io);
  // The blocking connect completes from the backlog; the promise is set only once the listener has
  // accepted on its strand.
  client.connect({net::ip::make_address("127.0.0.1"), port});
  tcp::socket socket = accepted.get_future().get();
  EXPECT_TRUE(socket.get_executor() == chosen);
  // At least once: after the first accept, the next is armed at once and may already have asked
  // again.
  EXPECT_GE(choices.load(), 1);
  tcp::no_delay noDelay;
  socket.get_option(noDelay);
  EXPECT_TRUE(noDelay.value());
  EXPECT_EQ(socket.remote_endpoint().port(), client.local_endpoint().port());

  CloseAndWait(*listener);
  auto again = std::make_shared<Listener>(io.executor(), [](tcp::socket, ConnectionSlots::Slot) {});
  // Rebinding the same port right after Close shows the port was released.
  EXPECT_FALSE(again->Listen("127.0.0.1:" + std::to_string(port)));
  CloseAndWait(*again);
}

// A host-less address takes connections on IPv4 and, where there is IPv6, on
// IPv6 too.
TEST(Listener, AnEmptyHostListensOnEveryInterface) {
  RunningContext io;
  std::atomic<int> accepted{0};
  auto listener = std::make_shared<Listener>(io.executor(), [&accepted](tcp::socket, ConnectionSlots::Slot) { ++accepted; });
  ASSERT_FALSE(listener->Listen(":0"));
  const unsigned short port = listener->Endpoint().port();
  listener->Accept();

  net::io_context client_io;
  tcp::socket v4(client_io);
  v4.connect({net::ip::make_address("127.0.0.1"), port});
  int expected = 1;
  boost::system::error_code ec;
  tcp::socket v6(client_io);
  // A v6 endpoint means the dual-stack attempt succeeded. An IPv6 connect can still fail where ::1
  // is not configured, and then only one accept is expected.
  if (listener->Endpoint().address().is_v6()) {
    v6.connect({net::ip::make_address("::1"), port}, ec);
    if (!ec) ++expected;
  }
  // Polls for up to five seconds.
  for (int i = 0; i < 500 && accepted.load() < expected; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(accepted.load(), expected);
  CloseAndWait(*listener);
}

// With every slot taken, new connections wait in the backlog, the listener
// logs that once, and each is taken as soon as a slot is given back.
TEST(Listener, ConnectionsBeyondTheCapWaitUntilOthersEnd) {
  RunningContext io;
  // A pool of two slots of its own, so the test does not depend on the process's descriptor limit.
  const auto slots = ConnectionSlots::Create([] { return std::size_t{2}; });
  std::mutex lock;
  std::vector<ConnectionSlots::Slot> held;
  std::atomic<int> accepted{0};
  std::vector<tcp::socket> sockets;
  auto listener = std::make_shared<Listener>(
      io.executor(),
      [&](tcp::socket socket, ConnectionSlots::Slot slot) {
        std::lock_guard guard(lock);
        EXPECT_TRUE(slot);
        held.push_back(std::move(slot));
        sockets.push_back(std::move(socket));
        ++accepted;
      },
      Listener::ExecutorChooser(), "[TEST]", slots);
  ASSERT_FALSE(listener->Listen("127.0.0.1:0"));
  const LogWindow log;
  listener->Accept();

  net::io_context client_io;
  std::vector<tcp::socket> clients;
  // All four connects succeed while only two are accepted, because the kernel completes the rest
  // into the listen backlog.
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back(client_io);
    clients.back().connect({net::ip::make_address("127.0.0.1"), listener->Endpoint().port()});
  }
  const auto acceptedReaches = [&](int count) {
    for (int i = 0; i < 1000 && accepted.load() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return accepted.load() == count;
  };
  ASSERT_TRUE(acceptedReaches(2));
  const std::string line = "[TEST] connection limit of 2 reached on 127.0.0.1:" +
                           std::to_string(listener->Endpoint().port()) + "; new connections wait";
  // The cap line is written when AcceptNext, after the second accept, finds no free slot.
  EXPECT_TRUE(log.Eventually(line));
  // The others wait in the backlog for as long as no slot is given back.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(accepted.load(), 2);
  EXPECT_EQ(slots->taken(), 2u);

  for (int next = 3; next <= 4; ++next) {
    {
      std::lock_guard guard(lock);
      // Dropping a held slot gives it back to the pool, whose callback posts AcceptNext and lets
      // the oldest waiting connection in.
      held.erase(held.begin());
    }
    EXPECT_TRUE(acceptedReaches(next));
  }
  // The later refusals, after the third accept, fall inside kAcceptFailureLogPause, so no second
  // line appears.
  EXPECT_EQ(log.Starting(line).size(), 1u);  // once a minute at most
  CloseAndWait(*listener);
  std::lock_guard guard(lock);
  // Close dropped the slot claimed for the next connection, so clearing the owner's slots brings
  // the pool back to zero.
  held.clear();
  EXPECT_EQ(slots->taken(), 0u);
}

TEST(ConnectionCap, LeavesAReserveForTheRestOfTheProcess) {
  struct Case {
    rlim_t limit;
    std::size_t cap;
  };
  // Each pair is a descriptor limit and the connection cap ConnectionCapFor must derive from it.
  const Case cases[] = {{4096, 3584}, {1024, 512}, {65536, 65024}, {128, 64}, {1, 1}};
  for (const Case& c : cases) EXPECT_EQ(ConnectionCapFor(c.limit), c.cap) << c.limit;
}

// Counts processor time of every thread, so the listener's context thread is included.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Run in a process of its own: with every descriptor taken, a waiting
// connection makes each accept fail. The listener pauses between attempts
// instead of spinning, and takes the connection once a descriptor is free.
int AcceptWithoutDescriptors() {
  RunningContext io;
  std::promise<void> accepted;
  auto listener = std::make_shared<Listener>(io.executor(), [&accepted](tcp::socket, ConnectionSlots::Slot) { accepted.set_value(); });
  if (listener->Listen("127.0.0.1:0")) return 2;
  net::io_context client_io;
  tcp::socket client(client_io);
  // The client socket is opened before the limit is lowered, so the later connect needs no new
  // descriptor.
  client.open(tcp::v4());

  // Lowering the process's descriptor limit is why this runs in a death test's child process, away
  // from the other tests.
  const rlimit low{64, 64};
  if (setrlimit(RLIMIT_NOFILE, &low) != 0) return 3;
  std::vector<int> filler;
  // Opens /dev/null until open fails, taking every descriptor left under the limit of 64.
  for (int fd = open("/dev/null", O_RDONLY); fd >= 0; fd = open("/dev/null", O_RDONLY)) filler.push_back(fd);
  if (filler.empty()) return 4;

  // The kernel completes the connection into the backlog without a descriptor. Accepting it needs
  // one, so each accept fails and RetryAfterFailure takes over.
  client.connect({net::ip::make_address("127.0.0.1"), listener->Endpoint().port()});
  listener->Accept();
  const double cpuBefore = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const double cpuSpent = ProcessCpuSeconds() - cpuBefore;
  std::future<void> taken = accepted.get_future();
  // Each non-zero return names the step that failed, and EXPECT_EXIT reports it as the exit code.
  if (taken.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return 5;
  // A busy retry keeps one thread running the whole half second.
  if (cpuSpent > 0.2) {
    std::fprintf(stderr, "accept retries used %.3f s of processor time in 0.5 s\n", cpuSpent);
    return 6;
  }

  // Freeing the descriptors lets the next retry, within kAcceptRetryPause, accept the waiting
  // connection.
  for (int fd : filler) close(fd);
  if (taken.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return 7;
  CloseAndWait(*listener);
  return 0;
}

TEST(ListenerDeathTest, AcceptErrorsPauseInsteadOfSpinning) {
  if (testing_support::kSanitized) GTEST_SKIP() << "needs descriptors the sanitizers' own checks would take";
  // The threadsafe style re-runs the test binary for the child instead of forking a process that
  // already has running threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // std::exit carries the helper's return value out of the child, and zero is the only passing
  // outcome.
  EXPECT_EXIT(std::exit(AcceptWithoutDescriptors()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
