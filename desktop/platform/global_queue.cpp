#include "platform/global_queue.hpp"

#include "platform/serial_queue.hpp"

#include <memory>
#include <utility>

namespace orvanta {
namespace {

// Our own queue rather than Qt's shared thread pool: the pool hands work to
// its threads through locks that ThreadSanitizer does not see, so every
// hand-off would be reported as a race; this queue's mutex is seen.
SerialQueue& globalQueue() {
  // Never destroyed: work may be queued while the process is ending.
  static SerialQueue* const queue = std::make_unique<SerialQueue>("orvanta.global").release();
  return *queue;
}

}  // namespace

void runOnGlobalQueue(std::function<void()> work) { globalQueue().async(std::move(work)); }

void waitForGlobalQueue() {
  globalQueue().sync([] {});
}

}  // namespace orvanta
