#pragma once
// Turning the main thread's event loop from a test.

#include <QCoreApplication>
#include <QElapsedTimer>

namespace orvanta::testing {

// Turns the event loop until done() holds or timeoutMs have passed; returns
// done(). The deadline is generous on purpose: it only bounds a failing test.
template <class Done>
bool spinUntil(Done done, int timeoutMs = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < timeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return done();
}

// Runs what is already queued on the event loop (posted events, queued
// calls, zero-delay timers).
inline void drainEvents() {
  for (int round = 0; round < 3; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace orvanta::testing
