/*
 * Keeps a list of row views stacked 58 pixels apart and the index of the single selected row, or
 * -1. Clicks, arrow keys and reloads all go through selectRow. selectRow turns an out-of-range row
 * into -1 and ignores a call that changes nothing. Otherwise it redraws the focus ring, tells
 * assistive technology and emits selectionDidChange. reloadData grows or shrinks the view list,
 * lays the rows out and then lets the caller configure each one.
 */
#include "shell/sidebar_table_view.hpp"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace orvanta {

SidebarTableView::SidebarTableView(QWidget* parent) : QWidget(parent) {
  // Reached with Tab; a click chooses a row without taking the keyboard.
  setFocusPolicy(Qt::TabFocus);
  // Redraws the rings whenever KeyboardUse reports a change.
  connect(&KeyboardUse::watcher(), &KeyboardUse::changed, this, [this] { updateFocusRing(); });
  describeToAssistiveTechnology(this);
}

void SidebarTableView::selectRow(int row) {
  // Example: with three rows, selectRow(5) and selectRow(-7) both become -1, a clear.
  const int target = (row >= 0 && row < numberOfRows()) ? row : -1;
  if (target == selectedRow_) return;
  const int previous = selectedRow_;
  selectedRow_ = target;
  updateFocusRing();
  announceSelectionChange(this, previous, target);
  emit selectionDidChange();
}

void SidebarTableView::keyPressEvent(QKeyEvent* event) {
  const int last = numberOfRows() - 1;
  switch (event->key()) {
    // With no selection, Up goes to the last row and Down to the first; at either end the clamp
    // gives the same row, which selectRow then ignores.
    case Qt::Key_Up: selectRow(selectedRow_ < 0 ? last : std::max(selectedRow_ - 1, 0)); break;
    case Qt::Key_Down: selectRow(selectedRow_ < 0 ? 0 : std::min(selectedRow_ + 1, last)); break;
    case Qt::Key_Home: selectRow(0); break;
    case Qt::Key_End: selectRow(last); break;
    default: QWidget::keyPressEvent(event); return;
  }
  // Only the handled keys get here: the ring state is told a key was used before the rings are
  // redrawn.
  focusRing_.keyUsed();
  updateFocusRing();
  event->accept();
}

void SidebarTableView::focusInEvent(QFocusEvent* event) {
  // The focus reason is recorded first, so updateFocusRing below already sees it.
  focusRing_.focusIn(event->reason());
  QWidget::focusInEvent(event);
  updateFocusRing();
  announceFocusedRow(this);
}

void SidebarTableView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  updateFocusRing();
}

void SidebarTableView::updateFocusRing() {
  const int focusedRow = selectedRow_ >= 0 ? selectedRow_ : 0;
  const bool shown = focusRing_.shown(*this);
  for (int row = 0; row < numberOfRows(); ++row) cells_[row]->setShowsFocusRing(shown && row == focusedRow);
}

ConversationCellView* SidebarTableView::viewAtRow(int row) const {
  return row >= 0 && row < numberOfRows() ? cells_[row] : nullptr;
}

int SidebarTableView::rowForView(const QWidget* view) const {
  for (int row = 0; row < numberOfRows(); ++row) {
    if (cells_[row] == view) return row;
  }
  return -1;
}

QRect SidebarTableView::rectOfRow(int row) const { return {0, row * rowHeight, width(), rowHeight}; }

int SidebarTableView::rowAtPoint(const QPoint& point) const {
  if (point.y() < 0 || point.x() < 0 || point.x() >= width()) return -1;
  // Example: y 194 gives 194 / 58 = 3, past the last of three rows, so -1; this is how a click
  // below the rows clears the selection.
  const int row = point.y() / rowHeight;
  return row < numberOfRows() ? row : -1;
}

void SidebarTableView::reloadData(int count, const std::function<ConversationCellView*()>& makeView,
                                  const std::function<void(int, ConversationCellView*)>& configure) {
  while (numberOfRows() > count) delete cells_.takeLast();
  while (numberOfRows() < count) {
    ConversationCellView* cell = makeView();
    cell->setParent(this);
    cell->show();
    cells_.append(cell);
    describeToAssistiveTechnology(cell);
  }
  // A shrink past the selected row clears the selection through selectRow, so the clear is
  // announced.
  if (selectedRow_ >= count) selectRow(-1);
  placeRows();
  updateFocusRing();
  for (int row = 0; row < count; ++row) configure(row, cells_[row]);
}

void SidebarTableView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  selectRow(rowAtPoint(event->position().toPoint()));
}

void SidebarTableView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeRows();
}

void SidebarTableView::placeRows() {
  for (int row = 0; row < numberOfRows(); ++row) cells_[row]->setGeometry(rectOfRow(row));
}

}  // namespace orvanta
