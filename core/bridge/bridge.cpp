/*
 * Builds one service from the configuration and keeps the process-wide running one. Bridge::New
 * creates the hub, a task engine whose hooks go on the hub, a cleaner started over that engine,
 * and the REST server over hub and engine, all on platform::IoContext's executor. StartDefault
 * publishes a new service under the Published lock and starts it after releasing the lock.
 * StopDefault and GetDefaultInstances copy the running pointer under that lock and call it outside
 * the lock, so a slow Stop or query never holds the lock.
 */
#include "bridge/bridge.hpp"

#include <mutex>

#include "platform/descriptors.hpp"
#include "platform/log.hpp"
#include "platform/no_destructor.hpp"
#include "platform/runtime.hpp"
#include "task/cleanup.hpp"
#include "task/hub_adapter.hpp"
#include "task/tasksdir.hpp"

namespace bridge {
namespace {

// The running service, and the services an unstopped restart replaced: those
// keep running with their ports until the process ends.
struct Published {
  std::mutex lock;
  std::shared_ptr<Bridge> running;
  std::vector<std::shared_ptr<Bridge>> replaced;
};

Published& global() {
  static platform::NoDestructor<Published> published;
  return published.get();
}

// Cleaners keep running, each over the task manager of its own start, until
// the process ends: tasks of earlier starts are still purged by their ages.
void StartCleaner(const task::Engine& tasks) {
  static platform::NoDestructor<std::mutex> lock;
  static platform::NoDestructor<std::vector<std::unique_ptr<task::Cleaner>>> running;
  // Each start adds its own cleaner over its own engine's manager and stores, and no entry is ever
  // removed, so cleaners accumulate with every StartDefault.
  auto cleaner = task::NewCleaner(tasks.manager, tasks.dataStore, tasks.resultStore);
  cleaner->Start();
  std::lock_guard guard(lock.get());
  running.get().push_back(std::move(cleaner));
}

// Once per process: every connection holds a descriptor, and the usual soft
// limit (1,024) is far below what the hard limit allows.
void RaiseDescriptorLimitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (types::Status failure = platform::RaiseDescriptorLimit()) {
      platform::Logf("[Bridge] could not raise the descriptor limit: %v", *failure);
    }
  });
}

}  // namespace

std::shared_ptr<Bridge> Bridge::New(config::Config cfg, ServiceOptions options) {
  auto executor = platform::IoContext().get_executor();
  auto hub = websocket::Server::Create(executor, options.hub);
  task::Engine tasks = task::NewEngine(task::TasksDir());
  // The hooks are set before any listener is bound, since binding happens only later in Start.
  hub->SetHooks(task::HubHooksFor(tasks.manager));
  StartCleaner(tasks);
  auto rest = restapi::Server::NewServer(executor, cfg.RestAPI.Addresses, hub, tasks, options.rest);
  return std::make_shared<Bridge>(std::move(cfg), std::move(hub), std::move(rest), std::move(tasks));
}

Bridge::Bridge(config::Config cfg, std::shared_ptr<websocket::Server> wsServer,
               std::unique_ptr<restapi::Server> restServer, task::Engine tasks)
    : cfg_(std::move(cfg)),
      wsServer_(std::move(wsServer)),
      restServer_(std::move(restServer)),
      tasks_(std::move(tasks)) {}

types::Status Bridge::Start() {
  std::vector<config::ListenAddress> hubAddresses = cfg_.WrenfoldWS.Addresses;
  hubAddresses.insert(hubAddresses.end(), cfg_.CobaltfinWS.Addresses.begin(), cfg_.CobaltfinWS.Addresses.end());
  // Both sides are started even when the hub fails, and the hub's failure wins: when both fail,
  // the REST failure is dropped.
  const types::Status hubFailure = wsServer_->Start(hubAddresses);
  const types::Status restFailure = restServer_->Start();
  return hubFailure ? hubFailure : restFailure;
}

void Bridge::Stop() {
  // The REST server was built over the hub and the engine, so it is stopped before either of them.
  restServer_->Stop();
  wsServer_->Stop();
  tasks_.files->Join();
}

std::vector<websocket::InstanceSnapshot> Bridge::GetInstances() const { return wsServer_->GetInstances(); }

types::Status StartDefault() {
  RaiseDescriptorLimitOnce();
  std::shared_ptr<Bridge> service = Bridge::New(config::Load());
  {
    Published& published = global();
    std::lock_guard guard(published.lock);
    if (published.running) published.replaced.push_back(std::move(published.running));
    published.running = service;
  }
  // A failed Start still leaves this service published, so a later StopDefault stops it.
  return service->Start();
}

void StopDefault() {
  std::shared_ptr<Bridge> service;
  {
    Published& published = global();
    std::lock_guard guard(published.lock);
    service = published.running;
  }
  if (!service) return;
  service->Stop();
  Published& published = global();
  std::lock_guard guard(published.lock);
  // Reset only when the pointer is unchanged: a StartDefault during Stop may have published a
  // newer service, which must stay.
  if (published.running == service) published.running.reset();
}

std::vector<websocket::InstanceSnapshot> GetDefaultInstances() {
  std::shared_ptr<Bridge> service;
  {
    Published& published = global();
    std::lock_guard guard(published.lock);
    service = published.running;
  }
  return service ? service->GetInstances() : std::vector<websocket::InstanceSnapshot>{};
}

}  // namespace bridge
