#pragma once
// The ring a focused control draws, and when it draws it.

#include <QColor>
#include <QObject>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace orvanta {

// The ring a control draws while it has keyboard focus: a band 2 pixels
// wide just inside rect, in the accent colour, or, on a fill of that accent
// colour, in the colour of text on it, 2 pixels further in.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& fill = Qt::transparent);

// Whether a window is being used from the keyboard: a key was pressed in it
// since the last press of a mouse button in it. Focus
// rings show only then. One watcher per application, made on first use; it
// repaints the focused control when its window changes hands.
class KeyboardUse : public QObject {
  Q_OBJECT
public:
  static KeyboardUse& watcher();
  static bool inUse(const QWidget& control);

signals:
  // window went over to the keyboard or to the mouse.
  void changed(QWidget* window);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  explicit KeyboardUse(QObject* parent) : QObject(parent) {}
  void set(QWidget* window, bool keyboard);
};

// Whether a button-like control shows its focus ring: it has focus that
// came from the keyboard or the program, not from a click (a window turning
// active keeps the earlier kind; a window's first focus shows none), and its
// window is being used from the keyboard.
class FocusRingState {
public:
  FocusRingState() { KeyboardUse::watcher(); }
  void focusIn(Qt::FocusReason reason);
  // A key the control acted on: it is being used from the keyboard.
  void keyUsed() { fromKeyboard_ = true; }
  bool shown(const QWidget& control) const;

private:
  bool fromKeyboard_ = false;
};

}  // namespace orvanta
