#pragma once
// The roles a page's views are given by whoever builds them, so that a page
// recolouring its views for a new theme colours each by what it is: a
// layered view (a Panel, a LayerLabel or a FlatButton) by its surface role,
// a label by its text role. A view given no role keeps its colours. Main
// thread only.

#include "ui/layer_style.hpp"

#include <QColor>
#include <QWidget>

#include <optional>

namespace orvanta {

enum class SurfaceRole {
  // A card of the page: a translucent surface with a faint border.
  card,
  // A box holding a field or a count: a surface with a control's border.
  field,
  // A one-pixel line across the page or a card.
  separator,
  // A button or frame outlined with a control's border; its fill is its own.
  outlined,
};

enum class TextRole {
  // Titles and the texts a reader acts on.
  primary,
  // Captions, hints and other small print.
  secondary,
};

void setSurfaceRole(QWidget* view, SurfaceRole role);
// The role the view was given; none when it was given none.
std::optional<SurfaceRole> surfaceRoleOf(const QWidget* view);
// The style with the colours of the role in the theme in force; its shape
// (corner radius, border width) is kept.
LayerStyle withRoleColors(LayerStyle style, SurfaceRole role);

void setTextRole(QWidget* label, TextRole role);
// The role the label was given; none when it was given none.
std::optional<TextRole> textRoleOf(const QWidget* label);
// The text colour of the role in the theme in force.
QColor textColorOf(TextRole role);

}  // namespace orvanta
