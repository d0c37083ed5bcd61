#pragma once
// Controls several screens share: the themed segmented choice, the thin
// accent scroller, and views that let the mouse through to what lies
// beneath. Main thread only.

#include "ui/flat_button.hpp"
#include "ui/image_view.hpp"
#include "ui/layer_views.hpp"

#include <QLabel>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScrollBar>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvanta {

// A row of segment buttons with one selected segment. A click selects the
// segment, restyles the row and then calls the action with the control, when
// a target is set (the call goes away with the target). Colours follow the
// theme in force when the owner calls updateSegmentedControlTheme().
class SegmentedControl : public QWidget {
  Q_OBJECT
public:
  using Action = std::function<void(SegmentedControl*)>;

  SegmentedControl(const QStringList& items, QObject* target, Action action, QWidget* parent = nullptr);

  int indexOfSelectedItem() const { return selectedIndex_; }
  // Selects the segment when index is one of them; never calls the action.
  void selectItem(int index);
  // The selected segment's title (none without segments).
  std::optional<QString> titleOfSelectedItem() const;

  // Re-applies the colours and spacing of the theme in force.
  void updateSegmentedControlTheme();
  // New titles, one per segment; a list of another length is refused with
  // a warning on standard output and changes nothing.
  void updateItems(const QStringList& items);

  // The segment buttons, in order (for tests and screenshots).
  const QList<FlatButton*>& buttons() const { return buttons_; }

  QSize sizeHint() const override;

private:
  void setupButtons(const QStringList& items);
  void buttonClicked(int index);
  void updateSelection(int index);
  void applyTitleStyle(FlatButton* button, int index);
  int stackSpacing() const;

  QList<FlatButton*> buttons_;
  int selectedIndex_ = 0;
  QPointer<QObject> target_;
  Action action_;
};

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

// A label that never takes the mouse: clicks and hovering reach the view
// beneath.
class PassthroughTextField : public QLabel {
  Q_OBJECT
public:
  explicit PassthroughTextField(const QString& text = {}, QWidget* parent = nullptr);
};

// A plain view (with a layer style) that never takes the mouse.
class PassthroughView : public Panel {
  Q_OBJECT
public:
  explicit PassthroughView(QWidget* parent = nullptr);
};

// An image view that never takes the mouse.
class PassthroughImageView : public ImageView {
  Q_OBJECT
public:
  explicit PassthroughImageView(QWidget* parent = nullptr);
};

}  // namespace orvanta
