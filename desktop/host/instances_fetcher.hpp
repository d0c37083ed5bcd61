#pragma once
// The narrow part of the service manager that a page's background fetch
// holds: the core's instance list. The manager makes one and cuts it when it
// goes; whoever holds a shared handle to it may fetch from any thread at any
// time. A fetch that runs while the manager goes finishes before the manager
// is gone; a fetch after that finds no instance.

#include "host/tarnlink_core_manager.hpp"

#include <QList>

#include <shared_mutex>

namespace orvanta {

class InstancesFetcher {
public:
  using InstanceSnapshot = TarnlinkCoreManager::InstanceSnapshot;

  explicit InstancesFetcher(TarnlinkCoreManager& manager);
  InstancesFetcher(const InstancesFetcher&) = delete;
  InstancesFetcher& operator=(const InstancesFetcher&) = delete;

  // The core's instance list; empty once the manager has gone (or on any
  // failure the manager logs). Any thread; blocks for the call.
  QList<InstanceSnapshot> connectedInstances() const;
  // The manager is going: waits for the fetches that run; later ones find
  // nothing.
  void cut();

private:
  mutable std::shared_mutex mutex_;
  TarnlinkCoreManager* manager_;
};

}  // namespace orvanta
