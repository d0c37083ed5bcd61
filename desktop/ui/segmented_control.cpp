/*
 * Builds a row of checkable FlatButtons with equal stretch and keeps one selected index.
 * updateSelection turns that index into a title colour, background, corner radius and checked
 * state for every button. Clicks go through buttonClicked, which selects before it calls the
 * action. selectItem and theme updates go straight to updateSelection and never call the action.
 * The theme is read at each restyle, so a theme change shows only after
 * updateSegmentedControlTheme.
 */
#include "ui/segmented_control.hpp"

#include "ui/accessible_role.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/palette.hpp"
#include "ui/theme_manager.hpp"

#include <QHBoxLayout>

#include <algorithm>
#include <cstdio>

namespace orvanta {
namespace {

constexpr int segmentHeight = 32;

}  // namespace

SegmentedControl::SegmentedControl(const QStringList& items, QObject* target, Action action, QWidget* parent)
    : QWidget(parent), target_(target), action_(std::move(action)) {
  setupButtons(items);
}

void SegmentedControl::setupButtons(const QStringList& items) {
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
    // Checked while selected; assistive technology reads each segment as
    // one radio button of the row, since only one can be chosen.
    button->setCheckable(true);
    setAccessibleRole(button, QAccessible::RadioButton);
    // Each lambda captures its own index, so a click reports that position even after updateItems
    // renames the segment.
    connect(button, &QPushButton::clicked, this, [this, index] { buttonClicked(index); });
    buttons_.append(button);
    stack->addWidget(button, 1);
  }
  // Styles every button and starts on the first segment. With no items the index is still 0, which
  // titleOfSelectedItem then reports as none.
  updateSelection(0);
}

int SegmentedControl::stackSpacing() const { return isDarkTheme() ? 0 : 4; }

void SegmentedControl::buttonClicked(int index) {
  updateSelection(index);
  // target_ is a QPointer, so a destroyed target reads as null and the action is skipped, though
  // the selection has already changed.
  if (target_ != nullptr && action_) action_(this);
}

void SegmentedControl::applyTitleStyle(FlatButton* button, int index) {
  button->setFont(DSV2::fontLabelMd());
  button->setTitleColor(index == selectedIndex_ ? Palette::primaryText()
                                                : Palette::secondaryText());
}

void SegmentedControl::updateSelection(int index) {
  selectedIndex_ = index;
  for (int i = 0; i < buttons_.size(); ++i) {
    FlatButton* button = buttons_[i];
    const bool selected = i == selectedIndex_;
    applyTitleStyle(button, i);
    LayerStyle style = button->layerStyle();
    if (selected) {
      // In dark theme only the chosen segment is filled and rounded, and the rest are transparent
      // and square. In light theme every segment is rounded 10: the chosen one is white and the
      // others have the segmentTrack colour.
      style.background = isDarkTheme() ? Palette::surface.forTheme(true) : QColor(Qt::white);
      style.cornerRadius = 10;
    } else {
      style.background = isDarkTheme() ? QColor(Qt::transparent) : Palette::segmentTrack.forTheme(false);
      style.cornerRadius = isDarkTheme() ? 0 : 10;
    }
    button->setLayerStyle(style);
    button->setChecked(selected);
    button->setEnabled(true);
  }
}

void SegmentedControl::selectItem(int index) {
  if (index >= 0 && index < buttons_.size()) updateSelection(index);
}

std::optional<QString> SegmentedControl::titleOfSelectedItem() const {
  if (selectedIndex_ < 0 || selectedIndex_ >= buttons_.size()) return std::nullopt;
  return buttons_[selectedIndex_]->text();
}

void SegmentedControl::updateSegmentedControlTheme() {
  if (auto* stack = qobject_cast<QHBoxLayout*>(layout())) stack->setSpacing(stackSpacing());
  updateSelection(selectedIndex_);
}

void SegmentedControl::updateItems(const QStringList& items) {
  if (items.size() != buttons_.size()) {
    std::fputs("Warning: updateItems called with different number of items\n", stdout);
    std::fflush(stdout);
    return;
  }
  for (int i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setText(items[i]);
    applyTitleStyle(buttons_[i], i);
  }
  updateGeometry();
}

QSize SegmentedControl::sizeHint() const {
  int widest = 0;
  // Every segment counts as wide as the widest title. For example, three buttons with a widest
  // hint of 70 and light spacing of 4 give 3*70 + 2*4 = 218 by 32.
  for (const FlatButton* button : buttons_) widest = std::max(widest, button->sizeHint().width());
  const auto count = static_cast<int>(buttons_.size());
  const int spacing = layout() != nullptr ? layout()->spacing() : 0;
  return {count * widest + std::max(count - 1, 0) * spacing, segmentHeight};
}

}  // namespace orvanta
