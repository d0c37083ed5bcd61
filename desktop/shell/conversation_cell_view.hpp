#pragma once
// The view of one sidebar row. Main thread only.

#include "shell/conversation.hpp"
#include "ui/passthrough_views.hpp"

#include <QString>
#include <QWidget>

#include <functional>

namespace orvanta {

// The view of one sidebar row: the row's symbol on a rounded fill of 48 × 48
// (as wide as the cell where that is narrower).
// It reports the mouse entering and leaving; clicks go to the table.
class ConversationCellView : public QWidget {
  Q_OBJECT
public:
  explicit ConversationCellView(QWidget* parent = nullptr);

  std::function<void(bool hovered)> onHoverChanged;
  bool isHovered() const { return isHovered_; }
  void setHovered(bool hovered) { isHovered_ = hovered; }

  PassthroughView* selectionBackgroundView() const { return selectionBackgroundView_; }
  PassthroughImageView* iconView() const { return iconView_; }

  // Shows the symbol of the conversation's type; the title names the row.
  void configure(const Conversation& conversation);
  // Fill and tint for the state, in the theme in force.
  void applyLook(bool selected, bool hovered);
  // The keyboard's place in the table: a ring around the fill.
  bool showsFocusRing() const { return showsFocusRing_; }
  void setShowsFocusRing(bool shows);

  // The symbol name of a row type.
  static QString symbolName(ConversationType type);

protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void applyFocusRing();

  bool isHovered_ = false;
  bool showsFocusRing_ = false;
  PassthroughView* selectionBackgroundView_;
  PassthroughImageView* iconView_;
};

}  // namespace orvanta
