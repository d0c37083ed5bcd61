/*
 * Turns a ColorPair into a colour: themed picks the side and its alpha from isDarkTheme, forTheme
 * reads the chosen hex text with colorFromHex, and operator() hands both texts to themedColor.
 */
#include "ui/color_pair.hpp"

#include "ui/color_hex.hpp"
#include "ui/theme_manager.hpp"

namespace orvanta {

QColor ColorPair::operator()(qreal alpha) const { return themedColor(dark, light, alpha); }

QColor ColorPair::themed(qreal darkAlpha, qreal lightAlpha) const {
  const bool inDark = isDarkTheme();
  return forTheme(inDark, inDark ? darkAlpha : lightAlpha);
}

QColor ColorPair::forTheme(bool inDark, qreal alpha) const { return colorFromHex(inDark ? dark : light, alpha); }

}  // namespace orvanta
