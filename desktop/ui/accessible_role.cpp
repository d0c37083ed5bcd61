/*
 * Replaces Qt's accessible description of a widget with one of two custom ones. RoleAccessible
 * reports a chosen role and a press action. NamedComboBoxAccessible keeps a combo box's accessible
 * name as its name and reports the chosen item as its value. replaceDescription first deletes any
 * description Qt already cached for the widget and then registers the new one, so later queries
 * return the custom description.
 */
#include "ui/accessible_role.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <utility>

namespace orvanta {
namespace {

class RoleAccessible : public QAccessibleWidget {
public:
  RoleAccessible(QWidget* widget, QAccessible::Role role, std::function<void()> press)
      : QAccessibleWidget(widget, role), press_(std::move(press)) {}

  QString text(QAccessible::Text kind) const override {
    QString text = QAccessibleWidget::text(kind);
    // A button with no accessible name takes its visible title: an unnamed button titled Copy is
    // read as Copy.
    if (kind == QAccessible::Name && text.isEmpty()) {
      if (const QAbstractButton* button = asButton()) text = button->text();
    }
    return text;
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    if (const QAbstractButton* button = asButton(); button != nullptr && button->isCheckable()) {
      state.checkable = true;
      state.checked = button->isChecked();
    }
    return state;
  }
  QStringList actionNames() const override {
    QStringList names = QAccessibleWidget::actionNames();
    // The press action goes first, and is listed only when there is a callback to run or a button
    // to click.
    if (canPress()) names.prepend(pressAction());
    return names;
  }
  void doAction(const QString& name) override {
    // Other actions, and a press on a disabled widget, go to Qt's default handling.
    if (name != pressAction() || !widget()->isEnabled()) {
      QAccessibleWidget::doAction(name);
      return;
    }
    if (press_) {
      press_();
    } else if (QAbstractButton* button = asButton()) {
      button->click();
    }
  }

private:
  QAbstractButton* asButton() const { return qobject_cast<QAbstractButton*>(widget()); }
  bool canPress() const { return press_ || asButton() != nullptr; }

  std::function<void()> press_;
};

class NamedComboBoxAccessible : public QAccessibleWidget {
public:
  explicit NamedComboBoxAccessible(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return chosen();
    const QString text = QAccessibleWidget::text(kind);
    return kind == QAccessible::Name && text.isEmpty() ? chosen() : text;
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    // Expanded exactly while the pop-up view is shown; collapsed is always its opposite.
    state.expanded = box()->view()->isVisible();
    state.collapsed = !state.expanded;
    state.editable = box()->isEditable();
    return state;
  }
  // The pop-up list, as Qt's own description has it.
  int childCount() const override { return 1; }
  // Index 0 is the only child; any other index yields null.
  QAccessibleInterface* child(int index) const override {
    return index == 0 ? QAccessible::queryAccessibleInterface(box()->view()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child != nullptr && child->object() == box()->view() ? 0 : -1;
  }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  // Show-menu and press both toggle the pop-up; they lead the list, ahead of Qt's own actions.
  QStringList actionNames() const override { return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames(); }
  void doAction(const QString& name) override {
    if (name != showMenuAction() && name != pressAction()) {
      QAccessibleWidget::doAction(name);
      return;
    }
    if (box()->view()->isVisible()) {
      box()->hidePopup();
    } else {
      box()->showPopup();
    }
  }

private:
  // The static_cast holds because the constructor accepts only a QComboBox.
  QComboBox* box() const { return static_cast<QComboBox*>(widget()); }
  // The chosen item as its accessible text gives it (a long title's head),
  // else as it reads.
  QString chosen() const {
    // An editable box reports what is typed in it, not a list item.
    if (box()->isEditable()) return box()->lineEdit()->text();
    const QString read = box()->currentData(Qt::AccessibleTextRole).toString();
    return read.isEmpty() ? box()->currentText() : read;
  }
};

void replaceDescription(QWidget* widget, QAccessibleInterface* description) {
  // Qt keeps the first description it makes of a widget (one may exist from
  // the widget's construction): it is replaced by this one.
  QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
  // Removing the cached description first lets the registered one take the widget's place in Qt's
  // cache.
  if (made != nullptr) QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
  QAccessible::registerAccessibleInterface(description);
}

}  // namespace

void nameComboBoxByAccessibleName(QComboBox* box) { replaceDescription(box, new NamedComboBoxAccessible(box)); }

// The new description is handed to Qt's registry through registerAccessibleInterface in
// replaceDescription.
void setAccessibleRole(QWidget* widget, QAccessible::Role role, std::function<void()> press) {
  replaceDescription(widget, new RoleAccessible(widget, role, std::move(press)));
}

}  // namespace orvanta
