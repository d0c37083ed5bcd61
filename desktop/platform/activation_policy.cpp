/*
 * Picks the window to bring forward, a modal one first, and raises and activates it; the policy
 * value itself is only stored and read back.
 */
#include "platform/activation_policy.hpp"

#include <QApplication>
#include <QWidget>

namespace orvanta {
namespace {

bool isShownWindow(const QWidget* widget) {
  // Popups and tooltips never count, even when visible.
  return widget->isVisible() && widget->windowType() != Qt::Popup && widget->windowType() != Qt::ToolTip;
}

}  // namespace

QWidget* DesktopActivationPolicy::windowToActivate() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (isShownWindow(widget)) return widget;
  }
  return nullptr;
}

void DesktopActivationPolicy::activateIgnoringOtherApps() {
  QWidget* window = windowToActivate();
  if (window == nullptr) return;
  window->raise();
  window->activateWindow();
}

}  // namespace orvanta
