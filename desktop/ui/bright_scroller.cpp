/*
 * Draws a vertical scroll bar as a single rounded accent knob. A proxy style installed on each
 * BrightScroller answers Qt's width, minimum-length, transient and geometry queries from
 * knobSlotRect. paintEvent draws from the same rectangle, inset by knobDrawingRect, so
 * hit-testing, dragging and painting agree.
 */
#include "ui/bright_scroller.hpp"

#include "ui/palette.hpp"

#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>

namespace orvanta {
namespace {

// Gives a BrightScroller its geometry: no arrows, the whole length is the
// knob's slot, the knob placed by BrightScroller::knobSlotRect, and never
// transient. Qt's scroll bar places and drags its knob through these
// rectangles, so what is drawn is what is dragged.
class BrightScrollerStyle : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // Zero means not transient, so the bar keeps its own width rather than overlaying the content.
    if (hint == SH_ScrollBar_Transient) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_ScrollBarExtent) return BrightScroller::scrollerWidth;
    if (metric == PM_ScrollBarSliderMin) return BrightScroller::minimumKnobLength;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || slider == nullptr) {
      return QProxyStyle::subControlRect(control, option, part, widget);
    }
    const QRect bounds = option->rect;
    const std::optional<QRect> knob = BrightScroller::knobSlotRect(bounds, slider->minimum, slider->maximum,
                                                                   slider->pageStep, slider->sliderPosition);
    switch (part) {
      case SC_ScrollBarGroove:
        return bounds;
      case SC_ScrollBarSlider:
        return knob.value_or(QRect());
      case SC_ScrollBarSubPage:
        // The area above the knob pages up and the area below it pages down; with nothing to
        // scroll, both are empty.
        return knob ? QRect(bounds.left(), bounds.top(), bounds.width(), knob->top() - bounds.top()) : QRect();
      case SC_ScrollBarAddPage:
        // bottom() is inclusive, hence the +1 start and a height that ends at bounds.bottom().
        return knob ? QRect(bounds.left(), knob->bottom() + 1, bounds.width(), bounds.bottom() - knob->bottom())
                    : QRect();
      default:
        return {};
    }
  }
};

}  // namespace

BrightScroller::BrightScroller(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
  auto* style = new BrightScrollerStyle;
  // Parented to the scroller so the style is deleted with it, since setStyle does not take
  // ownership.
  style->setParent(this);
  setStyle(style);
}

std::optional<QRect> BrightScroller::knobSlotRect(const QRect& bounds, int minimum, int maximum, int pageStep,
                                                  int position) {
  if (maximum <= minimum || pageStep <= 0 || bounds.height() <= 0) return std::nullopt;
  const int span = bounds.height();
  // The share of the whole content the page covers: a range of 0–300 with a page of 100 gives
  // 100/400 = 0.25, which over 200-pixel bounds is a 50-pixel knob.
  const double proportion = static_cast<double>(pageStep) / (static_cast<double>(maximum) - minimum + pageStep);
  // At least 24 pixels, except when the bounds are shorter than that, where the knob fills them.
  const int length = std::clamp(static_cast<int>(std::lround(proportion * span)), std::min(minimumKnobLength, span), span);
  // The knob's top moves through the leftover span: in the example, 200 − 50 = 150 pixels, so
  // position 300 puts the top at offset 150.
  const int offset = QStyle::sliderPositionFromValue(minimum, maximum, position, span - length);
  return QRect(bounds.left(), bounds.top() + offset, bounds.width(), length);
}

QRectF BrightScroller::knobDrawingRect(const QRect& knobSlot) {
  // Centred on whole pixels, so that the knob's sides stay sharp.
  const qreal left = knobSlot.left() + std::floor((knobSlot.width() - 4) / 2.0);
  return {left, knobSlot.top() + 4.0, 4.0, knobSlot.height() - 8.0};
}

QSize BrightScroller::sizeHint() const { return {scrollerWidth, QScrollBar::sizeHint().height()}; }

void BrightScroller::paintEvent(QPaintEvent*) {
  // The slot stays clear: no track. Only the knob is drawn.
  QStyleOptionSlider option;
  initStyleOption(&option);
  const std::optional<QRect> slot =
      knobSlotRect(rect(), option.minimum, option.maximum, option.pageStep, option.sliderPosition);
  if (!slot) return;
  const QRectF knob = knobDrawingRect(*slot);
  // Slots of 8 pixels or less leave nothing to draw after the two 4-pixel insets.
  if (knob.height() <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Palette::accent(0.9));
  painter.drawRoundedRect(knob, 2, 2);
}

}  // namespace orvanta
