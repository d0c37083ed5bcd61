/*
 * Checks the layer painting helpers and the views built on them by painting into images and
 * reading pixels back. It covers the fill, the inner border and cut corners, the corner radius
 * clamped into a pill, and a soft offset shadow. It also covers how ShadowUnderlay tracks its
 * view's parent, geometry, visibility and stacking, and how FlatButton orders its symbol and
 * title. The pixel tests paint onto transparent ARGB32 images, so any pixel left untouched reads
 * alpha 0.
 */
#include "ui/layer_style.hpp"
#include "ui/panel.hpp"
#include "ui/shadow_underlay.hpp"

#include "testing/event_loop.hpp"
#include "testing/screenshots.hpp"
#include "ui/flat_button.hpp"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QPainter>

namespace orvanta {
namespace {

// Paints the style over the whole image, from the origin to size; the transparent fill makes
// everything outside the painted shape read as alpha 0.
QImage paintedLayer(const QSize& size, const LayerStyle& style) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paintLayer(painter, QRectF(QPointF(0, 0), QSizeF(size)), style);
  return image;
}

TEST(LayerViewsTest, PaintsTheFillTheBorderInsideAndRoundedCorners) {
  const QImage image = paintedLayer(QSize(100, 60), {.background = QColor(0x2A, 0x2A, 0x2A),
                                                     .cornerRadius = 16,
                                                     .borderWidth = 2,
                                                     .borderColor = QColor(0xFF, 0x8A, 0x6B)});
  EXPECT_EQ(image.pixelColor(50, 30), QColor(0x2A, 0x2A, 0x2A));
  // Rows 0 and 1 take the 2-pixel border and row 2 is fill again, so the border is drawn within
  // the rectangle rather than straddling its edge.
  EXPECT_EQ(image.pixelColor(50, 0), QColor(0xFF, 0x8A, 0x6B)) << "the border lies inside";
  EXPECT_EQ(image.pixelColor(50, 1), QColor(0xFF, 0x8A, 0x6B));
  EXPECT_EQ(image.pixelColor(50, 2), QColor(0x2A, 0x2A, 0x2A));
  // (1, 1) lies outside the arc of a 16-pixel corner, so nothing is painted there.
  EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << "the corner is cut";
}

TEST(LayerViewsTest, ARadiusLargerThanHalfTheShortSideDrawsAPill) {
  // The radius is clamped to half the short side: 22 / 2 = 11; 8 fits and stays as it is; a
  // negative radius becomes 0.
  EXPECT_EQ(effectiveCornerRadius(QRectF(0, 0, 54, 22), 9999), 11);
  EXPECT_EQ(effectiveCornerRadius(QRectF(0, 0, 54, 22), 8), 8);
  EXPECT_EQ(effectiveCornerRadius(QRectF(0, 0, 54, 22), -1), 0);
  const QImage pill = paintedLayer(QSize(54, 22), {.background = Qt::red, .cornerRadius = 9999});
  EXPECT_EQ(pill.pixelColor(27, 11), QColor(Qt::red));
  EXPECT_EQ(pill.pixelColor(0, 0).alpha(), 0);
  // With radius 11 the corner circle is centred at (11, 11), about 12 pixels from the centre of
  // pixel (2, 2), so even this pixel stays clear.
  EXPECT_EQ(pill.pixelColor(2, 2).alpha(), 0);
}

TEST(LayerViewsTest, AShadowIsSoftAndOffset) {
  const ShadowStyle shadow{.color = Qt::black, .opacity = 0.3, .radius = 10, .offset = {0, 4}};
  const int reach = shadowReach(shadow);
  // The test demands room for three times the blur radius plus the 4-pixel offset.
  EXPECT_GE(reach, 30 + 4);
  // The image is padded by reach on every side so the whole shadow fits and its corner can be
  // checked as clear.
  QImage image(100 + 2 * reach, 36 + 2 * reach, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  {
    // Scoped so the painter has finished before any pixel is read.
    QPainter painter(&image);
    paintShadow(painter, QRectF(reach, reach, 100, 36), 12, shadow);
  }
  const int middle = reach + 50;
  // Samples 6 pixels below the bottom edge and 6 above the top edge; the downward 4-pixel offset
  // should make the lower sample darker.
  const int below = image.pixelColor(middle, reach + 36 + 6).alpha();
  const int above = image.pixelColor(middle, reach - 6).alpha();
  EXPECT_GT(below, above) << "cast downwards";
  EXPECT_GT(above, 0) << "blurred beyond the shape";
  // Inside the shape the alpha is capped by the opacity: 255 × 0.3 = 76.5, truncated to 76, plus 1
  // for rounding.
  EXPECT_LE(image.pixelColor(middle, reach + 18).alpha(), static_cast<int>(255 * 0.3) + 1);
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
  EXPECT_FALSE((ShadowStyle{.opacity = 0}).visible());
}

TEST(LayerViewsTest, AShadowUnderlayFollowsItsViewUnderneathIt) {
  QWidget page;
  page.resize(300, 200);
  auto* view = new Panel;
  view->setLayerStyle({.background = Qt::white, .cornerRadius = 12});
  const ShadowStyle shadow{.color = Qt::black, .opacity = 1, .radius = 4, .offset = {0, 2}};
  ShadowUnderlay* underlay = ShadowUnderlay::attach(view, shadow, 12);
  EXPECT_FALSE(underlay->isVisible()) << "no parent, nowhere to cast it";
  EXPECT_EQ(ShadowUnderlay::attach(view, shadow, 12), underlay) << "one per view";

  view->setParent(&page);
  view->setGeometry(50, 40, 120, 38);
  view->show();
  testing::grabShown(&page);
  const int reach = shadowReach(shadow);
  EXPECT_EQ(underlay->parentWidget(), &page);
  EXPECT_TRUE(underlay->isVisible());
  // Once the view has a parent and is shown, the underlay joins the same parent, grown by reach on
  // every side of the view.
  EXPECT_EQ(underlay->geometry(), view->geometry().adjusted(-reach, -reach, reach, reach));
  const QList<QWidget*> order = page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  EXPECT_LT(order.indexOf(underlay), order.indexOf(view)) << "beneath the view";

  view->move(10, 10);
  // Checked right after the move, with no turn of the event loop, so the underlay must follow at
  // once.
  EXPECT_EQ(underlay->geometry().topLeft(), QPoint(10 - reach, 10 - reach));
  view->hide();
  EXPECT_FALSE(underlay->isVisible());
  view->show();
  EXPECT_TRUE(underlay->isVisible());
  view->raise();
  const QList<QWidget*> raised = page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  // Raising the view must bring the underlay up too, directly below it, since a widget's place in
  // its parent's child list is its stacking order.
  EXPECT_EQ(raised.indexOf(underlay) + 1, raised.indexOf(view));

  // Attaching again restyles the existing underlay; the old pointer is still the one checked.
  ShadowUnderlay::attach(view, ShadowStyle{.opacity = 0}, 12);
  EXPECT_FALSE(underlay->isVisible()) << "a shadow without opacity is not drawn";
}

TEST(FlatButtonTest, DrawsItsTintedSymbolBeforeItsTitle) {
  QWidget page;
  auto* layout = new QHBoxLayout(&page);
  auto* button = new FlatButton(QStringLiteral("Refresh"));
  button->setImage(SymbolImage::named(QStringLiteral("arrow.clockwise"), QStringLiteral("Refresh")));
  button->setTint(Qt::red);
  button->setTitleColor(Qt::blue);
  button->setLayerStyle({.background = Qt::white, .cornerRadius = 12});
  button->setFixedSize(140, 36);
  layout->addWidget(button);
  EXPECT_EQ(button->accessibleDescription(), QStringLiteral("Refresh"));
  // The hint must leave room for the width of the title text plus a symbol of the default point
  // size.
  EXPECT_GT(button->sizeHint().width(), QFontMetrics(button->font()).horizontalAdvance(QStringLiteral("Refresh")) +
                                            SymbolImage::defaultPointSize);

  const QImage image = testing::grabShown(button);
  // The image width stands for "not found"; the scan keeps the leftmost column holding a strongly
  // red (tint) or strongly blue (title) pixel, and the white background matches neither.
  int firstRed = image.width();
  int firstBlue = image.width();
  for (int x = 0; x < image.width(); ++x) {
    for (int y = 0; y < image.height(); ++y) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.red() > 200 && pixel.green() < 80 && pixel.blue() < 80) firstRed = std::min(firstRed, x);
      if (pixel.blue() > 200 && pixel.red() < 80 && pixel.green() < 80) firstBlue = std::min(firstBlue, x);
    }
  }
  EXPECT_LT(firstRed, firstBlue) << "the symbol comes first";
  // Shows that the title was drawn at all, and not merely that no red came after it.
  EXPECT_LT(firstBlue, image.width());
}

}  // namespace
}  // namespace orvanta
