#include "platform/main_queue.hpp"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <utility>

namespace orvanta {

void runOnMainQueue(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

void runOnMainQueue(QObject* context, std::function<void()> work) {
  QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

void runOnMainQueueAfter(int delayMs, QObject* context, std::function<void()> work) {
  QTimer::singleShot(delayMs, context, std::move(work));
}

bool isMainThread() {
  const auto* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

}  // namespace orvanta
