/*
 * Selection wins over hover: the soft accent at 0.18 alpha in the dark theme (opaque otherwise),
 * else a 0.3 hover shade, else transparent.
 */
#include "shell/sidebar_state_fill.hpp"

#include "ui/design_system_v2.hpp"
#include "ui/palette.hpp"
#include "ui/theme_manager.hpp"

namespace orvanta {

QColor sidebarStateFill(bool selected, bool hovered) {
  if (selected) {
    QColor fill = DSV2::softAccentFill();
    fill.setAlphaF(isDarkTheme() ? 0.18 : 1.0);
    return fill;
  }
  if (hovered) return Palette::hoverShade(0.3);
  return Qt::transparent;
}

}  // namespace orvanta
