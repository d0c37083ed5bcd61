#include "panels/instances_panel_view_controller.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace orvanta {

// Stand-in until the page is built: a label naming it.
InstancesPanelViewController::InstancesPanelViewController(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("InstancesPanelViewController"), this), 0, Qt::AlignCenter);
}

void InstancesPanelViewController::refresh() {}

}  // namespace orvanta
