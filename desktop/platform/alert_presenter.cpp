/*
 * Shows an AlertRequest in a QMessageBox, with every button added in the accept role and the first
 * made default. It then maps the clicked button back to its index in request.buttons.
 */
#include "platform/alert_presenter.hpp"

#include <QMessageBox>
#include <QPushButton>

namespace orvanta {
namespace {

QMessageBox::Icon iconFor(AlertStyle style) {
  switch (style) {
    case AlertStyle::warning:
      return QMessageBox::Warning;
    case AlertStyle::critical:
      return QMessageBox::Critical;
    case AlertStyle::informational:
      break;
  }
  return QMessageBox::Information;
}

}  // namespace

int MessageBoxAlertPresenter::runModal(QWidget* parent, const AlertRequest& request) {
  QMessageBox box(parent);
  box.setIcon(iconFor(request.style));
  box.setText(request.messageText);
  box.setInformativeText(request.informativeText);
  QList<QPushButton*> buttons;
  for (const QString& title : request.buttons) {
    buttons.append(box.addButton(title, QMessageBox::AcceptRole));
  }
  if (!buttons.isEmpty()) box.setDefaultButton(buttons.first());
  box.exec();
  const int pressed = static_cast<int>(buttons.indexOf(qobject_cast<QPushButton*>(box.clickedButton())));
  // A box closed without one of these buttons, or given none, answers 0, the same as the first
  // button.
  return pressed < 0 ? 0 : pressed;
}

}  // namespace orvanta
