// Raw bytes into real connections of a running service (the hub and the
// REST API on the core's runtime, on loopback ports), so that the whole read
// path is fuzzed the way a peer drives it. The first byte picks the way in:
//   0  a REST API connection: request parsing, header storage, declared,
//      chunked and cut-short bodies, CORS and every route;
//   1  a hub connection before its upgrade: the upgrade request;
//   2  a hub connection after a valid upgrade: frame reading (client frames
//      are masked), the hello, pings, replies, task events and dispatch.
// The rest of the input is written as it is; then the peer ends its side and
// reads until the service closes the connection, which it must, and, on the
// hub, until every session of that connection is closed.

#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "fuzz_support.hpp"
#include "platform/runtime.hpp"
#include "restapi/server.hpp"
#include "task/engine.hpp"
#include "task/hub_adapter.hpp"
#include "task/tasksdir.hpp"
#include "testing/raw_peer.hpp"
#include "websocket/server.hpp"

namespace {

namespace fs = std::filesystem;
using fuzzing::Require;

// How long the service may take to end a connection whose peer has finished.
constexpr int kEndBoundMillis = 20'000;

enum class Way { Rest, HubUpgrade, HubFrames };

constexpr std::string_view kUpgrade =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";

// The hub and the REST API of one start of the core, with a tasks folder of
// their own; stopped and removed when the run ends.
struct Service {
  Service() : home(fs::temp_directory_path() / ("tarnlink-fuzz-connection-" + std::to_string(::getpid()))) {
    fs::create_directories(home);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    const auto executor = platform::IoContext().get_executor();
    hub = websocket::Server::Create(executor);
    Require(!hub->Start({{"127.0.0.1", 0, true}}), "the hub listens");
    tasks = task::NewEngine(task::TasksDir());
    hub->SetHooks(task::HubHooksFor(tasks.manager));
    rest = restapi::Server::NewServer(executor, {{"127.0.0.1", 0, true}}, hub, tasks);
    Require(!rest->Start(), "the REST API listens");
    hubPort = hub->ListenEndpoints().front().port();
    restPort = rest->httpServers().front()->port();
  }
  ~Service() {
    rest->Stop();
    hub->Stop();
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Whether the hub holds no session, within the bound.
  bool SessionsClosed() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kEndBoundMillis);
    while (!hub->GetInstances().empty()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

  fs::path home;
  std::shared_ptr<websocket::Server> hub;
  task::Engine tasks;
  std::unique_ptr<restapi::Server> rest;
  unsigned short hubPort = 0;
  unsigned short restPort = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzzing::DiscardLogLines();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Service service;
  if (size == 0) return 0;
  const auto way = static_cast<Way>(data[0] % 3);
  testing_support::RawPeer peer(way == Way::Rest ? service.restPort : service.hubPort,
                                std::chrono::milliseconds(kEndBoundMillis));
  Require(peer.connected(), "the service accepts a connection");
  if (way == Way::HubFrames) {
    peer.Send(kUpgrade);
    Require(peer.ReadHead().starts_with("HTTP/1.1 101 "), "a valid upgrade is accepted");
  }
  peer.Send(fuzzing::AsText(data + 1, size - 1));
  peer.FinishSending();
  Require(peer.WaitClosed(), "the service ends a connection whose peer has finished");
  if (way != Way::Rest) Require(service.SessionsClosed(), "the sessions of an ended hub connection close");
  return 0;
}
