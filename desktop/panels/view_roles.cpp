/*
 * Keeps a widget's surface or text role as an int dynamic property and reads it back, with no
 * property meaning no role. withRoleColors and textColorOf turn a role into Palette colours of the
 * theme in force.
 */
#include "panels/view_roles.hpp"

#include "ui/palette.hpp"

#include <QVariant>

namespace orvanta {
namespace {

const char* const surfaceRoleProperty = "orvantaSurfaceRole";
const char* const textRoleProperty = "orvantaTextRole";

template <typename Role>
std::optional<Role> roleOf(const QWidget* view, const char* property) {
  const QVariant role = view->property(property);
  // A property never set gives an invalid QVariant, so a widget without a role answers none rather
  // than the enum's first value.
  if (!role.isValid()) return std::nullopt;
  return static_cast<Role>(role.toInt());
}

}  // namespace

void setSurfaceRole(QWidget* view, SurfaceRole role) { view->setProperty(surfaceRoleProperty, static_cast<int>(role)); }

std::optional<SurfaceRole> surfaceRoleOf(const QWidget* view) { return roleOf<SurfaceRole>(view, surfaceRoleProperty); }

LayerStyle withRoleColors(LayerStyle style, SurfaceRole role) {
  // Each case changes only the colours it names: a separator keeps its border colour, and an
  // outlined view keeps its background.
  switch (role) {
    case SurfaceRole::card:
      style.background = Palette::surface(0.8);
      style.borderColor = Palette::border(0.15);
      break;
    case SurfaceRole::field:
      style.background = Palette::surface();
      style.borderColor = Palette::controlBorder(0.3);
      break;
    case SurfaceRole::separator:
      style.background = Palette::line();
      break;
    case SurfaceRole::outlined:
      style.borderColor = Palette::controlBorder(0.3);
      break;
  }
  return style;
}

void setTextRole(QWidget* label, TextRole role) { label->setProperty(textRoleProperty, static_cast<int>(role)); }

std::optional<TextRole> textRoleOf(const QWidget* label) { return roleOf<TextRole>(label, textRoleProperty); }

QColor textColorOf(TextRole role) {
  return role == TextRole::primary ? Palette::primaryText() : Palette::secondaryText();
}

}  // namespace orvanta
