/*
 * Builds controls shared by several screens. SegmentedControl lays its titles out as equal-width
 * FlatButtons in a row, keeps one selected index, and restyles every button from the theme in
 * force whenever the selection or the theme is applied again. BrightScroller is a vertical
 * QScrollBar whose private proxy style and paint event both place the knob through knobSlotRect,
 * so the knob Qt drags is the one painted. The passthrough views only set the attribute that lets
 * mouse events fall through to the widget beneath.
 */
#include "ui/design_system.hpp"

#include "ui/color_hex.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/theme_manager.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvanta {
namespace {

// The fixed height of each segment button, also the height sizeHint reports for the whole row.
constexpr int segmentHeight = 32;

// Gives a BrightScroller its geometry: no arrows, the whole length is the
// knob's slot, the knob placed by BrightScroller::knobSlotRect, and never
// transient. Qt's scroll bar places and drags its knob through these
// rectangles, so what is drawn is what is dragged.
class BrightScrollerStyle : public QProxyStyle {
public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    // A transient scroll bar would overlay the content; answering 0 keeps the scroller's own width
    // beside it.
    if (hint == SH_ScrollBar_Transient) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    // The extent is the scroller's width and the slider minimum is the shortest knob slot; every
    // other metric comes from the base style.
    if (metric == PM_ScrollBarExtent) return BrightScroller::scrollerWidth;
    if (metric == PM_ScrollBarSliderMin) return BrightScroller::minimumKnobLength;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                       const QWidget* widget) const override {
    const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
    // Only scroll bars with slider options get the custom layout; anything else, or a missing
    // option, goes to the base style.
    if (control != CC_ScrollBar || slider == nullptr) {
      return QProxyStyle::subControlRect(control, option, part, widget);
    }
    const QRect bounds = option->rect;
    // The same function paintEvent uses, fed from the same option fields, so the hit areas and the
    // drawn knob share one rectangle.
    const std::optional<QRect> knob = BrightScroller::knobSlotRect(bounds, slider->minimum, slider->maximum,
                                                                   slider->pageStep, slider->sliderPosition);
    switch (part) {
      case SC_ScrollBarGroove:
        return bounds;
      case SC_ScrollBarSlider:
        return knob.value_or(QRect());
      case SC_ScrollBarSubPage:
        // The page-up area runs from the top of the bounds down to the row above the knob; with no
        // knob there is nothing to page.
        return knob ? QRect(bounds.left(), bounds.top(), bounds.width(), knob->top() - bounds.top()) : QRect();
      case SC_ScrollBarAddPage:
        // QRect::bottom is top + height - 1, so this area starts on the row below the knob and its
        // height, bounds.bottom() - knob.bottom(), reaches the last row of the bounds.
        return knob ? QRect(bounds.left(), knob->bottom() + 1, bounds.width(), bounds.bottom() - knob->bottom())
                    : QRect();
      default:
        // Arrow buttons and any other part get an empty rectangle, so the scroller has no arrows.
        return {};
    }
  }
};

}  // namespace

// The target is held in a QPointer, so the action stops being called once the target is destroyed.
SegmentedControl::SegmentedControl(const QStringList& items, QObject* target, Action action, QWidget* parent)
    : QWidget(parent), target_(target), action_(std::move(action)) {
  setupButtons(items);
}

void SegmentedControl::setupButtons(const QStringList& items) {
  // The layout is installed on this widget, and adding each button to it makes the button a child
  // that the control deletes.
  auto* stack = new QHBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(stackSpacing());
  for (int index = 0; index < items.size(); ++index) {
    auto* button = new FlatButton(items[index]);
    button->setFont(DSV2::fontLabelMd());
    button->setBackgroundColor(Qt::transparent);
    button->setFixedHeight(segmentHeight);
    // Equal widths, whatever the titles.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Each button captures its own index, so a click reports its position in the row without any
    // lookup.
    connect(button, &QPushButton::clicked, this, [this, index] { buttonClicked(index); });
    buttons_.append(button);
    stack->addWidget(button, 1);
  }
  // The first segment starts selected; with no items the loop above adds nothing and index 0 stays
  // set without a button.
  updateSelection(0);
}

// Dark: segments touch with no gap; light: 4 pixels between the rounded segments.
int SegmentedControl::stackSpacing() const { return isDarkTheme() ? 0 : 4; }

void SegmentedControl::buttonClicked(int index) {
  updateSelection(index);
  // The row is restyled before the action runs, so the action already sees the new index and
  // title.
  if (target_ != nullptr && action_) action_(this);
}

void SegmentedControl::applyTitleStyle(FlatButton* button, int index) {
  button->setFont(DSV2::fontLabelMd());
  // The colour is chosen from selectedIndex_, so the index must be stored before titles are
  // styled.
  button->setTitleColor(index == selectedIndex_ ? themedColor(u"#E5E2E1", u"#1F1F1F")
                                                : themedColor(u"#C9C5C4", u"#5F5F5F"));
}

// Restyles every button, not only the old and new selection, so this also serves to re-apply a
// theme.
void SegmentedControl::updateSelection(int index) {
  selectedIndex_ = index;
  for (int i = 0; i < buttons_.size(); ++i) {
    FlatButton* button = buttons_[i];
    const bool selected = i == selectedIndex_;
    applyTitleStyle(button, i);
    LayerStyle style = button->layerStyle();
    if (selected) {
      // Dark: only the selected segment gets a grey rounded fill; light: white on a light-grey row
      // where every segment is rounded.
      style.background = isDarkTheme() ? colorFromHex(u"#2A2A2A") : QColor(Qt::white);
      style.cornerRadius = 10;
    } else {
      style.background = isDarkTheme() ? QColor(Qt::transparent) : colorFromHex(u"#e1e1e0");
      style.cornerRadius = isDarkTheme() ? 0 : 10;
    }
    button->setLayerStyle(style);
    // Re-enables each button whenever the selection is applied.
    button->setEnabled(true);
  }
}

void SegmentedControl::selectItem(int index) {
  // Out-of-range indices, including any index on a control with no segments, are ignored.
  if (index >= 0 && index < buttons_.size()) updateSelection(index);
}

std::optional<QString> SegmentedControl::titleOfSelectedItem() const {
  // Guards the case of no segments, where selectedIndex_ is 0 but there is no button.
  if (selectedIndex_ < 0 || selectedIndex_ >= buttons_.size()) return std::nullopt;
  return buttons_[selectedIndex_]->text();
}

void SegmentedControl::updateSegmentedControlTheme() {
  // Spacing depends on the theme too, so it is refreshed before the buttons are restyled with the
  // current selection.
  if (auto* stack = qobject_cast<QHBoxLayout*>(layout())) stack->setSpacing(stackSpacing());
  updateSelection(selectedIndex_);
}

void SegmentedControl::updateItems(const QStringList& items) {
  // Titles map to buttons by position, so a list of another length could not be matched and is
  // refused.
  if (items.size() != buttons_.size()) {
    std::fputs("Warning: updateItems called with different number of items\n", stdout);
    std::fflush(stdout);
    return;
  }
  for (int i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setText(items[i]);
    applyTitleStyle(buttons_[i], i);
  }
  // sizeHint depends on the widest title, so the layout is told to ask again.
  updateGeometry();
}

// Every segment is as wide as the widest title. Example: 3 buttons whose widest hint is 80,
// spacing 4: 3 × 80 + 2 × 4 = 248 by 32. No buttons give 0 by 32.
QSize SegmentedControl::sizeHint() const {
  int widest = 0;
  for (const FlatButton* button : buttons_) widest = std::max(widest, button->sizeHint().width());
  const auto count = static_cast<int>(buttons_.size());
  const int spacing = layout() != nullptr ? layout()->spacing() : 0;
  return {count * widest + std::max(count - 1, 0) * spacing, segmentHeight};
}

BrightScroller::BrightScroller(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {
  // QWidget::setStyle does not take ownership, so parenting the style to the scroller frees it
  // along with the scroller.
  auto* style = new BrightScrollerStyle;
  style->setParent(this);
  setStyle(style);
}

std::optional<QRect> BrightScroller::knobSlotRect(const QRect& bounds, int minimum, int maximum, int pageStep,
                                                  int position) {
  // With no range, an empty page or no height there is no knob; callers then draw nothing and give
  // no hit areas.
  if (maximum <= minimum || pageStep <= 0 || bounds.height() <= 0) return std::nullopt;
  const int span = bounds.height();
  // The knob's share of the length is the page over the whole extent. Example: range 0 to 300,
  // page 100: 100 / (300 + 100) = 0.25.
  const double proportion = static_cast<double>(pageStep) / (static_cast<double>(maximum) - minimum + pageStep);
  // A 200-pixel slot gives round(0.25 × 200) = 50. A huge range giving 0 is raised to 24; if the
  // slot is shorter than 24, the whole slot is used, and min keeps clamp's lower bound below its
  // upper bound.
  const int length = std::clamp(static_cast<int>(std::lround(proportion * span)), std::min(minimumKnobLength, span), span);
  // The knob travels over the span left beside it. Example: length 50 in 200 leaves 150, and
  // position 150 in 0 to 300 gives offset 75.
  const int offset = QStyle::sliderPositionFromValue(minimum, maximum, position, span - length);
  return QRect(bounds.left(), bounds.top() + offset, bounds.width(), length);
}

QRectF BrightScroller::knobDrawingRect(const QRect& knobSlot) {
  // Centred on whole pixels, so that the knob's sides stay sharp.
  const qreal left = knobSlot.left() + std::floor((knobSlot.width() - 4) / 2.0);
  // Example: a 15-wide slot gives left + floor(11 / 2) = left + 5, and a 24-high slot draws 16
  // high from 4 below its top.
  return {left, knobSlot.top() + 4.0, 4.0, knobSlot.height() - 8.0};
}

// The width is fixed to the scroller's width; the height is left to QScrollBar.
QSize BrightScroller::sizeHint() const { return {scrollerWidth, QScrollBar::sizeHint().height()}; }

void BrightScroller::paintEvent(QPaintEvent*) {
  // The slot stays clear: no track. Only the knob is drawn.
  QStyleOptionSlider option;
  // The option carries the range, page and position the style sees, so the painted knob matches
  // the hit areas.
  initStyleOption(&option);
  const std::optional<QRect> slot =
      knobSlotRect(rect(), option.minimum, option.maximum, option.pageStep, option.sliderPosition);
  if (!slot) return;
  const QRectF knob = knobDrawingRect(*slot);
  // A slot 8 pixels or shorter leaves no height after the inset at each end.
  if (knob.height() <= 0) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The knob's colour is looked up at each paint, so it follows a theme change at the next
  // repaint.
  painter.setBrush(themedColor(u"#FF8A6B", u"#F5451E", 0.9));
  painter.drawRoundedRect(knob, 2, 2);
}

PassthroughTextField::PassthroughTextField(const QString& text, QWidget* parent) : QLabel(text, parent) {
  // Clicks and hovering go to the widget beneath instead of this label.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// A Panel that lets mouse events fall through like the label above.
PassthroughView::PassthroughView(QWidget* parent) : Panel(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

// An ImageView that lets mouse events fall through in the same way.
PassthroughImageView::PassthroughImageView(QWidget* parent) : ImageView(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

}  // namespace orvanta
