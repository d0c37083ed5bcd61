/*
 * Paints a QPushButton entirely by hand. The layer style fills and borders the rect, a translucent
 * black overlay darkens it while held down, and an optional tinted symbol and a single-line title
 * are laid out side by side and centred, with a focus ring on top when FocusRingState allows it.
 * Setters store into the fields and call update(). Those touching the corner radius or shadow
 * re-attach the ShadowUnderlay so it keeps the button's shape. sizeHint measures the same
 * symbol-plus-title run that paintEvent centres.
 */
#include "ui/flat_button.hpp"
#include "ui/shadow_underlay.hpp"

#include <QFontMetricsF>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace orvanta {
namespace {

// Padding is added on each side in sizeHint only; paintEvent centres the content rather than
// insetting it.
constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 6;
constexpr qreal imageTitleSpacing = 6;
// The darkening of a button held down.
constexpr qreal pressedShade = 0.08;

}  // namespace

FlatButton::FlatButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
  setFlat(true);
  // Not auto-default, so taking focus inside a dialog does not make it the default button.
  setAutoDefault(false);
}

void FlatButton::setLayerStyle(const LayerStyle& style) {
  layer_ = style;
  if (shadow_.visible()) ShadowUnderlay::attach(this, shadow_, layer_.cornerRadius);
  update();
}

void FlatButton::setBackgroundColor(const QColor& color) {
  layer_.background = color;
  update();
}

void FlatButton::setCornerRadius(qreal radius) {
  // Goes through setLayerStyle, unlike the other setters, so an attached shadow is reshaped to the
  // new radius.
  LayerStyle style = layer_;
  style.cornerRadius = radius;
  setLayerStyle(style);
}

void FlatButton::setBorder(qreal width, const QColor& color) {
  layer_.borderWidth = width;
  layer_.borderColor = color;
  update();
}

void FlatButton::setShadow(const ShadowStyle& shadow) {
  shadow_ = shadow;
  // Also re-attaches when an underlay already exists, so a shadow made invisible still reaches the
  // underlay showing the old one.
  if (shadow_.visible() || ShadowUnderlay::of(this) != nullptr) {
    ShadowUnderlay::attach(this, shadow_, layer_.cornerRadius);
  }
}

void FlatButton::setTitleColor(const QColor& color) {
  titleColor_ = color;
  update();
}

void FlatButton::setImage(std::optional<SymbolImage> image) {
  image_ = std::move(image);
  // The description follows the symbol and is cleared with it; updateGeometry is needed because
  // sizeHint changes.
  setAccessibleDescription(image_ ? image_->accessibilityDescription() : QString());
  updateGeometry();
  update();
}

void FlatButton::setTint(const QColor& tint) {
  tint_ = tint;
  update();
}

QSize FlatButton::sizeHint() const {
  const QFontMetricsF metrics(font());
  qreal width = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
  qreal height = metrics.height();
  if (image_) {
    // For example, a 16-wide symbol before a 40-wide title gives 16 + 6 + 40 = 62, and 62 + 2 × 12
    // = 86 wide.
    width += image_->size().width() + (text().isEmpty() ? 0 : imageTitleSpacing);
    height = std::max(height, image_->size().height());
  }
  return {static_cast<int>(std::ceil(width)) + 2 * horizontalPadding,
          static_cast<int>(std::ceil(height)) + 2 * verticalPadding};
}

// With no minimum, layouts may shrink the button below its content, which then overflows both
// edges, still centred.
QSize FlatButton::minimumSizeHint() const { return {0, 0}; }

void FlatButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintLayer(painter, rect(), layer_);
  if (isDown()) {
    QPainterPath shape;
    // The overlay alpha is 255 × 0.08 = 20.4, truncated to 20.
    const qreal radius = effectiveCornerRadius(rect(), layer_.cornerRadius);
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(shape, QColor(0, 0, 0, static_cast<int>(255 * pressedShade)));
  }
  // Only the symbol and title fade, because the layer is already painted; the ring resets opacity
  // to 1.
  if (!isEnabled()) painter.setOpacity(0.5);

  // Image and title side by side, centred together.
  const QFontMetricsF metrics(font());
  const qreal titleWidth = text().isEmpty() ? 0 : metrics.horizontalAdvance(text());
  const QSizeF imageSize = image_ ? image_->size() : QSizeF();
  const qreal spacing = (image_ && !text().isEmpty()) ? imageTitleSpacing : 0;
  const qreal total = imageSize.width() + spacing + titleWidth;
  // For example, a 100-wide button with a 62-wide run starts at x = 19.
  qreal x = (width() - total) / 2;
  if (image_) {
    painter.drawImage(QPointF(x, (height() - imageSize.height()) / 2),
                      rendered_.image(*image_, imageSize, tint_, devicePixelRatioF()));
    x += imageSize.width() + spacing;
  }
  if (!text().isEmpty()) {
    painter.setFont(font());
    painter.setPen(titleColor_);
    // One unit wider than the measured advance, so the fractional width is not clipped.
    painter.drawText(QRectF(x, 0, titleWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     text());
  }
  if (showsFocusRing()) {
    painter.setOpacity(1);
    // Passing the fill lets the ring turn white inside a rim on an accent-coloured button.
    paintFocusRing(painter, rect(), layer_.cornerRadius, layer_.background);
  }
}

void FlatButton::keyPressEvent(QKeyEvent* event) {
  // Return and Enter press the focused button, as Space does.
  const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
  // Keypad Enter carries KeypadModifier, hence plain allows it. The key is accepted even when
  // disabled, so it does not propagate to parent widgets.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && plain) {
    // Marks the focus as keyboard focus, so the ring shows even if focus came from a click.
    focusRing_.keyUsed();
    if (isEnabled()) click();
    event->accept();
    return;
  }
  // Space only marks keyboard use; QPushButton still does the pressing.
  if (event->key() == Qt::Key_Space) focusRing_.keyUsed();
  QPushButton::keyPressEvent(event);
}

void FlatButton::focusInEvent(QFocusEvent* event) {
  focusRing_.focusIn(event->reason());
  QPushButton::focusInEvent(event);
}

}  // namespace orvanta
