#include "shell/main_window_controller.hpp"

#include "platform/main_queue.hpp"
#include "shell/conversations_split_view_controller.hpp"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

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
}

void MainWindowController::fitIntoScreen(const QMargins& frame) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    setMinimumSize(minimumContentSize);
    resize(contentSize);
    return;
  }
  const QRect available = screen->availableGeometry();
  const QSize room = available.size().shrunkBy(frame);
  // The minimum gives way only where the screen itself is smaller.
  setMinimumSize(minimumContentSize.boundedTo(room));
  const bool shown = isVisible();
  resize((shown ? size() : contentSize).boundedTo(room).expandedTo(minimumSize()));
  // The content centred at first, where it is afterwards; then moved as
  // little as needed for the frame to lie inside the available area.
  QRect inner(shown ? geometry().topLeft() : QPoint(0, 0), size());
  if (!shown) inner.moveCenter(available.center());
  const QRect outer = inner.marginsAdded(frame);
  QPoint shift;
  if (outer.right() > available.right()) shift.setX(available.right() - outer.right());
  if (outer.left() + shift.x() < available.left()) shift.setX(available.left() - outer.left());
  if (outer.bottom() > available.bottom()) shift.setY(available.bottom() - outer.bottom());
  if (outer.top() + shift.y() < available.top()) shift.setY(available.top() - outer.top());
  if (shown && shift.isNull()) return;
  inner.translate(shift);
  // A shown window is placed by its frame; before that the frame is not
  // known and the content's place is given.
  move(shown ? inner.topLeft() - QPoint(frame.left(), frame.top()) : inner.topLeft());
}

QMargins MainWindowController::measuredFrame() const {
  const QRect outer = frameGeometry();
  const QRect inner = geometry();
  return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
          outer.bottom() - inner.bottom()};
}

void MainWindowController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  // The window manager tells the frame's size once the window is shown.
  runOnMainQueue(this, [this] {
    if (isVisible()) fitIntoScreen(measuredFrame());
  });
}

void MainWindowController::closeEvent(QCloseEvent* event) {
  // Kept, not released: the widget is only hidden.
  event->accept();
  emit closed();
}

}  // namespace orvanta
