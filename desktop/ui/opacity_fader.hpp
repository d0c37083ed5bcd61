#pragma once
// Fades a widget in and out. The opacity effect is on only while the widget
// is less than fully opaque: at full opacity the widget draws directly (Qt
// 6.4 draws nothing of a widget whose opacity effect stands at exactly 1.0
// while a child of it carries an effect of its own).

#include <QEasingCurve>
#include <QPointer>

#include <functional>

class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QWidget;

namespace orvanta {

class OpacityFader {
public:
  // Installs the effect on widget (which owns it) at the given opacity.
  OpacityFader(QWidget* widget, qreal opacity);

  // 0 to 1.
  qreal opacity() const;
  // Sets the opacity at once, ending any fade under way.
  void setOpacity(qreal opacity);

  // Animates to `to` over durationMs, then calls done. A fade replaces the
  // one under way, from where that one got to.
  void fadeTo(qreal to, int durationMs, const QEasingCurve& curve, std::function<void()> done = {});

private:
  QWidget* widget_;
  QGraphicsOpacityEffect* effect_;
  QPointer<QPropertyAnimation> fading_;  // the fade under way
};

}  // namespace orvanta
