#pragma once
// A running hub and REST server on free loopback ports, on the process-wide
// runtime, with a private tasks folder; tests connect simulated extension
// instances and call the REST API over real sockets.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "platform/runtime.hpp"
#include "restapi/server.hpp"
#include "task/engine.hpp"
#include "task/hub_adapter.hpp"
#include "task/tasksdir.hpp"
#include "testing/http_client.hpp"
#include "websocket/server.hpp"
#include "websocket/testing/extension_sim.hpp"

namespace restapi::testing {

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    tasksRoot_ = std::filesystem::temp_directory_path() /
                 ("tarnlink-rest-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(tasksRoot_);
    ::setenv("XDG_DATA_HOME", tasksRoot_.c_str(), 1);

    auto executor = platform::IoContext().get_executor();
    hub_ = websocket::Server::Create(executor, hubOptions_);
    ASSERT_FALSE(hub_->Start({{"127.0.0.1", 0, true}}));
    tasks_ = task::NewEngine(task::TasksDir(), taskFileSink_);
    hub_->SetHooks(task::HubHooksFor(tasks_.manager));
    rest_ = Server::NewServer(executor, {{"127.0.0.1", 0, true}}, hub_, tasks_, httpOptions_);
    ASSERT_FALSE(rest_->Start());
  }

  void TearDown() override {
    for (auto& sim : sims_) sim->Close();
    if (rest_) rest_->Stop();
    if (hub_) hub_->Stop();
    if (tasks_.files) tasks_.files->Join();
    std::error_code ignored;
    std::filesystem::remove_all(tasksRoot_, ignored);
  }

  // The folder the task stores of this service write under.
  std::filesystem::path TasksDir() const { return tasksRoot_ / "Mirexa" / "tasks"; }

  unsigned short RestPort() const { return rest_->httpServers().front()->port(); }
  boost::asio::ip::tcp::endpoint HubEndpoint() const { return hub_->ListenEndpoints().front(); }

  testing_support::HttpClient Client() const { return testing_support::HttpClient("127.0.0.1", RestPort()); }

  // A simulated instance, connected and past its hello.
  std::shared_ptr<websocket::testing::ExtensionSim> ConnectInstance(websocket::testing::SimOptions options = {}) {
    auto sim = websocket::testing::ExtensionSim::Create(platform::IoContext().get_executor(), std::move(options));
    EXPECT_FALSE(sim->Connect(HubEndpoint()));
    EXPECT_TRUE(sim->Hello().ok());
    sims_.push_back(sim);
    return sim;
  }

  // The fence of a test that expects nothing to have been sent to `sim` since
  // it had received `before` frames: a frame queued on the instance's session
  // now is written after every frame queued earlier, so once it has arrived it
  // must be the first frame since then.
  void ExpectNothingSentSince(websocket::testing::ExtensionSim& sim, std::size_t before) {
    auto session = hub_->ResolveConn(sim.options().clientName, sim.options().instanceID);
    ASSERT_TRUE(session.ok()) << session.error().Message();
    const std::string id = "fence-" + std::to_string(++fences_);
    ASSERT_FALSE((*session)->Send(R"({"id":")" + id + R"(","type":"test.fence","payload":{}})"));
    ASSERT_TRUE(sim.WaitForID(id)) << "the fence never arrived";
    const std::vector<std::string> frames = sim.Received();
    ASSERT_GT(frames.size(), before);
    EXPECT_NE(frames[before].find(R"("id":")" + id + R"(")"), std::string::npos)
        << "sent before the fence: " << frames[before];
  }

  std::string RestURL(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(RestPort()) + target;
  }

  websocket::ServerOptions hubOptions_;
  platform::HttpServerOptions httpOptions_;
  // What the task stores write their files through; nullptr: the system.
  std::shared_ptr<const platform::FileSink> taskFileSink_;
  std::shared_ptr<websocket::Server> hub_;
  task::Engine tasks_;
  std::unique_ptr<Server> rest_;
  std::vector<std::shared_ptr<websocket::testing::ExtensionSim>> sims_;
  std::filesystem::path tasksRoot_;
  static inline int counter_ = 0;
  int fences_ = 0;
};

}  // namespace restapi::testing
