/*
 * Drives the status item on the system tray and supplies helpers for it: an icon image readable on
 * light or dark panels, a mapping of activations to clicks, and a filter that lets a popped-up
 * menu answer its items' shortcuts. SystemTrayHost owns a QSystemTrayIcon whose activations are
 * classified and passed to the last click handler set; with no handler, clicks are dropped.
 * display::showsWindows governs both isAvailable and show.
 */
#include "platform/tray_host.hpp"

#include "platform/display_probe.hpp"

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>

#include <algorithm>
#include <memory>

namespace orvanta {

namespace {

// The shape's alpha in one colour.
QImage tinted(const QImage& shape, const QColor& color) {
  // Premultiplied ARGB keeps the alpha. SourceIn then replaces every pixel's colour while keeping
  // that alpha, so only the shape takes the colour.
  QImage image = shape.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), color);
  return image;
}

// Watches the keys pressed in a menu for its items' shortcuts.
class ShortcutKeys : public QObject {
public:
  explicit ShortcutKeys(QMenu& menu) : QObject(&menu), menu_(menu) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only key presses aimed at this menu are examined; everything else passes through.
    if (watched != &menu_ || event->type() != QEvent::KeyPress) return false;
    const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
    for (QAction* action : menu_.actions()) {
      if (!action->isEnabled() || action->shortcut().isEmpty()) continue;
      // Only an exact match fires; a key that merely begins a multi-key shortcut does not.
      if (action->shortcut().matches(pressed) != QKeySequence::ExactMatch) continue;
      // The menu closes before the action runs, and the first matching action wins; returning true
      // consumes the press.
      menu_.close();
      action->trigger();
      return true;
    }
    return false;
  }

private:
  QMenu& menu_;
};

}  // namespace

void answerShortcutsWhileOpen(QMenu& menu) {
  // Owned by the menu, so it goes with it.
  menu.installEventFilter(std::make_unique<ShortcutKeys>(menu).release());
}

QImage imageForAnyPanel(const QImage& shape) {
  const QColor glyph(0xF5, 0xF5, 0xF5);
  const QColor outline(0x1F, 0x1F, 0x1F);
  // About one pixel of outline per 16 of the image's side.
  const int ring = std::max(1, qRound(shape.width() / 16.0));
  const QSize innerSize = shape.size() - QSize(2 * ring, 2 * ring);
  // A 2 × 2 shape with a ring of 1 leaves a 0 × 0 inside, so the shape is returned unchanged.
  if (innerSize.isEmpty()) return shape;
  // Keeping the aspect ratio can leave the inner image short on one side; origin centres it.
  const QImage inner = shape.scaled(innerSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  const QPoint origin((shape.width() - inner.width()) / 2, (shape.height() - inner.height()) / 2);
  QImage image(shape.size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  const QImage dark = tinted(inner, outline);
  for (int dy = -ring; dy <= ring; ++dy) {
    for (int dx = -ring; dx <= ring; ++dx) {
      // Stamps the dark copy at every offset inside a disc of about ring's radius. With ring 2 the
      // bound is 6, so (1, 2) is stamped and (2, 2) is not.
      if (dx * dx + dy * dy <= ring * ring + ring) painter.drawImage(origin + QPoint(dx, dy), dark);
    }
  }
  // The light glyph is drawn last, on top, so the dark stamps show only as an outline around it.
  painter.drawImage(origin, tinted(inner, glyph));
  return image;
}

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
    // activated carries no modifiers, so they are queried when the signal is handled.
    if (onClick_) onClick_(classifyTrayClick(reason, QGuiApplication::queryKeyboardModifiers()));
  });
}

SystemTrayHost::~SystemTrayHost() = default;

// A platform that puts no window on a screen has no status area, now or
// later.
bool SystemTrayHost::isAvailable() const { return display::showsWindows() && QSystemTrayIcon::isSystemTrayAvailable(); }

void SystemTrayHost::setIcon(const QIcon& icon) { icon_->setIcon(icon); }

void SystemTrayHost::setToolTip(const QString& text) { icon_->setToolTip(text); }

void SystemTrayHost::show() {
  // On a platform that puts no window on a screen, the icon is never shown.
  if (display::showsWindows()) icon_->show();
}

void SystemTrayHost::setClickHandler(ClickHandler handler) { onClick_ = std::move(handler); }

void SystemTrayHost::popUpMenu(QMenu& menu) {
  const QRect area = icon_->geometry();
  // When the icon reports no valid geometry, the menu opens at the cursor; exec returns only once
  // the menu has closed.
  menu.exec(area.isValid() ? area.bottomLeft() : QCursor::pos());
}

}  // namespace orvanta
