#include "shell/main_window_controller.hpp"

#include "platform/main_queue.hpp"
#include "shell/conversations_split_view_controller.hpp"
#include "ui/focus_ring_state.hpp"
#include "ui/keyboard_scrolling.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace orvanta {
namespace {

// Room for a title bar and borders until the window manager tells the real
// frame.
constexpr QMargins assumedFrame{4, 32, 4, 4};

}  // namespace

MainWindowController::MainWindowController(TarnlinkCoreManager* coreServer, BridgeLogger* logger)
    : QWidget(nullptr, Qt::Window),
      contentViewController_(new ConversationsSplitViewController(this, coreServer, logger)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(contentViewController_);
  setWindowTitle(QStringLiteral("Orvanta"));
  fitIntoScreen(assumedFrame);
  // Whatever the keyboard moves focus to is scrolled into view, wherever
  // the move came from (Tab from the sidebar into a page too).
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now != nullptr && now->window() == this && KeyboardUse::inUse(*now)) scrollIntoView(*now);
  });
}

MainWindowController::Placement MainWindowController::placementInside(const QRect& available, const QMargins& frame,
                                                                     const QSize& wanted,
                                                                     const std::optional<QRect>& current) {
  const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
  // The minimum gives way only where the area itself is smaller.
  const QSize minimum = minimumContentSize.boundedTo(room);
  const QSize size = (current ? current->size() : wanted).boundedTo(room).expandedTo(minimum);
  QRect content(current ? current->topLeft() : QPoint(0, 0), size);
  if (!current) content.moveCenter(available.center());
  QRect outer = content.marginsAdded(frame);
  // Right and bottom edges first, then left and top: the title bar wins.
  if (outer.right() > available.right()) outer.moveRight(available.right());
  if (outer.bottom() > available.bottom()) outer.moveBottom(available.bottom());
  if (outer.left() < available.left()) outer.moveLeft(available.left());
  if (outer.top() < available.top()) outer.moveTop(available.top());
  return {minimum, outer.marginsRemoved(frame)};
}

void MainWindowController::fitIntoScreen(const QMargins& frame) {
  placedFor_ = frame;
  const QScreen* screen = this->screen();
  if (screen == nullptr) {
    setMinimumSize(minimumContentSize);
    resize(contentSize);
    return;
  }
  const bool shown = isVisible();
  const Placement placement =
      placementInside(screen->availableGeometry(), frame, contentSize, shown ? std::optional(geometry()) : std::nullopt);
  setMinimumSize(placement.minimum);
  if (placement.content != geometry()) setGeometry(placement.content);
}

QMargins MainWindowController::measuredFrame() const {
  // Asked of the native window: the widget's own record of the frame is
  // brought up to date only by moves and resizes.
  if (const QWindow* handle = windowHandle()) return handle->frameMargins();
  const QRect outer = frameGeometry();
  const QRect inner = geometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

void MainWindowController::refitForMeasuredFrame() {
  if (!isVisible() || isMinimized() || isMaximized() || isFullScreen()) return;
  const QMargins frame = measuredFrame();
  if (frame != placedFor_) fitIntoScreen(frame);
}

void MainWindowController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  // The frame the window was placed for is a guess until the window manager
  // tells the real one.
  placedFor_ = {};
  if (QWindow* handle = windowHandle()) handle->installEventFilter(this);
  runOnMainQueue(this, [this] { refitForMeasuredFrame(); });
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event) {
  // The window manager has framed the window by the time it is exposed.
  if (watched == windowHandle() && event->type() == QEvent::Expose) refitForMeasuredFrame();
  return QWidget::eventFilter(watched, event);
}

bool MainWindowController::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  // The window manager may also tell its frame with a move or a resize; a
  // move by the user leaves the frame as it was and the window where it was
  // put.
  if (event->type() == QEvent::Move || event->type() == QEvent::Resize) refitForMeasuredFrame();
  return handled;
}

void MainWindowController::closeEvent(QCloseEvent* event) {
  // Kept, not released: the widget is only hidden.
  event->accept();
  emit closed();
}

}  // namespace orvanta
