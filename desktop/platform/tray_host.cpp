#include "platform/tray_host.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>

namespace orvanta {

TrayClick classifyTrayClick(QSystemTrayIcon::ActivationReason reason, Qt::KeyboardModifiers modifiers) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      return modifiers.testFlag(Qt::ControlModifier) ? TrayClick::controlLeft : TrayClick::left;
    case QSystemTrayIcon::Context:
      return TrayClick::right;
    default:
      return TrayClick::none;
  }
}

SystemTrayHost::SystemTrayHost() : icon_(std::make_unique<QSystemTrayIcon>()) {
  QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
    if (onClick_) onClick_(classifyTrayClick(reason, QGuiApplication::queryKeyboardModifiers()));
  });
}

SystemTrayHost::~SystemTrayHost() = default;

bool SystemTrayHost::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void SystemTrayHost::setIcon(const QIcon& icon) { icon_->setIcon(icon); }

void SystemTrayHost::setToolTip(const QString& text) { icon_->setToolTip(text); }

void SystemTrayHost::show() { icon_->show(); }

void SystemTrayHost::setClickHandler(ClickHandler handler) { onClick_ = std::move(handler); }

void SystemTrayHost::popUpMenu(QMenu& menu) {
  const QRect area = icon_->geometry();
  menu.exec(area.isValid() ? area.bottomLeft() : QCursor::pos());
}

}  // namespace orvanta
