/*
 * Paints a view's layer by hand: a rounded background fill, a border kept inside the rectangle,
 * and a soft shadow. The shadow draws the shape's coverage into an offscreen mask with room for
 * the blur. It blurs that alpha with three pairs of row and column box-blur passes that
 * approximate a Gaussian, then recolours it with the shadow's colour and strength and draws it at
 * the offset. shadowReach tells callers how much room around the shape that drawing needs.
 */
#include "ui/layer_style.hpp"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace orvanta {
namespace {

QPainterPath roundedPath(const QRectF& rect, qreal cornerRadius) {
  QPainterPath path;
  // Clamped, so an oversized radius gives a pill rather than a distorted shape.
  const qreal radius = effectiveCornerRadius(rect, cornerRadius);
  path.addRoundedRect(rect, radius, radius);
  return path;
}

// The blur's standard deviation for a blur radius.
qreal shadowSigma(const ShadowStyle& shadow) { return std::max<qreal>(shadow.radius, 0); }

// Widths of three box blurs that together approximate a Gaussian blur.
std::array<int, 3> boxSizesForGauss(qreal sigma) {
  constexpr int passes = 3;
  // This is the equal box width w for which three boxes give variance sigma², from sigma² =
  // n(w²−1)/12. For sigma 2 it is sqrt(17) ≈ 4.12.
  const qreal ideal = std::sqrt(12 * sigma * sigma / passes + 1);
  int lower = static_cast<int>(std::floor(ideal));
  // Widths must be odd so each box has a centre: for sigma 2, 4 becomes 3 and upper is 5.
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  // m is how many passes use the lower width so the variances add up to sigma². For sigma 2 it is
  // (48 − 27 − 36 − 9) / (−16) = 1.5, which rounds to 2.
  const qreal m = (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) / (-4 * lower - 4);
  const int lowerCount = static_cast<int>(std::lround(m));
  std::array<int, 3> sizes{};
  // Lower widths come first, so sigma 2 gives widths 3, 3, 5.
  for (int i = 0; i < passes; ++i) sizes[i] = i < lowerCount ? lower : upper;
  return sizes;
}

// One box blur pass along rows (step 1) or columns (step width) of a plane.
void boxBlur(std::vector<float>& plane, int width, int height, int boxRadius, bool alongRows) {
  // Radius 0 is a box one sample wide, which would change nothing.
  if (boxRadius <= 0) return;
  const int lines = alongRows ? height : width;
  const int length = alongRows ? width : height;
  const int step = alongRows ? 1 : width;
  const float scale = 1.0F / static_cast<float>(2 * boxRadius + 1);
  // Each line is copied out first, because means are written back into the plane while the sliding
  // window still needs the original values.
  std::vector<float> line(static_cast<size_t>(length));
  for (int l = 0; l < lines; ++l) {
    float* start = plane.data() + (alongRows ? static_cast<ptrdiff_t>(l) * width : l);
    for (int i = 0; i < length; ++i) line[static_cast<size_t>(i)] = start[static_cast<ptrdiff_t>(i) * step];
    float sum = 0;
    // The window starts centred on index 0. Samples beyond either end count as zero while the
    // divisor stays 2r+1, so edges fade.
    for (int i = -boxRadius; i <= boxRadius; ++i) {
      if (i >= 0 && i < length) sum += line[static_cast<size_t>(i)];
    }
    for (int i = 0; i < length; ++i) {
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
  // A 40x20 rect allows at most 10, so a radius of 99 gives 10 and −4 gives 0.
  return std::clamp<qreal>(cornerRadius, 0, std::min(rect.width(), rect.height()) / 2);
}

void paintLayer(QPainter& painter, const QRectF& rect, const LayerStyle& style) {
  // An empty rect paints nothing and leaves the painter untouched.
  if (rect.isEmpty()) return;
  // save and restore keep the caller's pen, brush and render hints.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // Fully transparent parts are skipped rather than drawn.
  if (style.background.alpha() > 0) {
    painter.setBrush(style.background);
    painter.drawPath(roundedPath(rect, style.cornerRadius));
  }
  if (style.borderWidth > 0 && style.borderColor.alpha() > 0) {
    // The border lies inside the rectangle, as wide as asked.
    const qreal half = style.borderWidth / 2;
    // A pen is centred on its path, so the path is inset by half the width. On a rect from 0 to
    // 40, a 2-wide border strokes at 1 to 39 and covers 0 to 2.
    const QRectF line = rect.adjusted(half, half, -half, -half);
    // The corners shrink by the same half-width so the stroke's outer edge keeps the fill's
    // radius; they never go below 0.
    const qreal radius = std::max<qreal>(effectiveCornerRadius(rect, style.cornerRadius) - half, 0);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(style.borderColor, style.borderWidth));
    painter.drawRoundedRect(line, radius, radius);
  }
  painter.restore();
}

int shadowReach(const ShadowStyle& shadow) {
  // This is the larger offset component plus three sigma. For radius 4 and offset (0, 6) it gives
  // ceil(12 + 6) + 1 = 19.
  const qreal offset = std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y()));
  return static_cast<int>(std::ceil(3 * shadowSigma(shadow) + offset)) + 1;
}

void paintShadow(QPainter& painter, const QRectF& shape, qreal cornerRadius, const ShadowStyle& shadow) {
  // Nothing is drawn when the opacity is 0, the colour is transparent or the shape is empty.
  if (!shadow.visible() || shape.isEmpty()) return;
  const qreal sigma = shadowSigma(shadow);
  // Room on each side for the blur to spread. Sigma 4 gives 13, so a shape 100 wide yields a mask
  // 126 wide.
  const int margin = static_cast<int>(std::ceil(3 * sigma)) + 1;
  const int width = static_cast<int>(std::ceil(shape.width())) + 2 * margin;
  const int height = static_cast<int>(std::ceil(shape.height())) + 2 * margin;

  // The shape's coverage, blurred.
  QImage mask(width, height, QImage::Format_ARGB32_Premultiplied);
  // Starts transparent so only the shape contributes coverage.
  mask.fill(Qt::transparent);
  {
    QPainter maskPainter(&mask);
    maskPainter.setRenderHint(QPainter::Antialiasing);
    maskPainter.setPen(Qt::NoPen);
    maskPainter.setBrush(Qt::black);
    maskPainter.drawPath(roundedPath(QRectF(margin, margin, shape.width(), shape.height()), cornerRadius));
  }
  std::vector<float> alpha(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    // Only alpha is kept: 0 outside, 255 inside, and values in between along antialiased edges.
    for (int x = 0; x < width; ++x) alpha[static_cast<size_t>(y) * width + x] = static_cast<float>(qAlpha(row[x]));
  }
  // Sigma 0 keeps the hard-edged coverage.
  if (sigma > 0) {
    // Each width runs along rows and then columns, which together act as a two-dimensional box
    // blur.
    for (const int size : boxSizesForGauss(sigma)) {
      boxBlur(alpha, width, height, (size - 1) / 2, true);
      boxBlur(alpha, width, height, (size - 1) / 2, false);
    }
  }

  // strength scales coverage from 0..255 into the final alpha: opacity 0.5 with an opaque colour
  // turns 255 into 128.
  const qreal strength = shadow.opacity * shadow.color.alphaF();
  const QColor color = shadow.color;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(mask.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int a = std::clamp(static_cast<int>(std::lround(alpha[static_cast<size_t>(y) * width + x] * strength)), 0, 255);
      // The mask is premultiplied, so each pixel is premultiplied before it is stored.
      row[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
    }
  }
  // The mask's origin lies margin before the shape, and the shadow offset moves it.
  painter.drawImage(shape.topLeft() + shadow.offset - QPointF(margin, margin), mask);
}

}  // namespace orvanta
