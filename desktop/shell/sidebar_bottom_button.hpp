#pragma once
// One of the sidebar's bottom buttons (settings, help, quit). Main thread
// only.

#include "ui/flat_button.hpp"

#include <QColor>

namespace orvanta {

// One of the sidebar's bottom buttons: a symbol on a rounded fill that shows
// hovering and, for the settings button, being the chosen page.
class SidebarBottomButton : public FlatButton {
  Q_OBJECT
public:
  explicit SidebarBottomButton(QWidget* parent = nullptr);

  // The symbol's tint when the button is neither hovered nor chosen, and
  // when it is. Setting either re-applies the look.
  const QColor& defaultColor() const { return defaultColor_; }
  void setDefaultColor(const QColor& color);
  const QColor& hoverColor() const { return hoverColor_; }
  void setHoverColor(const QColor& color);

  bool isSelectedNode() const { return isSelectedNode_; }
  void setSelectedNode(bool selected) { isSelectedNode_ = selected; }
  bool isHovered() const { return isHovered_; }
  void setHovered(bool hovered);

  // Fill and tint for the current state, in the theme in force.
  void applyLook();

protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  QColor defaultColor_;
  QColor hoverColor_;
  bool isSelectedNode_ = false;
  bool isHovered_ = false;
};

}  // namespace orvanta
