#pragma once
// A card the keyboard reaches: Tab stops on it, it shows the focus ring along
// its rounded edge, and keys it has no use for (Page Up, Page Down, the
// arrows) go on to the scroll area around it. It does nothing else:
// assistive technology reads it as a group of what it holds, which its owner
// names.

#include "ui/focus_ring_state.hpp"
#include "ui/panel.hpp"

namespace orvanta {

class FocusCard : public Panel {
  Q_OBJECT
public:
  explicit FocusCard(QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  FocusRingState focusRing_;
};

}  // namespace orvanta
