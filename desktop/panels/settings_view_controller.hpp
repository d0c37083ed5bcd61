#pragma once
// The settings page.

#include <QWidget>

namespace orvanta {

class SettingsViewController : public QWidget {
  Q_OBJECT
public:
  explicit SettingsViewController(QWidget* parent = nullptr);

};

}  // namespace orvanta
