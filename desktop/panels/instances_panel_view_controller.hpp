#pragma once
// The connected-instances panel.

#include <QWidget>

namespace orvanta {

class InstancesPanelViewController : public QWidget {
  Q_OBJECT
public:
  explicit InstancesPanelViewController(QWidget* parent = nullptr);
  // Fetches the instance list again and shows it.
  void refresh();
};

}  // namespace orvanta
