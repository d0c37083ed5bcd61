#include "shell/main_window_controller.hpp"

#include "host/app_delegate.hpp"
#include "platform/platform_services.hpp"
#include "shell/conversations_split_view_controller.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace orvanta {

MainWindowController::MainWindowController()
    : QWidget(nullptr, Qt::Window), contentViewController_(new ConversationsSplitViewController(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(contentViewController_);
  setWindowTitle(QStringLiteral("Orvanta"));
  setMinimumSize(minimumContentSize);
  resize(contentSize);
  centerOnScreen();
}

void MainWindowController::centerOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect frame(QPoint(0, 0), size());
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

void MainWindowController::closeEvent(QCloseEvent* event) {
  // Kept, not released: the widget is only hidden.
  event->accept();
  windowWillClose();
  emit closed();
}

void MainWindowController::windowWillClose() {
  if (AppDelegate::shared() == nullptr) return;
  ActivationPolicy& policy = PlatformServices::activationPolicy();
  if (policy.current() == ActivationPolicyKind::accessory) return;
  policy.set(ActivationPolicyKind::accessory);
}

}  // namespace orvanta
