#include "ui/key_holds.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWindow>

namespace orvanta {
namespace {

// A key is known by the keyboard's own code where the platform gives one:
// the key a press and its release name can differ (Shift pressed in between
// turns "2" into "@").
quint32 keyOf(const QKeyEvent& event) {
  if (event.nativeScanCode() != 0) return event.nativeScanCode();
  return static_cast<quint32>(event.key()) | 0x8000'0000U;
}

}  // namespace

KeyHolds::KeyHolds(QObject* application) : QObject(application) {
  application->installEventFilter(this);
}

KeyHolds& KeyHolds::watchApplication() {
  if (KeyHolds* watcher = ofApplication()) return *watcher;
  return *new KeyHolds(QCoreApplication::instance());  // owned by the application
}

KeyHolds* KeyHolds::ofApplication() {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) return nullptr;
  return application->findChild<KeyHolds*>(QString(), Qt::FindDirectChildrenOnly);
}

void KeyHolds::spendHeldKeys() { spentUpTo_ = holdsBegun_; }

bool KeyHolds::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::ApplicationStateChange &&
      static_cast<QApplicationStateChangeEvent*>(event)->applicationState() != Qt::ApplicationActive) {
    // Keys released while another program had the keyboard are never told.
    forgetKeysDown();
    return false;
  }
  // Every key event reaches a window first, then the widget it is for.
  if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWindowType()) return false;
  return isSpent(*static_cast<QKeyEvent*>(event));
}

bool KeyHolds::isSpent(const QKeyEvent& event) {
  Key& key = keys_[keyOf(event)];
  if (event.type() == QEvent::KeyPress) {
    const bool repeat = event.isAutoRepeat() || key.down || (key.releasedAt && *key.releasedAt == event.timestamp());
    if (!repeat || key.hold == 0) key.hold = ++holdsBegun_;
    key.down = true;
    key.releasedAt.reset();
  } else if (!event.isAutoRepeat()) {
    key.down = false;
    key.releasedAt = event.timestamp();
  }
  return key.hold != 0 && key.hold <= spentUpTo_;
}

void KeyHolds::forgetKeysDown() {
  for (Key& key : keys_) {
    key.down = false;
    key.releasedAt.reset();
  }
}

}  // namespace orvanta
