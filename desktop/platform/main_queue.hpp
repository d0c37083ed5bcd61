#pragma once
// Work for the main (GUI) thread: "on the next turn of the main queue" and
// "after a delay". Work bound to a context object is dropped when the object
// is destroyed before the work runs, which is how queued work holds its
// owner weakly.

#include <QObject>

#include <functional>

namespace orvanta {

// Runs work on a later turn of the main thread's event loop, from any thread.
void runOnMainQueue(std::function<void()> work);

// The same, dropped when context is destroyed first. context must live on
// the main thread.
void runOnMainQueue(QObject* context, std::function<void()> work);

// Runs work on the main thread after delayMs milliseconds; dropped when
// context is destroyed first. Call it on the main thread.
void runOnMainQueueAfter(int delayMs, QObject* context, std::function<void()> work);

// True when called on the main (GUI) thread.
bool isMainThread();

}  // namespace orvanta
