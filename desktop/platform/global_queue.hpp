#pragma once
// The global queue: background work that must not hold up the window (a
// fetch of the instance list, say) runs here, on one worker thread of its
// own, in the order it was queued.

#include <functional>

namespace orvanta {

// Queues work for the global queue's thread and returns at once.
void runOnGlobalQueue(std::function<void()> work);

// Returns once everything queued before the call has run.
void waitForGlobalQueue();

}  // namespace orvanta
