#pragma once
// Toasts: a short, self-removing notice at the bottom centre of a page, a
// coloured rounded bar with a white symbol and a white one-line text. Each
// page shows at most one: a new toast replaces the one on screen at once.
// Main thread only.

#include "ui/layer_style.hpp"
#include "ui/opacity_fader.hpp"

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;

namespace orvanta {

class ImageView;

enum class ToastStyle { success, warning, error };

// The style's bar colour in the theme in force.
QColor backgroundColor(ToastStyle style);
// The style's system symbol name.
QString symbolName(ToastStyle style);

// Shows message on page for duration seconds, then fades it out; returns at
// once. The toast fades in over 0.3 s (ease-out), stays, and fades out over
// 0.3 s (ease-in) before it is removed.
void showToast(QWidget* page, const QString& message, ToastStyle style, double duration);

struct SharedToastPresenter {
  // The object name that marks a toast among a page's children.
  static inline const QString viewIdentifier = QStringLiteral("shared-toast-view");
};

// A toast on screen: the bar (height 36, bottom 40 above the page's bottom,
// centred) with its shadow drawn around it. It lets the mouse through.
class ToastView : public QWidget {
  Q_OBJECT
public:
  ToastView(QWidget* page, const QString& message, ToastStyle style);

  // The bar, in the page's coordinates.
  QRect barGeometry() const;
  const QColor& barColor() const { return barStyle_.background; }
  const ShadowStyle& shadow() const { return shadow_; }
  QLabel* label() const { return label_; }
  ImageView* icon() const { return icon_; }
  // The toast's opacity, 0 to 1.
  qreal opacity() const;

  void fadeIn();
  void scheduleFadeOut(double duration);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  void place();
  void fadeOut();

  LayerStyle barStyle_;
  ShadowStyle shadow_;
  ImageView* icon_;
  QLabel* label_;
  OpacityFader fader_;
};

}  // namespace orvanta
