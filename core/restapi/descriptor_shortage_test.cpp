// The whole service through a moment without descriptors, over real sockets:
// no descriptor is left at the start (before any I/O context has had a
// socket), during a flood of connections, and across a restart of the
// service. Meanwhile connections to the REST API and the hub wait in the
// backlog; once descriptors come back they are taken and answered, and new
// ones are too. Each moment runs in a process of its own (a death test): the
// first needs I/O contexts that never had a socket, and a service stuck in a
// failed state must not hold up the other tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime.hpp"
#include "restapi/server.hpp"
#include "task/engine.hpp"
#include "task/hub_adapter.hpp"
#include "task/tasksdir.hpp"
#include "testing/descriptor_limit.hpp"
#include "testing/log_watch.hpp"
#include "testing/raw_peer.hpp"
#include "testing/sanitized.hpp"
#include "websocket/server.hpp"

namespace restapi {
namespace {

using namespace std::chrono_literals;
using testing_support::RawPeer;

constexpr std::string_view kRestRequest = "GET /api/v1/x/instances HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
constexpr std::string_view kHubUpgrade =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
constexpr std::string_view kRestAnswer = "HTTP/1.1 200 OK\r\n";
constexpr std::string_view kHubAnswer = "HTTP/1.1 101 Switching Protocols\r\n";
// How long the shortage lasts at least, once both listeners have seen it:
// long enough for several accepts to fail and be tried again.
constexpr auto kShortage = 300ms;

// The hub and the REST API on the given ports (0: free ones), as a start of
// the core builds them.
class RunningService {
 public:
  RunningService(unsigned short restPort, unsigned short hubPort) {
    const auto executor = platform::IoContext().get_executor();
    hub_ = websocket::Server::Create(executor);
    ok_ = !hub_->Start({{"127.0.0.1", hubPort, true}});
    tasks_ = task::NewEngine(task::TasksDir());
    hub_->SetHooks(task::HubHooksFor(tasks_.manager));
    rest_ = Server::NewServer(executor, {{"127.0.0.1", restPort, true}}, hub_, tasks_);
    ok_ = !rest_->Start() && ok_;
  }
  ~RunningService() {
    rest_->Stop();
    hub_->Stop();
    tasks_.files->Join();
  }
  RunningService(const RunningService&) = delete;
  RunningService& operator=(const RunningService&) = delete;

  bool ok() const { return ok_; }
  unsigned short RestPort() const { return rest_->httpServers().front()->port(); }
  unsigned short HubPort() const { return hub_->ListenEndpoints().front().port(); }

 private:
  std::shared_ptr<websocket::Server> hub_;
  task::Engine tasks_;
  std::unique_ptr<Server> rest_;
  bool ok_ = false;
};

// Whether a connection sending `request` to `port` is answered with `status`.
bool Answered(RawPeer& peer, std::string_view request, std::string_view status) {
  peer.Send(request);
  const std::string head = peer.ReadHead();
  if (head.starts_with(status)) return true;
  std::fprintf(stderr, "expected \"%.*s\", got \"%s\"\n", static_cast<int>(status.size() - 2), status.data(),
               head.c_str());
  return false;
}

// Short connections to both sides from a few threads, each answered and
// closed, until the flood is destroyed; connections that fail are tried again.
class Flood {
 public:
  Flood(unsigned short restPort, unsigned short hubPort) {
    for (int i = 0; i < 4; ++i) {
      threads_.emplace_back([this, port = i % 2 == 0 ? restPort : hubPort, i] {
        const std::string_view request = i % 2 == 0 ? kRestRequest : kHubUpgrade;
        while (!stop_.load()) {
          RawPeer peer(port, 2s);
          if (!peer.connected()) {
            std::this_thread::sleep_for(1ms);
            continue;
          }
          peer.Send(request);
          if (!peer.ReadHead().empty()) ++answered_;
        }
      });
    }
  }
  ~Flood() {
    stop_.store(true);
    for (auto& thread : threads_) thread.join();
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  int answered() const { return answered_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::vector<std::thread> threads_;
};

enum class Moment { kAtTheStart, kDuringAFlood, kAcrossARestart };

int ServeThroughAShortage(Moment moment) {
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("tarnlink-shortage-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  ::setenv("XDG_DATA_HOME", home.c_str(), 1);
  const testing_support::LogWindow log;

  auto service = std::make_unique<RunningService>(0, 0);
  if (!service->ok()) return 2;
  const unsigned short restPort = service->RestPort();
  const unsigned short hubPort = service->HubPort();
  std::optional<Flood> flood;
  if (moment == Moment::kDuringAFlood) {
    flood.emplace(restPort, hubPort);
    if (!testing_support::Eventually([&] { return flood->answered() >= 200; })) return 3;
  }

  const std::string failures[] = {"[REST] accept error on 127.0.0.1:" + std::to_string(restPort) + ": ",
                                  "[WS] accept error on 127.0.0.1:" + std::to_string(hubPort) + ": "};
  // Their descriptors are taken before none is left; they connect after.
  std::vector<std::unique_ptr<RawPeer>> waitingRest;
  std::vector<std::unique_ptr<RawPeer>> waitingHub;
  for (int i = 0; i < 3; ++i) {
    waitingRest.push_back(std::make_unique<RawPeer>(5s));
    waitingHub.push_back(std::make_unique<RawPeer>(5s));
  }
  {
    testing_support::DescriptorShortage shortage;
    if (!shortage.ok()) return 4;
    if (moment == Moment::kAcrossARestart) {
      // The new service binds its listeners with the old one's descriptors
      // and a spare one: now and then (once in some tens of runs) one of the
      // old descriptors is not yet free again, or is held for a moment by
      // another thread, as the new listeners open. Once they listen, none is
      // left again.
      service.reset();
      shortage.Spare(1);
      service = std::make_unique<RunningService>(restPort, hubPort);
      if (!service->ok()) {
        for (const std::string& line : log.Messages()) std::fprintf(stderr, "%s\n", line.c_str());
        return 5;
      }
      shortage.TakeTheRest();
    }
    for (auto& peer : waitingRest) peer->Connect(restPort);
    for (auto& peer : waitingHub) peer->Connect(hubPort);
    // Measured, not assumed: the shortage lasts until both listeners have
    // met it (a loaded machine may run them late), then a little longer.
    if (!testing_support::Eventually(
            [&] { return !log.Starting(failures[0]).empty() && !log.Starting(failures[1]).empty(); }, 30s)) {
      return 10;
    }
    std::this_thread::sleep_for(kShortage);
  }

  for (auto& peer : waitingRest) {
    if (!Answered(*peer, kRestRequest, kRestAnswer)) return 6;
  }
  for (auto& peer : waitingHub) {
    if (!Answered(*peer, kHubUpgrade, kHubAnswer)) return 7;
  }
  RawPeer rest(restPort, 5s);
  RawPeer hub(hubPort, 5s);
  if (!Answered(rest, kRestRequest, kRestAnswer) || !Answered(hub, kHubUpgrade, kHubAnswer)) return 8;
  flood.reset();

  // One line per listener for all its failed accepts (across a restart the
  // listener stopped may have logged its own).
  const std::size_t listeners = moment == Moment::kAcrossARestart ? 2 : 1;
  for (const std::string& failure : failures) {
    const std::vector<std::string> lines = log.Starting(failure);
    const std::string expected = failure + "Too many open files; retrying every 50ms";
    if (lines.empty() || lines.size() > listeners ||
        std::ranges::any_of(lines, [&](const std::string& line) { return line != expected; })) {
      std::fprintf(stderr, "%zu lines \"%s...\" in the log:\n", lines.size(), failure.c_str());
      for (const std::string& line : log.Messages()) std::fprintf(stderr, "%s\n", line.c_str());
      return 9;
    }
  }
  service.reset();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return 0;
}

TEST(DescriptorShortageDeathTest, BothSidesAnswerOnceDescriptorsComeBack) {
  // UndefinedBehaviorSanitizer's type checks read memory through a pipe of
  // their own: with no descriptor left they report sound objects as broken.
  if (testing_support::kSanitized) GTEST_SKIP() << "needs descriptors the sanitizers' own checks would take";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    Moment moment;
  } cases[] = {
      {"at the start", Moment::kAtTheStart},
      {"during a flood", Moment::kDuringAFlood},
      {"across a restart", Moment::kAcrossARestart},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(std::_Exit(ServeThroughAShortage(c.moment)), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace restapi
