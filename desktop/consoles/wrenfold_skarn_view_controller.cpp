#include "consoles/wrenfold_skarn_view_controller.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace orvanta {

// Stand-in until the page is built: a label naming it.
WrenfoldSkarnViewController::WrenfoldSkarnViewController(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("WrenfoldSkarnViewController"), this), 0, Qt::AlignCenter);
}

void WrenfoldSkarnViewController::selectDefaultRow() {}

}  // namespace orvanta
