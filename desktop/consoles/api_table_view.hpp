#pragma once
// The Wrenfold console's list of API descriptions: rounded rows, one per
// description, stacked with 16 between them in a scrolling column, and one
// selected row. A click on a row selects it; Up and Down move the selection.
// Once a row is selected the selection is never empty. The console fills and
// styles the rows; the list only holds them and reports selection changes.
// Assistive technology reads it as a list of its rows (named by the console).

#include "ui/accessible_row_list.hpp"
#include "ui/focus_ring_state.hpp"
#include "ui/panel.hpp"

#include <QList>
#include <QScrollArea>

class QLabel;
class QVBoxLayout;

namespace orvanta {

class PassthroughTextField;

// One row: the description's name on one line and its summary, wrapped,
// inside a rounded card. The labels let clicks through to the row.
class ApiCellView : public Panel {
  Q_OBJECT
public:
  static inline const QString identifier = QStringLiteral("ApiCell");

  explicit ApiCellView(QWidget* parent = nullptr);

  PassthroughTextField* nameLabel() const { return nameLabel_; }
  PassthroughTextField* summaryLabel() const { return summaryLabel_; }

  // The keyboard's place in the list: a ring inside the card's edge.
  bool showsFocusRing() const { return showsFocusRing_; }
  void setShowsFocusRing(bool shows);

signals:
  void pressed();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  bool showsFocusRing_ = false;
  PassthroughTextField* nameLabel_;
  PassthroughTextField* summaryLabel_;
};

class ApiTableView : public QScrollArea, public AccessibleRowList {
  Q_OBJECT
public:
  explicit ApiTableView(QWidget* parent = nullptr);

  // Makes exactly count rows, keeping the rows that exist; a selection
  // beyond the new rows is dropped.
  void setRowCount(int count);
  int numberOfRows() const { return static_cast<int>(cells_.size()); }
  ApiCellView* cellAt(int row) const { return cells_.value(row); }

  // -1 when no row is selected.
  int selectedRow() const { return selectedRow_; }
  // Selects row alone; selectionDidChange() follows when the selection
  // changed. A row outside the list is ignored.
  void selectRow(int row);

  int accessibleRowCount() const override { return numberOfRows(); }
  QWidget* accessibleRow(int row) const override { return cellAt(row); }
  int accessibleSelectedRow() const override { return selectedRow_; }

signals:
  void selectionDidChange();

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  // The ring on the selected row (the first when none is) while the list
  // has focus from the keyboard.
  void updateFocusRing();

  FocusRingState focusRing_;
  QWidget* content_;
  QVBoxLayout* rows_;
  QList<ApiCellView*> cells_;
  int selectedRow_ = -1;
};

}  // namespace orvanta
