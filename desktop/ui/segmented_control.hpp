#pragma once
// The themed segmented choice several screens share. Main thread only.

#include "ui/flat_button.hpp"

#include <QList>
#include <QObject>
#include <QPointer>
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

}  // namespace orvanta
