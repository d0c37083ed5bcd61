#include "panels/settings_view_controller.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace orvanta {

// Stand-in until the page is built: a label naming it.
SettingsViewController::SettingsViewController(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("SettingsViewController"), this), 0, Qt::AlignCenter);
}

}  // namespace orvanta
