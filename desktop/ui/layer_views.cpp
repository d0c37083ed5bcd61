/*
 * Paints layered views and their decorations: rounded fills with inner borders, blurred shadows,
 * keyboard focus rings and text colours. Panel and LayerLabel paint a LayerStyle under their
 * content. ShadowUnderlay is a widget stacked just below a view in the view's parent and is found
 * again through a dynamic property on the view. It follows the view's geometry, visibility and
 * stacking through an event filter and paints the shadow in the room shadowReach gives.
 * FocusRingState remembers whether focus came from the keyboard, so a ring shows only then.
 */
#include "ui/layer_views.hpp"

#include "ui/palette.hpp"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace orvanta {
namespace {

// The view holds a pointer to its underlay under this property name, so attach finds it and reuses
// it.
const char* const underlayProperty = "orvantaShadowUnderlay";

QPainterPath roundedPath(const QRectF& rect, qreal cornerRadius) {
  QPainterPath path;
  // The radius is clamped to half the shorter side.
  const qreal radius = effectiveCornerRadius(rect, cornerRadius);
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// The blur's standard deviation for a blur radius.
qreal shadowSigma(const ShadowStyle& shadow) { return std::max<qreal>(shadow.radius, 0); }

// Widths of three box blurs that together approximate a Gaussian blur.
std::array<int, 3> boxSizesForGauss(qreal sigma) {
  constexpr int passes = 3;
  // Ideal equal width for three boxes. For sigma 3 it is sqrt(12·9/3 + 1) = sqrt(37) ≈ 6.08.
  const qreal ideal = std::sqrt(12 * sigma * sigma / passes + 1);
  int lower = static_cast<int>(std::floor(ideal));
  // Made odd so each box has a centre: for sigma 3, 6 becomes 5 and upper becomes 7.
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  // For sigma 3, (108 − 75 − 60 − 9) / (−24) = 1.5 rounds to 2, so the widths are 5, 5, 7.
  const qreal m = (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) / (-4 * lower - 4);
  const int lowerCount = static_cast<int>(std::lround(m));
  std::array<int, 3> sizes{};
  for (int i = 0; i < passes; ++i) sizes[i] = i < lowerCount ? lower : upper;
  return sizes;
}

// One box blur pass along rows (step 1) or columns (step width) of a plane.
void boxBlur(std::vector<float>& plane, int width, int height, int boxRadius, bool alongRows) {
  // A box of radius 0 averages a single sample, so the pass is skipped.
  if (boxRadius <= 0) return;
  const int lines = alongRows ? height : width;
  const int length = alongRows ? width : height;
  const int step = alongRows ? 1 : width;
  const float scale = 1.0F / static_cast<float>(2 * boxRadius + 1);
  std::vector<float> line(static_cast<size_t>(length));
  for (int l = 0; l < lines; ++l) {
    // Rows start at l·width and columns at l; step then walks along the line.
    float* start = plane.data() + (alongRows ? static_cast<ptrdiff_t>(l) * width : l);
    // Copied out so values already written into the plane do not feed later sums.
    for (int i = 0; i < length; ++i) line[static_cast<size_t>(i)] = start[static_cast<ptrdiff_t>(i) * step];
    float sum = 0;
    // Samples outside the line count as zero while the divisor stays 2r+1, so edges fade.
    for (int i = -boxRadius; i <= boxRadius; ++i) {
      if (i >= 0 && i < length) sum += line[static_cast<size_t>(i)];
    }
    for (int i = 0; i < length; ++i) {
      // The mean is written before the window slides one place right, dropping one sample and
      // taking in the next.
      start[static_cast<ptrdiff_t>(i) * step] = sum * scale;
      const int leaving = i - boxRadius;
      const int entering = i + boxRadius + 1;
      if (leaving >= 0) sum -= line[static_cast<size_t>(leaving)];
      if (entering < length) sum += line[static_cast<size_t>(entering)];
    }
  }
}

}  // namespace

qreal effectiveCornerRadius(const QRectF& rect, qreal cornerRadius) {
  // The radius is clamped to 0 through half the shorter side: a 30x10 rect allows 5.
  return std::clamp<qreal>(cornerRadius, 0, std::min(rect.width(), rect.height()) / 2);
}

void paintLayer(QPainter& painter, const QRectF& rect, const LayerStyle& style) {
  // Nothing is drawn for an empty rect, and the painter's state is kept by save and restore.
  if (rect.isEmpty()) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  if (style.background.alpha() > 0) {
    painter.setBrush(style.background);
    painter.drawPath(roundedPath(rect, style.cornerRadius));
  }
  if (style.borderWidth > 0 && style.borderColor.alpha() > 0) {
    // The border lies inside the rectangle, as wide as asked.
    const qreal half = style.borderWidth / 2;
    // Inset by half the pen width so the centred stroke stays inside rect.
    const QRectF line = rect.adjusted(half, half, -half, -half);
    // Reduced by the same half so the stroke's outer edge follows the fill's corner; never below
    // 0.
    const qreal radius = std::max<qreal>(effectiveCornerRadius(rect, style.cornerRadius) - half, 0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(style.borderColor, style.borderWidth));
    painter.drawRoundedRect(line, radius, radius);
  }
  painter.restore();
}

int shadowReach(const ShadowStyle& shadow) {
  // This is three sigma for the blur plus the larger offset component plus one. Radius 2 with
  // offset (3, −5) gives ceil(6 + 5) + 1 = 12.
  const qreal offset = std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y()));
  return static_cast<int>(std::ceil(3 * shadowSigma(shadow) + offset)) + 1;
}

void paintShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, const ShadowStyle& shadow) {
  // Nothing is drawn for an invisible shadow or an empty shape.
  if (!shadow.visible() || shape.isEmpty()) return;
  const qreal sigma = shadowSigma(shadow);
  // Room around the shape for the blur to spread: sigma 3 gives 10 on each side.
  const int margin = static_cast<int>(std::ceil(3 * sigma)) + 1;
  const int width = static_cast<int>(std::ceil(shape.width())) + 2 * margin;
  const int height = static_cast<int>(std::ceil(shape.height())) + 2 * margin;

  // The shape's coverage, blurred.
  QImage mask(width, height, QImage::Format_ARGB32_Premultiplied);
  // Starts transparent so only the drawn shape contributes coverage.
  mask.fill(Qt::transparent);
  {
    QPainter maskPainter(&mask);
    maskPainter.setRenderHint(QPainter::Antialiasing);
    maskPainter.setPen(Qt::NoPen);
    maskPainter.setBrush(Qt::black);
    maskPainter.drawPath(roundedPath(QRectF(margin, margin, shape.width(), shape.height()), cornerRadius));
  }
  // Coverage is copied into floats, one per pixel, for the blur passes.
  std::vector<float> alpha(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    for (int x = 0; x < width; ++x) alpha[static_cast<size_t>(y) * width + x] = static_cast<float>(qAlpha(row[x]));
  }
  // A radius of 0 or less gives sigma 0 and leaves the coverage unblurred.
  if (sigma > 0) {
    for (const int size : boxSizesForGauss(sigma)) {
      boxBlur(alpha, width, height, (size - 1) / 2, true);
      boxBlur(alpha, width, height, (size - 1) / 2, false);
    }
  }

  // Opacity 0.25 with a colour alpha of 0.8 gives 0.2, so full coverage of 255 becomes alpha 51.
  const qreal strength = shadow.opacity * shadow.color.alphaF();
  const QColor color = shadow.color;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(mask.scanLine(y));
    for (int x = 0; x < width; ++x) {
      // Rounded and clamped to 0..255, then premultiplied to suit the image format.
      const int a = std::clamp(static_cast<int>(std::lround(alpha[static_cast<size_t>(y) * width + x] * strength)), 0, 255);
      row[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
    }
  }
  // Shifted back by margin so the unblurred shape would cover shape exactly, then moved by the
  // shadow offset.
  painter.drawImage(shape.topLeft() + shadow.offset - QPointF(margin, margin), mask);
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& fill) {
  // The ring uses the palette accent unless the fill is the accent itself.
  const QColor accent = Palette::accent();
  // Only a fully opaque fill of exactly the accent's colour counts as being on the accent.
  const bool onAccent = fill.alpha() == 255 && fill.rgb() == accent.rgb();
  constexpr qreal width = 2;
  // On an accent fill the white band sits inside a rim of the fill, so it
  // reads on a light background as well as on a dark one.
  const qreal inset = width / 2 + (onAccent ? 2 : 0);
  // With width 2 the inset is 1, or 3 on an accent fill, which leaves a 2-pixel rim of the fill
  // outside the white band.
  const QRectF band = rect.adjusted(inset, inset, -inset, -inset);
  // The corner radius shrinks by the inset so the band stays parallel to the fill's edge; never
  // below 0.
  const qreal radius = std::max<qreal>(effectiveCornerRadius(rect, cornerRadius) - inset, 0);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(onAccent ? QColor(Qt::white) : accent, width));
  painter.drawRoundedRect(band, radius, radius);
  painter.restore();
}

void FocusRingState::focusIn(Qt::FocusReason reason) {
  // Window activation and popups keep the previous answer, so coming back to a window does not
  // change how focus was gained.
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) return;
  // Every other reason, such as Tab or a shortcut, counts as keyboard; only a mouse focus hides
  // the ring.
  fromKeyboard_ = reason != Qt::MouseFocusReason;
}

// The ring shows only while the control itself holds focus.
bool FocusRingState::shown(const QWidget& control) const { return fromKeyboard_ && control.hasFocus(); }

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  // All three groups are set, so the text keeps its colour in an inactive window and on a disabled
  // widget.
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::WindowText, color);
    palette.setColor(group, QPalette::Text, color);
    // WindowText, Text and ButtonText cover labels, editors and buttons.
    palette.setColor(group, QPalette::ButtonText, color);
  }
  widget->setPalette(palette);
}

// Reads back WindowText, the role that setTextColor sets alongside the others.
QColor textColor(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

Panel::Panel(QWidget* parent) : QWidget(parent) {}

void Panel::setLayerStyle(const LayerStyle& style) {
  style_ = style;
  update();
}

void Panel::setBackgroundColor(const QColor& color) {
  style_.background = color;
  update();
}

void Panel::setCornerRadius(qreal radius) {
  style_.cornerRadius = radius;
  update();
}

void Panel::setBorder(qreal width, const QColor& color) {
  style_.borderWidth = width;
  style_.borderColor = color;
  update();
}

void Panel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Only the layer is painted; child widgets paint themselves over it.
  paintLayer(painter, rect(), style_);
}

LayerLabel::LayerLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void LayerLabel::setLayerStyle(const LayerStyle& style) {
  style_ = style;
  update();
}

void LayerLabel::setBackgroundColor(const QColor& color) {
  style_.background = color;
  update();
}

void LayerLabel::paintEvent(QPaintEvent* event) {
  {
    QPainter painter(this);
    // This painter ends in its own scope before QLabel::paintEvent opens another, which then draws
    // the text over the layer.
    paintLayer(painter, rect(), style_);
  }
  QLabel::paintEvent(event);
}

ShadowUnderlay* ShadowUnderlay::attach(QWidget* view, const ShadowStyle& shadow, qreal cornerRadius) {
  // One underlay per view: attaching again restyles the existing one instead of stacking a second.
  ShadowUnderlay* underlay = of(view);
  if (underlay == nullptr) underlay = new ShadowUnderlay(view);
  underlay->shadow_ = shadow;
  underlay->cornerRadius_ = cornerRadius;
  // follow places it at once, and update repaints it with the new style.
  underlay->follow();
  underlay->update();
  return underlay;
}

ShadowUnderlay* ShadowUnderlay::of(const QWidget* view) {
  // The property holds a QObject*. When no underlay was attached it yields null and the cast gives
  // null.
  return qobject_cast<ShadowUnderlay*>(view->property(underlayProperty).value<QObject*>());
}

// It starts as the view's child; follow moves it into the view's parent.
ShadowUnderlay::ShadowUnderlay(QWidget* view) : QWidget(view), view_(view) {
  // Clicks pass through to whatever lies beneath the shadow.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  view->setProperty(underlayProperty, QVariant::fromValue<QObject*>(this));
  // Watches the view so the underlay can track its moves, resizes, visibility, reparenting and
  // stacking.
  view->installEventFilter(this);
  // The underlay is the view's: it goes when the view goes, wherever it sits.
  connect(view, &QObject::destroyed, this, &QObject::deleteLater);
}

// Never consumes an event; it only follows the view.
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
      // A reparented view takes its underlay to the new parent.
      case QEvent::ParentChange:
      // A view raised or lowered takes its shadow with it, just beneath.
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
    // Hidden while it waits, so nothing shows inside the view.
    hide();
    return;
  }
  // Made a sibling of the view in the view's parent, so it can be stacked behind the view.
  if (parentWidget() != place) setParent(place);
  const int reach = shadowReach(shadow_);
  // Grown by reach on every side: a 100x40 view at (10, 10) with reach 19 gives an underlay at
  // (−9, −9) sized 138x78.
  setGeometry(view_->geometry().adjusted(-reach, -reach, reach, reach));
  // Directly beneath the view, so the view covers the middle of the shadow.
  stackUnder(view_);
  // isHidden rather than isVisible, so a view in a window that is not shown yet still counts as
  // shown. The underlay also hides while the shadow is invisible.
  setVisible(!view_->isHidden() && shadow_.visible());
}

void ShadowUnderlay::paintEvent(QPaintEvent*) {
  if (view_ == nullptr) return;
  QPainter painter(this);
  const int reach = shadowReach(shadow_);
  // The view's rect sits reach in from the underlay's corner, matching the geometry that follow
  // set.
  paintShadow(painter, QRectF(reach, reach, view_->width(), view_->height()), cornerRadius_, shadow_);
}

}  // namespace orvanta
