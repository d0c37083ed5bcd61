// The service driven through the C interface: a configuration file in a
// temporary home, simulated extensions on the hub, HTTP calls to the REST API.

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime.hpp"
#include "tarnlink.h"
#include "tarnlink/logbuffer.hpp"
#include "testing/http_client.hpp"
#include "testing/log_watch.hpp"
#include "testing/reserved_port.hpp"
#include "types/format.hpp"
#include "types/json.hpp"
#include "websocket/testing/extension_sim.hpp"

namespace {

namespace fs = std::filesystem;
using websocket::testing::ExtensionSim;
using websocket::testing::SimOptions;
using testing_support::ReservePort;

std::string TakeString(char* text) {
  EXPECT_NE(text, nullptr);
  std::string copy = text ? text : "";
  TarnlinkFreeString(text);
  return copy;
}

std::string RunCommand(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  if (!pipe) return output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) output.append(buffer, n);
  return output;
}

class CInterfaceService : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("tarnlink-home-" + std::to_string(::getpid()) + "-" +
                                         std::to_string(counter_++));
    fs::create_directories(home_ / ".config" / "tarnlink");
    previousHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    wrenfoldPort_ = ReservePort();
    cobaltfinPort_ = ReservePort();
    restPort_ = ReservePort();
    WriteConfig(wrenfoldPort_, cobaltfinPort_, restPort_);
  }

  void TearDown() override {
    TarnlinkStop();
    ::setenv("HOME", previousHome_.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  void WriteConfig(unsigned short wrenfold, unsigned short cobaltfin, unsigned short rest) {
    std::ofstream(home_ / ".config" / "tarnlink" / "config.json")
        << types::Sprintf(R"({"cobaltfinWS":{"addresses":[{"enabled":true,"ip":"127.0.0.1","port":%d}]},)"
                          R"("restAPI":{"addresses":[{"enabled":true,"ip":"127.0.0.1","port":%d}]},)"
                          R"("wrenfoldWS":{"addresses":[{"enabled":true,"ip":"127.0.0.1","port":%d}]}})",
                          cobaltfin, rest, wrenfold);
  }

  std::shared_ptr<ExtensionSim> Connect(unsigned short port, SimOptions options = {}) {
    auto sim = ExtensionSim::Create(platform::IoContext().get_executor(), std::move(options));
    EXPECT_FALSE(sim->Connect({boost::asio::ip::make_address("127.0.0.1"), port}));
    EXPECT_TRUE(sim->Hello().ok());
    return sim;
  }

  testing_support::HttpClient Client() const { return testing_support::HttpClient("127.0.0.1", restPort_); }

  fs::path home_;
  std::string previousHome_;
  unsigned short wrenfoldPort_ = 0;
  unsigned short cobaltfinPort_ = 0;
  unsigned short restPort_ = 0;
  static inline int counter_ = 0;
};

TEST_F(CInterfaceService, InstancesAreEmptyWithoutAService) {
  EXPECT_EQ(TakeString(TarnlinkGetInstancesJSON()), "[]");
  TarnlinkStop();  // nothing runs: returns at once
  EXPECT_EQ(TakeString(TarnlinkGetInstancesJSON()), "[]");
}

TEST_F(CInterfaceService, ServesExtensionsOverHttpAndStopsCleanly) {
  ASSERT_EQ(TarnlinkStart(0, 0), 0);
  auto wrenfold = Connect(wrenfoldPort_, {.instanceID = "w1", .instanceName = "Work"});
  // One hub serves both kinds on every address.
  auto cobaltfin = Connect(wrenfoldPort_, {.clientName = "cobaltfin", .instanceID = "c1"});

  const std::string instances = TakeString(TarnlinkGetInstancesJSON());
  EXPECT_NE(instances.find(R"("clientName":"wrenfold","instanceId":"w1","instanceName":"Work")"), std::string::npos);
  EXPECT_NE(instances.find(R"("clientName":"cobaltfin","instanceId":"c1")"), std::string::npos);

  // A read through curl, a client nobody here wrote.
  const std::string body = RunCommand("/usr/bin/curl -s 'http://127.0.0.1:" + std::to_string(restPort_) +
                                      "/api/v1/x/timeline?tabId=7'");
  EXPECT_EQ(body, R"({"ok":true,"requestType":"request.query_home_timeline"})");
  const auto request = wrenfold->WaitFor([](const std::string& f) {
    return f.find("request.query_home_timeline") != std::string::npos;
  });
  ASSERT_TRUE(request);
  EXPECT_NE(request->find(R"("source":"TarnlinkCore","target":"wrenfold")"), std::string::npos);
  EXPECT_NE(request->find(R"("payload":{"tabId":7})"), std::string::npos);

  TarnlinkStop();
  EXPECT_TRUE(wrenfold->WaitClosed());
  EXPECT_TRUE(cobaltfin->WaitClosed());
  EXPECT_EQ(TakeString(TarnlinkGetInstancesJSON()), "[]");
  auto client = Client();
  EXPECT_FALSE(client.Request("GET", "/api/v1/x/status").ok);
}

TEST_F(CInterfaceService, StartsAgainOnTheSamePorts) {
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(TarnlinkStart(0, 0), 0) << round;
    auto sim = Connect(cobaltfinPort_, {.clientName = "cobaltfin"});
    auto client = Client();
    const auto answer = client.Request("GET", "/api/v1/ai/status");
    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.status, 200u);
    TarnlinkStop();
  }
}

TEST_F(CInterfaceService, PortInUseReturnsMinusOneAndKeepsTheOthers) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor squatter(io, {boost::asio::ip::make_address("127.0.0.1"), restPort_});
  EXPECT_EQ(TarnlinkStart(0, 0), -1);
  const std::string logs = TakeString(TarnlinkGetLogsJSON());
  const std::string address = "127.0.0.1:" + std::to_string(restPort_);
  const auto listening = logs.find("[REST] listening on " + address);
  const auto error = logs.find("[REST] error: listen tcp " + address);
  ASSERT_NE(listening, std::string::npos);
  ASSERT_NE(error, std::string::npos);
  EXPECT_LT(listening, error);
  // The hub bound and serves.
  auto sim = Connect(wrenfoldPort_);
  EXPECT_NE(TakeString(TarnlinkGetInstancesJSON()), "[]");
}

TEST_F(CInterfaceService, SecondStartWithoutStopLeavesTheFirstRunning) {
  ASSERT_EQ(TarnlinkStart(0, 0), 0);
  auto first = Connect(wrenfoldPort_, {.instanceID = "first"});
  // Same ports: the new service's listeners cannot bind.
  EXPECT_EQ(TarnlinkStart(0, 0), -1);
  // The published service is the new one, which has no instance; the first
  // one keeps serving its connection and its REST port.
  EXPECT_EQ(TakeString(TarnlinkGetInstancesJSON()), "[]");
  auto client = Client();
  const auto answer = client.Request("GET", "/api/v1/x/status");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.status, 200u);
  TarnlinkStop();
  EXPECT_FALSE(first->Closed());
}

// Start: the hub's Wrenfold then Cobaltfin listeners, then the REST
// listener. Stop: the REST side first, so a request still waiting for its
// extension loses its connection without an answer (the hub's stop would
// have answered it "session_disconnected"), then the hub closes the session.
TEST_F(CInterfaceService, StartAndStopKeepTheirOrder) {
  testing_support::LogWindow log;
  ASSERT_EQ(TarnlinkStart(0, 0), 0);
  const auto address = [](unsigned short port) { return "127.0.0.1:" + std::to_string(port); };
  std::vector<std::string> listening;
  for (const std::string& message : log.Messages()) {
    if (message.find(" listening on ") != std::string::npos) listening.push_back(message);
  }
  EXPECT_EQ(listening, (std::vector<std::string>{"[WS] listening on " + address(wrenfoldPort_),
                                                  "[WS] listening on " + address(cobaltfinPort_),
                                                  "[REST] listening on " + address(restPort_)}));

  auto sim = Connect(wrenfoldPort_, {.instanceID = "w1", .answerRequests = false});
  std::thread stopper([&sim] {
    EXPECT_TRUE(sim->WaitFor([](const std::string& f) { return f.find("request.query_home_timeline") != std::string::npos; }));
    TarnlinkStop();
  });
  auto client = Client();
  const auto answer = client.Request("GET", "/api/v1/x/timeline");
  stopper.join();
  EXPECT_FALSE(answer.ok) << answer.status << " " << answer.body;
  EXPECT_TRUE(sim->WaitClosed());
  EXPECT_EQ(log.Starting("[WS] closing session: client=wrenfold instance=w1 ").size(), 1u);
}

// Start and stop, three times over, while callers keep the REST API busy with
// requests that both extensions answer and another thread keeps reading the
// instance list and the logs. Every call made before the stop is answered by
// its extension; the stop cuts the rest off, closes both extensions and
// leaves no instance behind; the next start serves on the same ports.
TEST_F(CInterfaceService, StopsAndStartsAgainUnderLoad) {
  constexpr int kRounds = 3;
  constexpr int kCallers = 4;
  constexpr int kAnswersBeforeStop = 40;

  std::atomic<bool> testDone{false};
  std::thread observer([&testDone] {
    while (!testDone.load()) {
      const std::string instances = TakeString(TarnlinkGetInstancesJSON());
      EXPECT_TRUE(instances.starts_with('[')) << instances;
      TakeString(TarnlinkGetLogsJSON());
    }
  });

  for (int round = 0; round < kRounds; ++round) {
    ASSERT_EQ(TarnlinkStart(0, 0), 0) << round;
    auto wrenfold = Connect(wrenfoldPort_, {.instanceID = "w1"});
    auto cobaltfin = Connect(cobaltfinPort_, {.clientName = "cobaltfin", .instanceID = "c1"});

    std::atomic<bool> stopping{false};
    std::atomic<int> answered{0};
    std::atomic<int> running{kCallers};
    std::atomic<int> wrongBeforeStop{0};
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller) {
      callers.emplace_back([&, caller] {
        const bool toWrenfold = caller % 2 == 0;
        const std::string target = toWrenfold ? "/api/v1/x/timeline" : "/api/v1/ai/status";
        const std::string expected = toWrenfold ? R"({"ok":true,"requestType":"request.query_home_timeline"})"
                                                : R"({"ok":true,"requestType":"request.query_ai_tabs_status"})";
        auto client = Client();
        for (;;) {
          const auto answer = client.Request("GET", target);
          // Read after the call: a call cut off by the stop sees the flag set.
          const bool stopSeen = stopping.load();
          if (!answer.ok || answer.status != 200 || answer.body != expected) {
            if (!stopSeen) ++wrongBeforeStop;
            if (!answer.ok) break;
            continue;
          }
          ++answered;
        }
        --running;
      });
    }

    // A ping to each extension every 10 ms keeps their connections busy
    // between the replies; pinging faster only queues pongs ahead of the
    // replies on a slow (sanitizer, loaded) machine until calls time out.
    while (answered.load() < kAnswersBeforeStop && running.load() == kCallers) {
      wrenfold->SendPing();
      cobaltfin->SendPing();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stopping = true;
    TarnlinkStop();
    for (std::thread& caller : callers) caller.join();

    EXPECT_EQ(wrongBeforeStop.load(), 0) << round;
    EXPECT_GE(answered.load(), kAnswersBeforeStop) << round;
    EXPECT_TRUE(wrenfold->WaitClosed()) << round;
    EXPECT_TRUE(cobaltfin->WaitClosed()) << round;
    EXPECT_EQ(TakeString(TarnlinkGetInstancesJSON()), "[]") << round;
  }

  testDone = true;
  observer.join();
}

}  // namespace
