#pragma once
// Records the batches a service manager logs, from any thread.

#include "host/tarnlink_core_manager.hpp"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace orvanta::testing {

class BatchLog {
public:
  TarnlinkCoreManager::LogAppend appender() {
    return [state = state_](const QStringList& messages) {
      std::lock_guard lock(state->mutex);
      state->batches.push_back(messages);
    };
  }

  std::vector<QStringList> batches() const {
    std::lock_guard lock(state_->mutex);
    return state_->batches;
  }

  // Every message of every batch, in order.
  QStringList messages() const {
    QStringList all;
    for (const QStringList& batch : batches()) all.append(batch);
    return all;
  }

  // The batches of lines copied from the core, in order.
  std::vector<QStringList> copiedBatches() const {
    std::vector<QStringList> copied;
    for (const QStringList& batch : batches()) {
      if (!batch.isEmpty() && batch.first().startsWith(TarnlinkCoreManager::coreLogTag)) copied.push_back(batch);
    }
    return copied;
  }

  // Every line copied from the core, in order.
  QStringList copiedLines() const {
    QStringList all;
    for (const QStringList& batch : copiedBatches()) all.append(batch);
    return all;
  }

  void clear() {
    std::lock_guard lock(state_->mutex);
    state_->batches.clear();
  }

private:
  struct State {
    std::mutex mutex;
    std::vector<QStringList> batches;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace orvanta::testing
