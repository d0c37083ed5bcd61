#pragma once
// Fills, borders, corner radii and shadows, painted by hand: the look that
// the design gives a view's "layer". Panel is a plain view with such a look,
// LayerLabel a label drawn over one. Shadows are painted, never made with
// graphics effects, so that they survive a parent that fades.

#include <QColor>
#include <QImage>
#include <QLabel>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace orvanta {

struct LayerStyle {
  QColor background = Qt::transparent;
  // Larger than half the shorter side draws a pill.
  qreal cornerRadius = 0;
  qreal borderWidth = 0;
  QColor borderColor = Qt::transparent;
};

struct ShadowStyle {
  QColor color = Qt::black;
  qreal opacity = 0;  // 0 draws no shadow
  qreal radius = 0;   // the blur radius
  QPointF offset{0, 0};  // positive y casts it downwards

  bool visible() const { return opacity > 0 && color.alpha() > 0; }
};

// The corner radius actually drawn for a rectangle: at most half its
// shorter side.
qreal effectiveCornerRadius(const QRectF& rect, qreal cornerRadius);

// Fills rect with the style's background, then draws its border inside rect.
void paintLayer(QPainter& painter, const QRectF& rect, const LayerStyle& style);

// How far a shadow reaches beyond its shape, on every side.
int shadowReach(const ShadowStyle& shadow);

// Paints the blurred shadow of a rounded rectangle. The painter must be able
// to draw shadowReach() beyond shape.
void paintShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, const ShadowStyle& shadow);

// The ring a control draws while it has keyboard focus: a band 2 pixels
// wide just inside rect, in the accent colour, or, on a fill of that accent
// colour, in the colour of text on it, 2 pixels further in.
void paintFocusRing(QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& fill = Qt::transparent);

// Whether a button-like control shows its focus ring: it has focus that
// came from the keyboard or the program, not from a click (a window turning
// active keeps the earlier kind; a window's first focus shows none).
class FocusRingState {
public:
  void focusIn(Qt::FocusReason reason);
  // A key the control acted on: it is being used from the keyboard.
  void keyUsed() { fromKeyboard_ = true; }
  bool shown(const QWidget& control) const;

private:
  bool fromKeyboard_ = false;
};

// Sets the colour a label (or any widget) draws its text in.
void setTextColor(QWidget* widget, const QColor& color);
QColor textColor(const QWidget* widget);

// A plain view drawn with a layer style.
class Panel : public QWidget {
  Q_OBJECT
public:
  explicit Panel(QWidget* parent = nullptr);

  const LayerStyle& layerStyle() const { return style_; }
  void setLayerStyle(const LayerStyle& style);
  void setBackgroundColor(const QColor& color);
  void setCornerRadius(qreal radius);
  void setBorder(qreal width, const QColor& color);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  LayerStyle style_;
};

// A label whose text is drawn over a layer style.
class LayerLabel : public QLabel {
  Q_OBJECT
public:
  explicit LayerLabel(const QString& text = {}, QWidget* parent = nullptr);

  const LayerStyle& layerStyle() const { return style_; }
  void setLayerStyle(const LayerStyle& style);
  void setBackgroundColor(const QColor& color);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  LayerStyle style_;
};

// Paints the shadow of a rounded view beneath it: a sibling placed just
// under the view, following its place, size, visibility and parent. It
// belongs to the view and goes with it.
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
