/*
 * Sets and reads a widget's text colour through its palette; setting writes the window, editor and
 * button text roles in the active, inactive and disabled groups, so the colour holds when the
 * window loses focus or the widget is disabled.
 */
#include "ui/text_color.hpp"

#include <QPalette>
#include <QWidget>

namespace orvanta {

void setTextColor(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::WindowText, color);
    palette.setColor(group, QPalette::Text, color);
    palette.setColor(group, QPalette::ButtonText, color);
  }
  widget->setPalette(palette);
}

QColor textColor(const QWidget* widget) { return widget->palette().color(QPalette::WindowText); }

}  // namespace orvanta
