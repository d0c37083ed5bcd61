#include "platform/main_queue.hpp"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace orvanta {
namespace {

// Carries work to the main thread in queue order. The work passes through a
// mutex, and a byte written to a pipe wakes the main thread's event loop,
// which watches the pipe. (Qt's own queued calls allocate their event on the
// sending thread and free it on the main thread, with only Qt's internal
// locking between the two, which ThreadSanitizer cannot see; every hand-off
// from a thread that keeps running would then be reported as a race.)
class MainQueueCourier : public QObject {
public:
  MainQueueCourier() {
    if (::pipe(wakeUp_.data()) != 0) {
      wakeUp_ = {-1, -1};
      return;
    }
    for (const int fd : wakeUp_) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    notifier_ = std::make_unique<QSocketNotifier>(wakeUp_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { runPending(); });
  }

  void post(QObject* context, std::function<void()> work) {
    bool wasIdle = false;
    {
      std::lock_guard lock(mutex_);
      wasIdle = pending_.empty();
      pending_.push_back(Item{context != nullptr, QPointer<QObject>(context), std::move(work)});
    }
    if (!wasIdle) return;
    if (notifier_) {
      const char byte = 1;
      [[maybe_unused]] const auto written = ::write(wakeUp_[1], &byte, 1);
    } else {
      QMetaObject::invokeMethod(this, [this] { runPending(); }, Qt::QueuedConnection);
    }
  }

private:
  struct Item {
    bool bound = false;
    QPointer<QObject> context;
    std::function<void()> work;
  };

  // Runs what was queued up to now; work queued meanwhile waits for the next
  // turn. Work whose context has been destroyed is dropped.
  void runPending() {
    std::array<char, 64> drained{};
    if (notifier_) {
      while (::read(wakeUp_[0], drained.data(), drained.size()) > 0) {
      }
    }
    std::deque<Item> batch;
    {
      std::lock_guard lock(mutex_);
      batch.swap(pending_);
    }
    for (Item& item : batch) {
      if (item.bound && item.context.isNull()) continue;
      item.work();
    }
  }

  std::array<int, 2> wakeUp_{-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
  std::mutex mutex_;
  std::deque<Item> pending_;
};

MainQueueCourier& courier() {
  // Never destroyed: work may be handed over while the process is ending.
  static MainQueueCourier* const instance = std::make_unique<MainQueueCourier>().release();
  return *instance;
}

// The courier watches its pipe from the main thread, so it is made there,
// as the application object is created.
void makeCourierOnTheMainThread() { courier(); }
Q_COREAPP_STARTUP_FUNCTION(makeCourierOnTheMainThread)

}  // namespace

void runOnMainQueue(std::function<void()> work) { courier().post(nullptr, std::move(work)); }

void runOnMainQueue(QObject* context, std::function<void()> work) { courier().post(context, std::move(work)); }

void runOnMainQueueAfter(int delayMs, QObject* context, std::function<void()> work) {
  QTimer::singleShot(delayMs, context, std::move(work));
}

bool isMainThread() {
  const auto* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace orvanta
