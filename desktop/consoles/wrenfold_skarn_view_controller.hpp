#pragma once
// The Wrenfold console: the REST API descriptions and the connected Wrenfold instances.

#include <QWidget>

namespace orvanta {

class WrenfoldSkarnViewController : public QWidget {
  Q_OBJECT
public:
  explicit WrenfoldSkarnViewController(QWidget* parent = nullptr);
  // Selects the first description row (when there is one).
  void selectDefaultRow();
};

}  // namespace orvanta
