/*
 * Drives a widget's opacity through one QGraphicsOpacityEffect installed at construction.
 * setOpacity sets it at once and fadeTo animates it, each first stopping the fade under way. The
 * effect is enabled only below full opacity. A finished fade lands through setOpacity, so that
 * rule still holds once it ends.
 */
#include "ui/opacity_fader.hpp"

#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QWidget>

namespace orvanta {

OpacityFader::OpacityFader(QWidget* widget, qreal opacity)
    : widget_(widget), effect_(new QGraphicsOpacityEffect(widget)) {
  widget->setGraphicsEffect(effect_);
  setOpacity(opacity);
}

qreal OpacityFader::opacity() const { return effect_->isEnabled() ? effect_->opacity() : 1.0; }

void OpacityFader::setOpacity(qreal opacity) {
  if (fading_ != nullptr) fading_->stop();
  effect_->setOpacity(opacity);
  effect_->setEnabled(opacity < 1.0);
}

void OpacityFader::fadeTo(qreal to, int durationMs, const QEasingCurve& curve, std::function<void()> done) {
  // This is read before the running fade stops, so a replacing fade starts where the old one got
  // to.
  const qreal from = opacity();
  if (fading_ != nullptr) fading_->stop();
  // The effect is enabled even for a fade from 1.0, since a disabled effect would show none of the
  // animated values.
  effect_->setEnabled(true);
  effect_->setOpacity(from);
  auto* animation = new QPropertyAnimation(effect_, "opacity", widget_);
  animation->setDuration(durationMs);
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->setEasingCurve(curve);
  QObject::connect(animation, &QPropertyAnimation::finished, widget_, [this, to, done = std::move(done)] {
    setOpacity(to);
    if (done) done();
  });
  fading_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace orvanta
