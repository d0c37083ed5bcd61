#pragma once
// The panels' check box, drawn by the design rather than by the desktop's
// style: a 16-pixel rounded box, filled with the accent colour and a white
// tick when on, outlined when off, with no title, and a ring around it while
// it has focus from the keyboard. It reads the theme in force at every
// drawing, so it never needs recolouring.

#include "ui/focus_ring_state.hpp"

#include <QCheckBox>

namespace orvanta {

class CheckBox : public QCheckBox {
  Q_OBJECT
public:
  static constexpr int boxSize = 16;

  explicit CheckBox(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  bool hitButton(const QPoint& pos) const override;

private:
  FocusRingState focusRing_;
};

}  // namespace orvanta
