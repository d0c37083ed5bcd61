#pragma once
// Paints the shadow of a rounded view beneath it: a sibling placed just
// under the view, following its place, size, visibility and parent. It
// belongs to the view and goes with it.

#include "ui/layer_style.hpp"

#include <QPointer>
#include <QWidget>

namespace orvanta {

class ShadowUnderlay : public QWidget {
  Q_OBJECT
public:
  // Attaches to view (or updates the underlay it already has).
  static ShadowUnderlay* attach(QWidget* view, const ShadowStyle& shadow, qreal cornerRadius);
  // The view's underlay, if it has one.
  static ShadowUnderlay* of(const QWidget* view);

  const ShadowStyle& shadow() const { return shadow_; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  explicit ShadowUnderlay(QWidget* view);
  void follow();

  QPointer<QWidget> view_;
  ShadowStyle shadow_;
  qreal cornerRadius_ = 0;
};

}  // namespace orvanta
