#pragma once
// Pictures of widgets for looking at and comparing: a widget is shown
// (offscreen), laid out and grabbed; screenshots land in
// <build folder>/screenshots/<name>.png.

#include <QImage>
#include <QString>

class QWidget;

namespace orvanta::testing {

// The folder the screenshots go to (made when missing).
QString screenshotsFolder();

// Shows widget's window when it is not shown yet, waits until it is exposed,
// lets pending layout and painting run, and grabs the widget.
QImage grabShown(QWidget* widget);

// grabShown(widget) written to <screenshots folder>/<name>.png; returns the
// file's path, or an empty text when it could not be written.
QString saveScreenshot(QWidget* widget, const QString& name);

// How many pixels of two pictures differ by more than tolerance in any
// channel; -1 when their sizes differ.
int differingPixels(const QImage& first, const QImage& second, int tolerance = 0);

}  // namespace orvanta::testing
