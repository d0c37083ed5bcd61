/*
 * Shows an optional symbol image centred in the widget. The image keeps its natural size when it
 * fits and is otherwise scaled down to keep its aspect ratio. The bitmap is asked of rendered_
 * with the image, the fitted size, the tint and the device pixel ratio. Each setter schedules a
 * repaint.
 */
#include "ui/image_view.hpp"

#include <QPainter>

#include <cmath>

namespace orvanta {

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

void ImageView::setImage(std::optional<SymbolImage> image) {
  image_ = std::move(image);
  setAccessibleName(image_ ? image_->accessibilityDescription() : QString());
  // The size hint follows the image, so layouts must hear that it changed.
  updateGeometry();
  update();
}

void ImageView::setTint(const QColor& tint) {
  if (tint == tint_) return;
  tint_ = tint;
  update();
}

QSize ImageView::sizeHint() const {
  if (!image_) return {0, 0};
  return image_->size().toSize();
}

void ImageView::paintEvent(QPaintEvent*) {
  if (!image_) return;
  const QSizeF natural = image_->size();
  // A 24x24 image in a 40x40 view stays 24x24; in a 16x40 view it does not fit and becomes 16x16.
  const QSizeF fitted = (natural.width() <= width() && natural.height() <= height())
                            ? natural
                            : natural.scaled(QSizeF(size()), Qt::KeepAspectRatio);
  QPainter painter(this);
  // Centred by half the leftover room on each axis: a 24x24 image in a 40x40 view lands at (8, 8).
  painter.drawImage(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                    rendered_.image(*image_, fitted, tint_, devicePixelRatioF()));
}

}  // namespace orvanta
