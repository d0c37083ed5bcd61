/*
 * Tests the symbol table and its images: every name the views use maps to a file in the bundle's
 * symbols folder, unknown names and missing files give no image, rendering fills only the tint at
 * the asked size times the pixel ratio, and ImageView shows a symbol centred and scaled down. The
 * two pixel counters judge drawing by counting pixels instead of comparing whole images, so a
 * small change in an outline's artwork does not break these tests.
 */
#include "platform/folders.hpp"
#include "ui/symbol_image.hpp"

#include "testing/screenshots.hpp"
#include "ui/image_view.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace orvanta {
namespace {

// Pixels that are not fully transparent.
int drawnPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    // Any alpha above zero counts, so antialiased edge pixels count as drawn too.
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y).alpha() > 0 ? 1 : 0;
  }
  return count;
}

TEST(SymbolImageTest, EverySymbolTheViewsNameHasAnImage) {
  const QStringList used = {
      // status item, toasts, sidebar rows and buttons
      "message.badge", "checkmark.circle.fill", "exclamationmark.triangle.fill", "xmark.octagon.fill", "network",
      "cpu", "antenna.radiowaves.left.and.right", "doc.text.magnifyingglass", "gearshape", "questionmark.circle",
      "power",
      // instances panel, log panel, settings page, cards
      "server.rack", "arrow.clockwise", "wifi.slash", "list.bullet.rectangle.portrait", "doc.on.doc",
      "gearshape.fill", "tune", "trash", "folder", "chevron.right", "chevron.down"};
  for (const QString& name : used) EXPECT_TRUE(SymbolImage::fileName(name).has_value()) << name.toStdString();
  // With every listed name found by the loop above and the 22 listed names all distinct, equal
  // counts mean the table holds exactly these names; a symbol added to the table without being
  // listed here fails this line.
  EXPECT_EQ(SymbolImage::symbolNames().size(), used.size()) << "the table holds what the views name, no more";
  EXPECT_EQ(SymbolImage::fileName(QStringLiteral("tune")), QStringLiteral("sliders.svg"));
  EXPECT_EQ(SymbolImage::fileName(QStringLiteral("server.rack")), QStringLiteral("hdd-rack.svg"));
  EXPECT_EQ(SymbolImage::fileName(QStringLiteral("xmark.octagon.fill")), QStringLiteral("x-octagon-fill.svg"));
}

TEST(SymbolImageTest, EveryImageIsInTheBundlesResourcesAndDraws) {
  // Canonical paths are compared so symbolic links or a trailing separator in either path do not
  // make equal folders differ.
  EXPECT_EQ(QDir(SymbolImage::folder()).canonicalPath(),
            QDir(QStringLiteral(ORVANTA_BUNDLE_DIR "/Contents/Resources/symbols")).canonicalPath());
  for (const QString& name : SymbolImage::symbolNames()) {
    SCOPED_TRACE(name.toStdString());
    const std::optional<SymbolImage> image = SymbolImage::named(name, QStringLiteral("description"));
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(QFileInfo(image->filePath()).isFile());
    EXPECT_EQ(QFileInfo(image->filePath()).dir().canonicalPath(), QDir(SymbolImage::folder()).canonicalPath());
    EXPECT_EQ(image->accessibilityDescription(), QStringLiteral("description"));
    // At 20 points and the default ratio of 1.0 the image is 20 x 20 pixels; more than 20 drawn
    // pixels out of 400 only shows that something was drawn.
    const QImage drawn = image->withConfiguration(20, FontWeight::semibold).render(QColor(0xF5, 0x45, 0x1E));
    EXPECT_EQ(drawn.size(), QSize(20, 20));
    EXPECT_GT(drawnPixels(drawn), 20);
  }
}

TEST(SymbolImageTest, AnUnknownNameGivesNoImage) {
  // "Gearshape" shows that names are case-sensitive, "gear" that partial names do not match, and
  // "sliders" that an image's file name is not a symbol name, though it is the file of "tune".
  for (const char* name : {"no.such.symbol", "", "Gearshape", "gear", "sliders"}) {
    EXPECT_FALSE(SymbolImage::fileName(QString::fromLatin1(name)).has_value()) << name;
    EXPECT_FALSE(SymbolImage::named(QString::fromLatin1(name)).has_value()) << name;
  }
}

TEST(SymbolImageTest, AKnownNameWithoutItsImageFileGivesNoImage) {
  QTemporaryDir emptyBundle;
  // Points the bundle at an empty temporary folder, so the symbols folder has no files;
  // "gearshape" is in the table, so the missing image must be what gives no image.
  const folders::BundleOverride override(emptyBundle.path());
  EXPECT_FALSE(SymbolImage::named(QStringLiteral("gearshape")).has_value());
}

TEST(SymbolImageTest, ImagesAreDrawnInTheTintOnly) {
  const QColor tint(0x42, 0xE3, 0x55);
  // 32 logical pixels at a ratio of 2.0 give 64 x 64 pixels, and the image carries the ratio so
  // painters draw it back at 32 logical pixels.
  const QImage drawn = SymbolImage::named(QStringLiteral("checkmark.circle.fill"))->render(QSizeF(32, 32), tint, 2.0);
  EXPECT_EQ(drawn.size(), QSize(64, 64));
  EXPECT_EQ(drawn.devicePixelRatio(), 2.0);
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      const QColor pixel = drawn.pixelColor(x, y);
      // Only fully opaque pixels are compared; antialiased edges have partial alpha and need not
      // match the tint's rgb exactly.
      if (pixel.alpha() == 255) {
        EXPECT_EQ(pixel.rgb(), tint.rgb()) << x << "," << y;
      }
    }
  }
  // Without withConfiguration a symbol has the default point size both ways, 13 x 13.
  EXPECT_EQ(SymbolImage::named(QStringLiteral("cpu"))->size(), QSizeF(SymbolImage::defaultPointSize, SymbolImage::defaultPointSize));
}

// Pixels clearly red, on whatever background.
int redPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      // A pixel counts when red is above 150 and exceeds green and blue by more than 80 each, so
      // white, grey or dark backgrounds never count.
      count += (pixel.red() > 150 && pixel.red() - pixel.green() > 80 && pixel.red() - pixel.blue() > 80) ? 1 : 0;
    }
  }
  return count;
}

TEST(ImageViewTest, ShowsItsSymbolCentredAndScaledDownToFit) {
  ImageView view;
  view.resize(40, 40);
  view.setTint(Qt::red);
  view.setImage(SymbolImage::named(QStringLiteral("power"), QStringLiteral("Quit"))->withConfiguration(18, FontWeight::medium));
  EXPECT_EQ(view.accessibleName(), QStringLiteral("Quit"));
  // The size hint follows the symbol's 18 points, not the view's 40 x 40.
  EXPECT_EQ(view.sizeHint(), QSize(18, 18));
  const QImage large = testing::grabShown(&view);
  // Drawn at its 18 points, in the centred square only.
  const int inside = redPixels(large.copy(11, 11, 18, 18));
  EXPECT_GT(inside, 20);
  // Equal counts mean no red pixel lies outside the centred square.
  EXPECT_EQ(redPixels(large), inside);

  view.resize(10, 10);
  const QImage small = testing::grabShown(&view);
  EXPECT_GT(redPixels(small), 5) << "scaled down into 10 x 10";
  // At 10 x 10 the 18-point symbol is scaled down, so it has fewer red pixels than at full size.
  EXPECT_LT(redPixels(small), inside);

  // Clearing the image drops the accessible name and the size hint to nothing.
  view.setImage(std::nullopt);
  EXPECT_EQ(view.accessibleName(), QString());
  EXPECT_EQ(view.sizeHint(), QSize(0, 0));
}

}  // namespace
}  // namespace orvanta
