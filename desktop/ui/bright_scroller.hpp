#pragma once
// The thin accent scroller the scrolling views share. Main thread only.

#include <QRect>
#include <QScrollBar>

#include <optional>

namespace orvanta {

// A vertical scroller that draws only a 4-pixel accent knob: no track, no
// arrows. It is never transient: it always takes its own width beside the
// content. The knob's colour follows the theme in force at every drawing.
class BrightScroller : public QScrollBar {
  Q_OBJECT
public:
  // The scroller's width beside the content.
  static constexpr int scrollerWidth = 15;
  // The shortest knob slot, so that a long document still shows a knob.
  static constexpr int minimumKnobLength = 24;

  explicit BrightScroller(QWidget* parent = nullptr);

  // Where the knob's slot puts the knob for a range and position: none when
  // there is nothing to scroll or the page is empty. Before the drawing
  // inset.
  static std::optional<QRect> knobSlotRect(const QRect& bounds, int minimum, int maximum, int pageStep, int position);
  // The knob as drawn: 4 wide, centred (on whole pixels), 4 shorter at
  // each end.
  static QRectF knobDrawingRect(const QRect& knobSlot);

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace orvanta
