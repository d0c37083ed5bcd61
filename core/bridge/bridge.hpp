#pragma once
// bridge::Bridge, one assembled service (configuration, hub, REST side and
// task engine), and the one process-wide running service behind the C
// interface.

#include <memory>
#include <vector>

#include "config/config.hpp"
#include "restapi/server.hpp"
#include "task/engine.hpp"
#include "types/error.hpp"
#include "websocket/server.hpp"

namespace bridge {

// The time limits of one service; the defaults are the production values,
// tests shorten them.
struct ServiceOptions {
  websocket::ServerOptions hub;     // the hello limit, the silence limit and the like
  platform::HttpServerOptions rest;  // the limits for a request head and a request body
};

class Bridge {
 public:
  // Builds the whole service of one start, in this order: the hub, the task
  // engine (manager, both stores, file threads) with the hub's task hooks
  // set to it, a running cleaner over it, and the REST side over the hub and
  // the engine. Opens no socket. The cleaner is never stopped: it keeps
  // purging this start's tasks after the service stops.
  static std::shared_ptr<Bridge> New(config::Config cfg, ServiceOptions options = {});

  Bridge(config::Config cfg, std::shared_ptr<websocket::Server> wsServer,
         std::unique_ptr<restapi::Server> restServer, task::Engine tasks);

  // Starts the hub on the Wrenfold then Cobaltfin addresses, then the REST
  // servers. Every listener is bound before it returns; the result carries
  // the first address that could not be bound (the others keep serving).
  types::Status Start();
  // Stops the REST servers, then the hub, then lets the task file work in
  // progress finish; returns when all are done.
  void Stop();
  std::vector<websocket::InstanceSnapshot> GetInstances() const;

  const std::shared_ptr<websocket::Server>& wsServer() const noexcept { return wsServer_; }
  const std::unique_ptr<restapi::Server>& restServer() const noexcept { return restServer_; }
  const task::Engine& tasks() const noexcept { return tasks_; }

 private:
  config::Config cfg_;
  std::shared_ptr<websocket::Server> wsServer_;
  std::unique_ptr<restapi::Server> restServer_;
  task::Engine tasks_;
};

// Reads the configuration file, builds a service, publishes it as the
// running one and starts it. A service already running is replaced as the
// published one but not stopped. The first start in a process raises the
// soft limit on open descriptors first (platform::RaiseDescriptorLimit),
// logging "[Bridge] could not raise the descriptor limit: %v" when it cannot.
types::Status StartDefault();
// Stops the running service, if any, and forgets it.
void StopDefault();
// The running service's instances; empty when none runs.
std::vector<websocket::InstanceSnapshot> GetDefaultInstances();

}  // namespace bridge
