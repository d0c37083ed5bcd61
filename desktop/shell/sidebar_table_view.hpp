#pragma once
// The sidebar's list of rows. Main thread only.

#include "shell/conversation_cell_view.hpp"
#include "ui/accessible_row_list.hpp"
#include "ui/focus_ring_state.hpp"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <functional>

namespace orvanta {

// The sidebar's row list: rows 58 high, at most one selected (none allowed).
// A click on a row selects it; a click below the rows clears the selection.
// From the keyboard (Tab reaches it) the arrow keys, Home and End choose a
// row; the row with the keyboard's focus shows a ring. Every change of the
// selection is announced with selectionDidChange, and to assistive
// technology, which reads the table as a list of its rows.
class SidebarTableView : public QWidget, public AccessibleRowList {
  Q_OBJECT
public:
  static constexpr int rowHeight = 58;

  explicit SidebarTableView(QWidget* parent = nullptr);

  int numberOfRows() const { return static_cast<int>(cells_.size()); }
  // -1 when no row is selected.
  int selectedRow() const { return selectedRow_; }
  // Selects row (a row of the table), or clears the selection for -1;
  // announces only a real change.
  void selectRow(int row);
  void deselectAll() { selectRow(-1); }

  // The view of a row; null outside the table.
  ConversationCellView* viewAtRow(int row) const;
  // The row of a view; -1 when it is none of the table's.
  int rowForView(const QWidget* view) const;
  // A row's rectangle in the table's coordinates.
  QRect rectOfRow(int row) const;
  // The row under a point of the table; -1 when there is none.
  int rowAtPoint(const QPoint& point) const;

  // Makes the table show count rows, reusing the row views it has; made
  // views come from makeView, every view is then configured by configure.
  void reloadData(int count, const std::function<ConversationCellView*()>& makeView,
                  const std::function<void(int row, ConversationCellView* view)>& configure);

  int accessibleRowCount() const override { return numberOfRows(); }
  QWidget* accessibleRow(int row) const override { return viewAtRow(row); }
  int accessibleSelectedRow() const override { return selectedRow_; }

signals:
  void selectionDidChange();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void placeRows();
  // The ring on the selected row (the first when none is) while focused.
  void updateFocusRing();

  FocusRingState focusRing_;
  QList<ConversationCellView*> cells_;
  int selectedRow_ = -1;
};

}  // namespace orvanta
