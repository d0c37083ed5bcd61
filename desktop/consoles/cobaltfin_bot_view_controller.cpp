#include "consoles/cobaltfin_bot_view_controller.hpp"

#include <QLabel>
#include <QVBoxLayout>

namespace orvanta {

// Stand-in until the page is built: a label naming it.
CobaltfinBotViewController::CobaltfinBotViewController(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("CobaltfinBotViewController"), this), 0, Qt::AlignCenter);
}

}  // namespace orvanta
