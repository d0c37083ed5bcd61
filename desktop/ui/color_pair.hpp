#pragma once
// A colour given as a dark/light pair of hex texts ("#RRGGBB"), read in the
// theme in force when it is asked for. Main thread only.

#include <QColor>

namespace orvanta {

struct ColorPair {
  const char16_t* dark;
  const char16_t* light;

  // The colour of the theme in force, with an alpha where given.
  QColor operator()(qreal alpha = 1.0) const;
  // The colour of the theme in force, with the alpha of that theme.
  QColor themed(qreal darkAlpha, qreal lightAlpha) const;
  // The colour of the dark or the light theme, whichever is in force.
  QColor forTheme(bool dark, qreal alpha = 1.0) const;
};

}  // namespace orvanta
