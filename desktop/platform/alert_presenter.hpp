#pragma once
// Modal system alerts. Behind this seam so that tests record alerts instead
// of blocking on them.

#include <QString>
#include <QStringList>

class QWidget;

namespace orvanta {

enum class AlertStyle { informational, warning, critical };

struct AlertRequest {
  QString messageText;      // the bold first line
  QString informativeText;  // the text below it
  AlertStyle style = AlertStyle::informational;
  QStringList buttons;      // titles, first is the default button
};

class AlertPresenter {
public:
  virtual ~AlertPresenter() = default;
  // Shows the alert modally over parent (or on its own) and returns the
  // index of the button pressed.
  virtual int runModal(QWidget* parent, const AlertRequest& request) = 0;
};

class MessageBoxAlertPresenter : public AlertPresenter {
public:
  int runModal(QWidget* parent, const AlertRequest& request) override;
};

}  // namespace orvanta
