// Stopping the service through the C interface while it is busy: a thousand
// REST requests waiting on a hundred connected instances.

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime.hpp"
#include "tarnlink.h"
#include "testing/async_http_client.hpp"
#include "testing/http_client.hpp"
#include "types/format.hpp"
#include "types/json.hpp"
#include "websocket/testing/extension_sim.hpp"
#include "testing/log_watch.hpp"
#include "testing/reserved_port.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::AsyncHttpBatch;
using testing_support::AsyncRequest;
using testing_support::HttpAnswer;
using websocket::testing::ExtensionSim;
using websocket::testing::SimOptions;

using testing_support::Eventually;
using testing_support::ReservePort;

// Counts the frames that contain a "request.hold" request; a frame is counted once however often
// the text appears in it.
std::size_t RequestsReceived(const ExtensionSim& sim) {
  std::size_t count = 0;
  for (const std::string& frame : sim.Received()) {
    if (frame.find(R"("type":"request.hold")") != std::string::npos) ++count;
  }
  return count;
}

// Each test gets a temporary HOME whose config file gives the hub, the second WebSocket service
// and the REST API each a reserved port; TearDown stops the service before closing the simulated
// extensions and removing the directory.
class CInterfaceFault : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps this directory apart from other test processes.
    home_ = fs::temp_directory_path() / ("tarnlink-fault-" + std::to_string(::getpid()));
    fs::create_directories(home_ / ".config" / "tarnlink");
    previousHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("HOME", home_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    // The second WebSocket service's port is reserved inline below and is not kept, as no test
    // connects to it.
    hubPort_ = ReservePort();
    restPort_ = ReservePort();
    // Every service on a port of its own: an empty list would be the default
    // port, which a running program may hold.
    std::ofstream(home_ / ".config" / "tarnlink" / "config.json")
        << types::Sprintf(R"({"wrenfoldWS":{"addresses":[{"enabled":true,"ip":"127.0.0.1","port":%d}]},)"
                          R"("cobaltfinWS":{"addresses":[{"enabled":true,"ip":"127.0.0.1","port":%d}]},)"
                          R"("restAPI":{"addresses":[{"enabled":true,"ip":"127.0.0.1","port":%d}]}})",
                          hubPort_, ReservePort(), restPort_);
  }

  void TearDown() override {
    // Stopping here also covers a test that ends at a failed assertion before its own stop.
    TarnlinkStop();
    for (auto& sim : sims_) sim->Close();
    ::setenv("HOME", previousHome_.c_str(), 1);
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  std::shared_ptr<ExtensionSim> Connect(SimOptions options) {
    auto sim = ExtensionSim::Create(platform::IoContext().get_executor(), std::move(options));
    // `Connect` returns an error value that is false on success; the sim is kept in `sims_` so
    // TearDown closes it.
    EXPECT_FALSE(sim->Connect({boost::asio::ip::make_address("127.0.0.1"), hubPort_}));
    EXPECT_TRUE(sim->Hello().ok());
    sims_.push_back(sim);
    return sim;
  }

  fs::path home_;
  std::string previousHome_;
  unsigned short hubPort_ = 0;
  unsigned short restPort_ = 0;
  std::vector<std::shared_ptr<ExtensionSim>> sims_;
};

TEST_F(CInterfaceFault, StopWithAThousandWaitingRequestsAndAHundredSessions) {
  constexpr int kSessions = 100;
  constexpr int kRequests = 1000;
  // Two sockets per request and per session, in this one process.
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  // Raises the soft limit to at most 8192 only when it is below 4096 and the hard limit allows it.
  if (files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::getrlimit(RLIMIT_NOFILE, &files);
  }
  // Needs 2 × (1000 + 100) + 256 = 2456 descriptors.
  ASSERT_GE(files.rlim_cur, 2u * (kRequests + kSessions) + 256) << "too few file descriptors for this test";

  ASSERT_EQ(TarnlinkStart(0, 0), 0);
  std::vector<std::shared_ptr<ExtensionSim>> sims;
  for (int i = 0; i < kSessions; ++i) {
    // With answers off, each request an instance receives stays pending until the stop.
    sims.push_back(Connect({.instanceID = "held-" + std::to_string(i), .answerRequests = false}));
  }

  AsyncHttpBatch callers("127.0.0.1", restPort_, 4);
  for (int i = 0; i < kRequests; ++i) {
    callers.Start(AsyncRequest{
        "POST", "/api/v1/plugins/wrenfold/invoke",
        types::Sprintf(R"({"messageType":"request.hold","instanceId":"held-%d","payload":{"n":%d},"timeoutMs":120000})",
                       i % kSessions, i),
        {}});
  }
  // Waits up to 30 seconds until all 1000 requests have reached their instances, so the stop
  // happens while every one is pending.
  ASSERT_TRUE(Eventually(
      [&] {
        std::size_t received = 0;
        for (const auto& sim : sims) received += RequestsReceived(*sim);
        return received == kRequests;
      },
      30s))
      << "not every request reached its instance";
  // No instance answers, so no caller may have finished yet.
  EXPECT_EQ(callers.Finished(), 0u);

  const auto stopping = std::chrono::steady_clock::now();
  TarnlinkStop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 30s);

  // Every caller sees an answer or its connection closed; none is left hanging.
  ASSERT_TRUE(callers.WaitAll(20s)) << callers.Finished() << " of " << kRequests << " ended";
  // A caller that got an HTTP answer must have the session-disconnected reply; any other caller
  // must report a transport error.
  for (const HttpAnswer& answer : callers.Answers()) {
    if (answer.ok) {
      EXPECT_EQ(answer.status, 200u);
      EXPECT_EQ(answer.body, R"({"code":"session_disconnected","message":"WebSocket session disconnected"})");
    } else {
      EXPECT_FALSE(answer.error.empty());
    }
  }
  // After the stop, every session is closed and no instance remains listed.
  for (const auto& sim : sims) EXPECT_TRUE(sim->WaitClosed());
  char* instances = TarnlinkGetInstancesJSON();
  EXPECT_STREQ(instances, "[]");
  TarnlinkFreeString(instances);

  // A new start on the same ports serves again.
  ASSERT_EQ(TarnlinkStart(0, 0), 0);
  // Default options let this instance answer, so the status query returns 200 with its reply.
  auto fresh = Connect({.instanceID = "fresh"});
  testing_support::HttpClient client("127.0.0.1", restPort_);
  const HttpAnswer answer = client.Request("GET", "/api/v1/x/status");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.status, 200u);
  EXPECT_EQ(answer.body, R"({"ok":true,"requestType":"request.query_x_tabs_status"})");
}

}  // namespace
