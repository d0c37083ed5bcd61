/*
 * Exposes row-based lists to assistive technology through a Qt accessibility factory, installed
 * once when the first AccessibleRowList is built. A widget that is an AccessibleRowList is
 * described as RowListAccessible. A widget that is a row of its nearest AccessibleRowList ancestor
 * is described as RowAccessible. Both call the list's virtual accessors on every query, so they
 * reflect the current rows and selection.
 */
#include "ui/accessible_row_list.hpp"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

namespace orvanta {
namespace {

// dynamic_cast, because AccessibleRowList is a plain interface mixed in beside QWidget, not a
// QObject.
AccessibleRowList* rowListOf(QWidget* widget) { return dynamic_cast<AccessibleRowList*>(widget); }

// The list: its children are its rows and nothing else (not the scroll
// area's viewport or bars).
class RowListAccessible : public QAccessibleWidget {
public:
  explicit RowListAccessible(QWidget* list) : QAccessibleWidget(list, QAccessible::List) {}

  int childCount() const override {
    const AccessibleRowList* rows = rowListOf(widget());
    return rows != nullptr ? rows->accessibleRowCount() : 0;
  }
  QAccessibleInterface* child(int index) const override {
    const AccessibleRowList* rows = rowListOf(widget());
    QWidget* row = rows != nullptr ? rows->accessibleRow(index) : nullptr;
    return row != nullptr ? QAccessible::queryAccessibleInterface(row) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const AccessibleRowList* rows = rowListOf(widget());
    // Only widget children can be rows; anything else reports -1.
    if (rows == nullptr || child == nullptr || !child->object() || !child->object()->isWidgetType()) return -1;
    return rows->rowOfWidget(static_cast<const QWidget*>(child->object()));
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // Linear scan returning the first row whose screen rectangle holds the point.
    for (int index = 0; index < childCount(); ++index) {
      QAccessibleInterface* row = child(index);
      if (row != nullptr && row->rect().contains(x, y)) return row;
    }
    return nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    const AccessibleRowList* rows = rowListOf(widget());
    if (rows == nullptr || !widget()->hasFocus()) return nullptr;
    // With focus and an empty list, keyboardRow is -1, and accessibleRow(-1) gives null, so no
    // child is returned.
    return child(rows->keyboardRow());
  }
};

// A row: a list item read by its name; the labels inside it are not read
// one by one.
class RowAccessible : public QAccessibleWidget {
public:
  RowAccessible(QWidget* row, QWidget* list) : QAccessibleWidget(row, QAccessible::ListItem), list_(list) {}

  QAccessibleInterface* parent() const override {
    // The list, rather than the row's parent widget, is reported as parent while the list still
    // exists; the QPointer becomes null once the list is destroyed.
    return list_ ? QAccessible::queryAccessibleInterface(list_.data()) : QAccessibleWidget::parent();
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    const AccessibleRowList* rows = list_ ? rowListOf(list_.data()) : nullptr;
    if (rows == nullptr) return state;
    const int row = rows->rowOfWidget(widget());
    // The widget of row 2 is selected while accessibleSelectedRow() is 2; a widget no longer among
    // the rows gets -1 and is never selected.
    state.selected = row >= 0 && row == rows->accessibleSelectedRow();
    state.focusable = list_->focusPolicy() != Qt::NoFocus;
    state.focused = list_->hasFocus() && row >= 0 && row == rows->keyboardRow();
    return state;
  }
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

private:
  QPointer<QWidget> list_;
};

QAccessibleInterface* rowListAccessible(const QString&, QObject* object) {
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (rowListOf(widget) != nullptr) return new RowListAccessible(widget);
  for (QWidget* above = widget->parentWidget(); above != nullptr; above = above->parentWidget()) {
    if (const AccessibleRowList* rows = rowListOf(above)) {
      // The nearest list ancestor decides: a widget inside a row that is not itself a row gets
      // null here, leaving it to Qt's other factories.
      return rows->rowOfWidget(widget) >= 0 ? new RowAccessible(widget, above) : nullptr;
    }
  }
  return nullptr;
}

void send(QWidget* widget, QAccessible::Event type) {
  QAccessibleEvent event(widget, type);
  QAccessible::updateAccessibility(&event);
}

}  // namespace

AccessibleRowList::AccessibleRowList() {
  // A function-local static, so the factory is installed once per process however many lists are
  // built.
  static const bool described = [] {
    QAccessible::installFactory(rowListAccessible);
    return true;
  }();
  Q_UNUSED(described);
}

int AccessibleRowList::keyboardRow() const {
  const int selected = accessibleSelectedRow();
  if (selected >= 0) return selected;
  // With nothing selected, a 3-row list gives 0 and an empty list gives -1.
  return accessibleRowCount() > 0 ? 0 : -1;
}

int AccessibleRowList::rowOfWidget(const QWidget* widget) const {
  for (int row = 0; row < accessibleRowCount(); ++row) {
    if (accessibleRow(row) == widget) return row;
  }
  return -1;
}

void AccessibleRowList::describeToAssistiveTechnology(QWidget* listOrRow) const {
  // Qt keeps the first description it makes of a widget; one made before
  // the widget became the list or one of its rows is dropped, so that the
  // next question gets the list's own.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(listOrRow);
  // A description that is already one of this file's two kinds is kept as it is.
  const bool own = dynamic_cast<RowListAccessible*>(made) != nullptr || dynamic_cast<RowAccessible*>(made) != nullptr;
  if (made != nullptr && !own) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void AccessibleRowList::announceSelectionChange(QWidget* list, int previous, int current) const {
  // No events are built or sent while no assistive technology is active.
  if (!QAccessible::isActive()) return;
  // A previous or current of -1 gives no row, so that side sends no event.
  if (QWidget* row = accessibleRow(previous)) send(row, QAccessible::SelectionRemove);
  if (QWidget* row = accessibleRow(current)) send(row, QAccessible::Selection);
  send(list, QAccessible::SelectionWithin);
  announceFocusedRow(list);
}

void AccessibleRowList::announceFocusedRow(QWidget* list) const {
  if (!QAccessible::isActive() || !list->hasFocus()) return;
  if (QWidget* row = accessibleRow(keyboardRow())) send(row, QAccessible::Focus);
}

}  // namespace orvanta
