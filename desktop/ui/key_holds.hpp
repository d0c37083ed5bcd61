#pragma once
// The keys held down, as the application's windows receive them, so that a
// dialog opened by a key press can leave the rest of that press alone. A
// hold begins with a press and lasts until the key is released; the
// platform's repeats while it is held belong to it, however they come: as
// presses marked as repeats, as presses without a release between them, or
// as a release and a press at the same moment (the window system's time of
// both the same). A press after a release at another moment begins a new
// hold.
//
// One watcher serves the whole application; it sees every key event on its
// way into a window, before any widget does. Main thread only.

#include <QHash>
#include <QObject>

#include <optional>

class QKeyEvent;

namespace orvanta {

class KeyHolds : public QObject {
  Q_OBJECT
public:
  // The application's watcher, made on the first call and kept as long as
  // the application. Call it before the first window takes keys.
  static KeyHolds& watchApplication();
  // The application's watcher; null when none was made.
  static KeyHolds* ofApplication();

  // The keys held now, and any whose release may yet turn out to be one of
  // the platform's repeats, are spent: what remains of their holds (repeats,
  // the release) reaches no window. A later press of such a key, after its
  // release, acts as usual.
  void spendHeldKeys();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  explicit KeyHolds(QObject* application);

  struct Key {
    // The hold the key's last press belonged to (counted from 1).
    quint64 hold = 0;
    bool down = false;
    // The window system's time of the key's last release, while the key is
    // up.
    std::optional<quint64> releasedAt;
  };

  // Notes a key event; true when it belongs to a spent hold.
  bool isSpent(const QKeyEvent& event);
  void forgetKeysDown();

  QHash<quint32, Key> keys_;
  quint64 holdsBegun_ = 0;
  quint64 spentUpTo_ = 0;
};

}  // namespace orvanta
