#pragma once
// SIGINT, SIGTERM and SIGHUP end the program the way its quit item does: the
// signal is noted by a minimal handler and acted on by the main thread's
// event loop.

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace orvanta {

class TerminationSignals : public QObject {
  Q_OBJECT
public:
  // Calls onSignal on the main thread for every SIGINT, SIGTERM or SIGHUP while it
  // exists. One per process; make it on the main thread.
  explicit TerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  // Restores the previous handlers.
  ~TerminationSignals() override;
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Whether the handlers are in place.
  bool isInstalled() const { return notifier_ != nullptr; }

private:
  void drain();

  std::function<void()> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace orvanta
