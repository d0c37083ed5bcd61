/*
 * Decides when keyboard focus rings show and draws them. One KeyboardUse event filter on the
 * application sets each window's WA_KeyboardFocusChange attribute on key and mouse presses,
 * repainting the focused widget when it flips. FocusRingState remembers whether a control's focus
 * came from the keyboard, and shown() needs both that and the window attribute. paintFocusRing
 * strokes a 2-pixel rounded band inside the rect.
 */
#include "ui/focus_ring_state.hpp"

#include "ui/layer_style.hpp"
#include "ui/palette.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace orvanta {

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& fill) {
  const QColor accent = Palette::accent();
  // Only an opaque fill of exactly the accent RGB counts; the transparent default never does.
  const bool onAccent = fill.alpha() == 255 && fill.rgb() == accent.rgb();
  constexpr qreal width = 2;
  // On an accent fill the white band sits inside a rim of the fill, so it
  // reads on a light background as well as on a dark one.
  const qreal inset = width / 2 + (onAccent ? 2 : 0);
  // For example, the inset is 1, or 3 on accent; a 100×30 rect gives a 98×28 band, or 94×24.
  const QRectF band = rect.adjusted(inset, inset, -inset, -inset);
  const qreal radius = std::max<qreal>(effectiveCornerRadius(rect, cornerRadius) - inset, 0);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(onAccent ? QColor(Qt::white) : accent, width));
  painter.drawRoundedRect(band, radius, radius);
  painter.restore();
}

KeyboardUse& KeyboardUse::watcher() {
  // Owned by the application, so it goes with it.
  QCoreApplication* app = QCoreApplication::instance();
  // A watcher made earlier is found as the application's direct child, so there is only one per
  // application; an application object must exist.
  if (auto* existing = app->findChild<KeyboardUse*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
  auto* created = new KeyboardUse(app);
  app->installEventFilter(created);
  return *created;
}

bool KeyboardUse::inUse(const QWidget& control) {
  const QWidget* window = control.window();
  return window != nullptr && window->testAttribute(Qt::WA_KeyboardFocusChange);
}

void KeyboardUse::set(QWidget* window, bool keyboard) {
  // Returns early when unchanged, so repeated presses repaint nothing and emit nothing.
  if (window == nullptr || window->testAttribute(Qt::WA_KeyboardFocusChange) == keyboard) return;
  window->setAttribute(Qt::WA_KeyboardFocusChange, keyboard);
  if (QWidget* focused = window->focusWidget()) focused->update();
  emit changed(window);
}

bool KeyboardUse::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
      if (watched->isWidgetType()) {
        set(static_cast<QWidget*>(watched)->window(),
            event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride);
      }
      break;
    default:
      break;
  }
  // Never consumes the event; it only observes.
  return false;
}

void FocusRingState::focusIn(Qt::FocusReason reason) {
  // These reasons keep the earlier kind of focus.
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
  fromKeyboard_ = reason != Qt::MouseFocusReason;
}

bool FocusRingState::shown(const QWidget& control) const {
  return fromKeyboard_ && control.hasFocus() && KeyboardUse::inUse(control);
}

}  // namespace orvanta
