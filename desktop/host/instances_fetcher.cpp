/*
 * Fetches share a reader lock and may overlap; cut takes the writer lock and then nulls the
 * borrowed manager pointer.
 */
#include "host/instances_fetcher.hpp"

#include <mutex>

namespace orvanta {

InstancesFetcher::InstancesFetcher(TarnlinkCoreManager& manager) : manager_(&manager) {}

QList<InstancesFetcher::InstanceSnapshot> InstancesFetcher::connectedInstances() const {
  const std::shared_lock lock(mutex_);
  if (manager_ == nullptr) return {};
  return manager_->getConnectedInstances();
}

void InstancesFetcher::cut() {
  // Exclusive, so it waits until every running fetch has released its shared lock.
  const std::unique_lock lock(mutex_);
  manager_ = nullptr;
}

}  // namespace orvanta
