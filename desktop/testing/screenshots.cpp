/*
 * Shows a widget's window, waits for it to be exposed, runs pending events and grabs the widget as
 * an image. It can save that image as a PNG in the build's screenshots folder or count the pixels
 * that differ between two images.
 */
#include "testing/screenshots.hpp"

#include "testing/event_loop.hpp"

#include <QDir>
#include <QTest>
#include <QWidget>

#include <cstdlib>

namespace orvanta::testing {

QString screenshotsFolder() {
  const QString folder = QStringLiteral(ORVANTA_SCREENSHOTS_DIR);
  // The folder is created on every call and the result is ignored; a failure shows up later as a
  // failed save.
  QDir().mkpath(folder);
  return folder;
}

QImage grabShown(QWidget* widget) {
  QWidget* window = widget->window();
  if (!window->isVisible()) window->show();
  (void)QTest::qWaitForWindowExposed(window);
  drainEvents();
  return widget->grab().toImage();
}

QString saveScreenshot(QWidget* widget, const QString& name) {
  const QString path = screenshotsFolder() + QLatin1Char('/') + name + QStringLiteral(".png");
  // An empty string means the image could not be written.
  return grabShown(widget).save(path, "PNG") ? path : QString();
}

int differingPixels(const QImage& first, const QImage& second, int tolerance) {
  // Returns -1 for a size mismatch, so it cannot be confused with 0, which means the images match.
  if (first.size() != second.size()) return -1;
  // Both images are converted to one 32-bit format so each scan line can be read as QRgb values.
  const QImage a = first.convertToFormat(QImage::Format_ARGB32);
  const QImage b = second.convertToFormat(QImage::Format_ARGB32);
  int differing = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* rowA = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rowB = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = rowA[x];
      const QRgb q = rowB[x];
      // A pixel counts once however many channels differ; with tolerance 2, red 100 against 103
      // counts, but 100 against 102 does not.
      if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance ||
          std::abs(qBlue(p) - qBlue(q)) > tolerance || std::abs(qAlpha(p) - qAlpha(q)) > tolerance) {
        ++differing;
      }
    }
  }
  return differing;
}

}  // namespace orvanta::testing
