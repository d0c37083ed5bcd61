#include "ui/shadow_underlay.hpp"

#include <QEvent>
#include <QPainter>
#include <QVariant>

namespace orvanta {
namespace {

const char* const underlayProperty = "orvantaShadowUnderlay";

}  // namespace

ShadowUnderlay* ShadowUnderlay::attach(QWidget* view, const ShadowStyle& shadow, qreal cornerRadius) {
  ShadowUnderlay* underlay = of(view);
  if (underlay == nullptr) underlay = new ShadowUnderlay(view);
  underlay->shadow_ = shadow;
  underlay->cornerRadius_ = cornerRadius;
  underlay->follow();
  underlay->update();
  return underlay;
}

ShadowUnderlay* ShadowUnderlay::of(const QWidget* view) {
  return qobject_cast<ShadowUnderlay*>(view->property(underlayProperty).value<QObject*>());
}

ShadowUnderlay::ShadowUnderlay(QWidget* view) : QWidget(view), view_(view) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  view->setProperty(underlayProperty, QVariant::fromValue<QObject*>(this));
  view->installEventFilter(this);
  // The underlay is the view's: it goes when the view goes, wherever it sits.
  connect(view, &QObject::destroyed, this, &QObject::deleteLater);
}

bool ShadowUnderlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      // Sent also while the window is not shown yet: a view hidden before
      // its window first shows must not leave its shadow drawn.
      case QEvent::ShowToParent:
      case QEvent::HideToParent:
      case QEvent::ParentChange:
      case QEvent::ZOrderChange:
        follow();
        break;
      default:
        break;
    }
  }
  return false;
}

void ShadowUnderlay::follow() {
  if (view_ == nullptr) return;
  QWidget* place = view_->parentWidget();
  if (place == nullptr) {
    // A view without a parent has nowhere to cast its shadow; wait inside it.
    if (parentWidget() != view_) setParent(view_);
    hide();
    return;
  }
  if (parentWidget() != place) setParent(place);
  const int reach = shadowReach(shadow_);
  setGeometry(view_->geometry().adjusted(-reach, -reach, reach, reach));
  stackUnder(view_);
  setVisible(!view_->isHidden() && shadow_.visible());
}

void ShadowUnderlay::paintEvent(QPaintEvent*) {
  if (view_ == nullptr) return;
  QPainter painter(this);
  const int reach = shadowReach(shadow_);
  paintShadow(painter, QRectF(reach, reach, view_->width(), view_->height()), cornerRadius_, shadow_);
}

}  // namespace orvanta
