/*
 * Reports dark mode from the application palette and announces possible changes through an event
 * filter installed on the application object, which must exist at construction.
 */
#include "platform/system_appearance.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace orvanta {

PaletteAppearance::PaletteAppearance(QObject* parent) : SystemAppearance(parent) {
  if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool PaletteAppearance::isDark() const {
  // Lightness runs from 0 to 255; a window grey of 0x20 has lightness 32 and counts as dark.
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

bool PaletteAppearance::eventFilter(QObject* watched, QEvent* event) {
  if (watched == QCoreApplication::instance() &&
      (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)) {
    emit changed();
  }
  // Returning false lets every event go on to its usual handling.
  return false;
}

}  // namespace orvanta
