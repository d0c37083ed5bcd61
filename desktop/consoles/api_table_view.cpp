/*
 * Builds the rows and the scrolling list declared in the header. Each ApiCellView is a padded card
 * with a one-line plain-text name over a wrapped summary, and it emits pressed on a left click.
 * ApiTableView stacks the cells in a vertical layout inside its scroll area and creates or deletes
 * them in setRowCount. Its selectedRow_ is the one piece of shared state: the focus ring, the
 * assistive announcements and selectionDidChange all follow from it. Clicks, Up and Down keys and
 * focus changes all end in selectRow or updateFocusRing.
 */
#include "consoles/api_table_view.hpp"

#include "ui/design_system_v2.hpp"
#include "ui/passthrough_views.hpp"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSizePolicy>
#include <QVBoxLayout>

#include <algorithm>

namespace orvanta {
namespace {

constexpr int cellPadding = 12;
constexpr int nameSummarySpacing = 8;
constexpr int rowSpacing = 16;
// Half the row spacing above the first row and below the last; the rows keep
// clear of the container's rounded sides.
constexpr int listInset = rowSpacing / 2;

}  // namespace

ApiCellView::ApiCellView(QWidget* parent)
    : Panel(parent), nameLabel_(new PassthroughTextField), summaryLabel_(new PassthroughTextField) {
  setObjectName(identifier);
  // The texts come from the description file: shown as they are, never read
  // as markup.
  nameLabel_->setTextFormat(Qt::PlainText);
  summaryLabel_->setTextFormat(Qt::PlainText);
  nameLabel_->setObjectName(QStringLiteral("apiNameLabel"));
  nameLabel_->setFont(DSV2::fontTitleSm());
  // One line: a long name is cut at the row's edge, never widening it.
  nameLabel_->setWordWrap(false);
  // Ignored horizontally, so the name's text width no longer sets a minimum width for the row.
  nameLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  summaryLabel_->setObjectName(QStringLiteral("apiSummaryLabel"));
  summaryLabel_->setFont(DSV2::fontBodySm());
  summaryLabel_->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(cellPadding, cellPadding, cellPadding, cellPadding);
  layout->setSpacing(nameSummarySpacing);
  layout->addWidget(nameLabel_);
  layout->addWidget(summaryLabel_);
}

void ApiCellView::setShowsFocusRing(bool shows) {
  // Nothing changed, so no repaint is requested.
  if (shows == showsFocusRing_) return;
  showsFocusRing_ = shows;
  update();
}

void ApiCellView::paintEvent(QPaintEvent* event) {
  // The card is painted first so that the ring lies on top of it.
  Panel::paintEvent(event);
  if (!showsFocusRing_) return;
  QPainter painter(this);
  paintFocusRing(painter, rect(), layerStyle().cornerRadius);
}

void ApiCellView::mousePressEvent(QMouseEvent* event) {
  // A left click is consumed here and does not reach the scroll area; other buttons take the
  // card's usual handling.
  if (event->button() == Qt::LeftButton) {
    emit pressed();
    event->accept();
    return;
  }
  Panel::mousePressEvent(event);
}

ApiTableView::ApiTableView(QWidget* parent) : QScrollArea(parent), content_(new QWidget), rows_(new QVBoxLayout) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setWidgetResizable(true);
  setFocusPolicy(Qt::StrongFocus);
  // Clear: the container's fill shows through.
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  content_->setAutoFillBackground(false);

  rows_->setContentsMargins(listInset, listInset, listInset, listInset);
  rows_->setSpacing(rowSpacing);
  // The stretch stays last and keeps the rows packed at the top; cells are inserted before it at
  // their own index.
  rows_->addStretch(1);
  content_->setLayout(rows_);
  setWidget(content_);
  // Whether the ring shows depends on keyboard use, so a change there recomputes it.
  connect(&KeyboardUse::watcher(), &KeyboardUse::changed, this, [this] { updateFocusRing(); });
  describeToAssistiveTechnology(this);
}

// Rows are removed from the end only, and deleting a cell also takes it out of the layout; new
// rows are appended one by one.
void ApiTableView::setRowCount(int count) {
  while (cells_.size() > count) delete cells_.takeLast();
  while (cells_.size() < count) {
    auto* cell = new ApiCellView;
    // The index is fixed when the cell is made; since rows are only ever removed from the end, a
    // surviving cell's captured index stays correct.
    const auto row = static_cast<int>(cells_.size());
    connect(cell, &ApiCellView::pressed, this, [this, row] {
      setFocus(Qt::MouseFocusReason);
      selectRow(row);
    });
    // Exactly cells_.size() widgets precede the stretch, so row is the cell's slot: with 2 rows
    // existing, the third goes in at 2, just before the stretch.
    rows_->insertWidget(row, cell);
    cells_.append(cell);
    describeToAssistiveTechnology(cell);
  }
  // A selection past the new end becomes -1 without selectionDidChange: with row 5 selected,
  // setRowCount(3) leaves no selection.
  if (selectedRow_ >= count) selectedRow_ = -1;
  updateFocusRing();
}

void ApiTableView::selectRow(int row) {
  // Selecting the row that is already selected emits nothing.
  if (row < 0 || row >= cells_.size() || row == selectedRow_) return;
  const int previous = selectedRow_;
  selectedRow_ = row;
  updateFocusRing();
  announceSelectionChange(this, previous, row);
  emit selectionDidChange();
}

void ApiTableView::focusInEvent(QFocusEvent* event) {
  // The reason is recorded before the ring is recomputed below, so that update sees how focus
  // arrived.
  focusRing_.focusIn(event->reason());
  QScrollArea::focusInEvent(event);
  updateFocusRing();
  announceFocusedRow(this);
}

void ApiTableView::focusOutEvent(QFocusEvent* event) {
  QScrollArea::focusOutEvent(event);
  updateFocusRing();
}

void ApiTableView::updateFocusRing() {
  const bool shown = focusRing_.shown(*this);
  // With nothing selected the ring marks row 0, the row a first Up or Down will select.
  const int focusedRow = selectedRow_ >= 0 ? selectedRow_ : 0;
  for (int row = 0; row < cells_.size(); ++row) cells_[row]->setShowsFocusRing(shown && row == focusedRow);
}

void ApiTableView::keyPressEvent(QKeyEvent* event) {
  const int step = event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
  if (step == 0 || cells_.isEmpty()) {
    QScrollArea::keyPressEvent(event);
    return;
  }
  // The first key press with no selection picks row 0 whatever its direction. After that the row
  // is clamped: with 3 rows, Down from row 2 gives clamp(3, 0, 2) = 2, and selectRow returns
  // early.
  const int row = selectedRow_ < 0 ? 0 : std::clamp(selectedRow_ + step, 0, static_cast<int>(cells_.size()) - 1);
  selectRow(row);
  // The vertical margin keeps the row's inset in view when the list scrolls to it.
  ensureWidgetVisible(cells_[row], 0, listInset);
  event->accept();
}

}  // namespace orvanta
