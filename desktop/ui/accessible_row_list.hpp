#pragma once
// A list built of plain row widgets (the sidebar, the API list) as assistive
// technology sees it: a list whose children are its rows, each a list item
// named by the row's accessible name, selectable, selected when it is the
// list's selected row and focused when it is the row the keyboard is on
// while the list has focus. A view of rows derives from AccessibleRowList
// and announces each move of its selection. Main thread only.

#include <QAccessible>

class QWidget;

namespace orvanta {

class AccessibleRowList {
public:
  virtual ~AccessibleRowList() = default;

  virtual int accessibleRowCount() const = 0;
  // The widget of a row of the list; null outside it.
  virtual QWidget* accessibleRow(int row) const = 0;
  // -1 when no row is selected.
  virtual int accessibleSelectedRow() const = 0;

  // The row the keyboard is on: the selected one, else the first; -1 for an
  // empty list.
  int keyboardRow() const;
  // The row of a widget; -1 when it is none of the list's rows.
  int rowOfWidget(const QWidget* widget) const;

protected:
  AccessibleRowList();

  // Gives the list, or a row just added to it, its description, replacing
  // one Qt may have made while the widget was being built.
  void describeToAssistiveTechnology(QWidget* listOrRow) const;
  // Tells assistive technology that the selection moved from the row
  // previous to the row current (either -1 for none): the rows' selected
  // states changed, and the current row has the focus when list has it.
  void announceSelectionChange(QWidget* list, int previous, int current) const;
  // Tells assistive technology which row has the focus, when list has it.
  void announceFocusedRow(QWidget* list) const;
};

}  // namespace orvanta
