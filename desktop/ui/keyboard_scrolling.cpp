#include "ui/keyboard_scrolling.hpp"

#include <QAbstractScrollArea>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

namespace orvanta {
namespace {

// Room left around a control scrolled into view.
constexpr int viewMargin = 16;

class ScrollKeys : public QObject {
public:
  explicit ScrollKeys(QAbstractScrollArea& area) : QObject(&area), area_(area) {}

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier) return false;
    QScrollBar* bar = area_.verticalScrollBar();
    switch (key->key()) {
      case Qt::Key_PageUp: bar->triggerAction(QAbstractSlider::SliderPageStepSub); break;
      case Qt::Key_PageDown: bar->triggerAction(QAbstractSlider::SliderPageStepAdd); break;
      case Qt::Key_Home: bar->triggerAction(QAbstractSlider::SliderToMinimum); break;
      case Qt::Key_End: bar->triggerAction(QAbstractSlider::SliderToMaximum); break;
      case Qt::Key_Up: bar->triggerAction(QAbstractSlider::SliderSingleStepSub); break;
      case Qt::Key_Down: bar->triggerAction(QAbstractSlider::SliderSingleStepAdd); break;
      default: return false;
    }
    return true;
  }

private:
  QAbstractScrollArea& area_;
};

// Scrolls bar so that the span from first to last (in the scrolled widget's
// coordinates) shows in a view of length, or its start when it is longer.
void showSpan(QScrollBar& bar, int first, int last, int length) {
  if (last - first + 1 > length || first < bar.value()) {
    bar.setValue(first);
  } else if (last >= bar.value() + length) {
    bar.setValue(last - length + 1);
  }
}

// The whole of control, with a margin around it. QScrollArea's own
// ensureWidgetVisible shows only the cursor's line of a control that has a
// text cursor (a text view), not the control.
void showWhole(QScrollArea& area, const QWidget& control) {
  const QRect shown = QRect(control.mapTo(area.widget(), QPoint(0, 0)), control.size())
                          .adjusted(-viewMargin, -viewMargin, viewMargin, viewMargin);
  showSpan(*area.verticalScrollBar(), shown.top(), shown.bottom(), area.viewport()->height());
  showSpan(*area.horizontalScrollBar(), shown.left(), shown.right(), area.viewport()->width());
}

}  // namespace

void scrollWithKeys(QAbstractScrollArea& area) {
  // Keys a control inside leaves unused travel up to the area itself.
  area.installEventFilter(new ScrollKeys(area));
}

void scrollIntoView(QWidget& control) {
  for (QWidget* holder = control.parentWidget(); holder != nullptr; holder = holder->parentWidget()) {
    auto* area = qobject_cast<QScrollArea*>(holder);
    if (area != nullptr && area->widget() != nullptr && area->widget()->isAncestorOf(&control)) {
      showWhole(*area, control);
    }
  }
}

}  // namespace orvanta
