/*
 * Starts a batch of instances against a hub, and opens a loopback HTTP server whose endpoint
 * callers can reach. StartInstances keeps at most `parallel` starts in flight through a counter
 * that each start's callback lowers. It launches nothing more once a failure has been reported,
 * then waits up to kStartLimit for every launched instance to answer.
 */
#include <condition_variable>
#include <mutex>

#include "platform/runtime.hpp"
#include "scenarios.hpp"

namespace bench {
namespace {

// However slow the machine, starting instances ends within this.
constexpr std::chrono::seconds kStartLimit{120};

}  // namespace

std::vector<std::shared_ptr<Instance>> StartInstances(Env& env, const boost::asio::ip::tcp::endpoint& hub,
                                                      const std::vector<InstanceOptions>& options,
                                                      int parallel, std::string& failure) {
  struct Starting {
    std::mutex lock;
    std::condition_variable changed;
    int inProgress = 0;
    std::size_t done = 0;
    std::string failure;
  };
  // Shared with the callbacks, so an answer that arrives after the time limit still finds live
  // state.
  auto starting = std::make_shared<Starting>();
  std::vector<std::shared_ptr<Instance>> instances;
  instances.reserve(options.size());
  for (const InstanceOptions& one : options) {
    {
      std::unique_lock guard(starting->lock);
      starting->changed.wait(guard, [&] { return starting->inProgress < parallel; });
      if (!starting->failure.empty()) break;
      ++starting->inProgress;
    }
    auto instance = Instance::Create(*env.instancePool, one);
    instance->Start(hub, [starting](std::string why) {
      std::lock_guard guard(starting->lock);
      --starting->inProgress;
      ++starting->done;
      if (!why.empty() && starting->failure.empty()) starting->failure = std::move(why);
      starting->changed.notify_all();
    });
    instances.push_back(std::move(instance));
  }
  std::unique_lock guard(starting->lock);
  // Counts only the instances actually launched, so after an early break it waits for fewer
  // answers.
  const bool allAnswered = starting->changed.wait_for(guard, kStartLimit, [&] {
    return starting->done == instances.size();
  });
  failure = allAnswered ? starting->failure : "instances not started within the time limit";
  return instances;
}

std::shared_ptr<platform::HttpServer> StartPlainServer(platform::HttpHandler handler) {
  auto server = std::make_shared<platform::HttpServer>(platform::IoContext().get_executor(), "127.0.0.1:0",
                                                       std::move(handler));
  // A nonzero Listen result means no server. Port 0 leaves the system to pick one, which
  // EndpointOf reads back.
  if (server->Listen()) return nullptr;
  return server;
}

boost::asio::ip::tcp::endpoint EndpointOf(const platform::HttpServer& server) {
  return {boost::asio::ip::make_address("127.0.0.1"), server.port()};
}

}  // namespace bench
