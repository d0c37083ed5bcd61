#include "panels/custom_alert.hpp"

#include "panels/panel_helpers.hpp"
#include "platform/folders.hpp"
#include "platform/platform_services.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/grapheme_text.hpp"
#include "ui/image_view.hpp"
#include "ui/key_holds.hpp"
#include "ui/language_manager.hpp"
#include "ui/palette.hpp"
#include "ui/symbol_image.hpp"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace orvanta {
namespace {

constexpr int messageLinesShown = 3;
// The error box grows with its message, but stays this far inside the
// window.
constexpr int windowMargin = 20;

// The application's "shrimp_icon" image among the bundle's resources.
QString shrimpIconPath() {
  return folders::resourcesPath(folders::bundlePath()) + QStringLiteral("/shrimp_icon.png");
}

// The message's own lines stay lines; inside each, what the values from
// outside hold (a direction control in a path, say) shows by the rule every
// view of outside text follows. A value that could break a line is made
// safe where it is put into the message.
QString shownMessage(const QString& message) {
  QStringList lines = message.split(QLatin1Char('\n'));
  for (QString& line : lines) line = escapeControlCharacters(line);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

void CustomAlert::showSuccess(const QString& title, const QString& message, QWidget* parentWindow) {
  present(false, title, message, parentWindow);
}

void CustomAlert::showError(const QString& title, const QString& message, QWidget* parentWindow) {
  present(true, title, message, parentWindow);
}

void CustomAlert::present(bool error, const QString& title, const QString& message, QWidget* parentWindow) {
  // A key held as the dialog opens (the Return that saved, say) acts on it
  // only once released and pressed again, however the platform repeats it.
  if (KeyHolds* holds = KeyHolds::ofApplication()) holds->spendHeldKeys();
  const QString shown = shownMessage(message);
  if (parentWindow == nullptr) {
    PlatformServices::alertPresenter().runModal(
        nullptr, AlertRequest{title, shown, error ? AlertStyle::critical : AlertStyle::informational,
                              {localized(QStringLiteral("settings.confirm"))}});
    return;
  }
  QWidget* contentView = parentWindow->window();
  auto* overlay =
      new CustomAlertOverlay(contentView, error ? CustomAlertOverlay::Kind::error : CustomAlertOverlay::Kind::success);
  overlay->setupContent(title, shown);
  overlay->setGeometry(contentView->rect());
  overlay->raise();
  overlay->show();
  overlay->takeFocus();
  QMetaObject::invokeMethod(
      overlay, [overlay] { overlay->takesKeys_ = true; }, Qt::QueuedConnection);
  overlay->fader_.fadeTo(1.0, CustomAlertOverlay::fadeMs, QEasingCurve::Linear);
}

CustomAlertOverlay::CustomAlertOverlay(QWidget* contentView, Kind kind)
    : QWidget(contentView),
      kind_(kind),
      alertBox_(new Panel(this)),
      fader_(this, 0.0),
      shadow_{.color = Qt::black, .opacity = 0.3, .radius = 20, .offset = {0, 10}} {
  // It keeps covering the content when the window is resized.
  contentView->installEventFilter(this);
  // Keys meant for the views beneath are caught on their way.
  qApp->installEventFilter(this);
}

void CustomAlertOverlay::setupContent(const QString& title, const QString& message) {
  alertBox_->setLayerStyle({.background = Palette::surface(), .cornerRadius = 16});

  auto* column = new QVBoxLayout(alertBox_);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignTop);

  column->addWidget(makeSuccessIcon(), 0, Qt::AlignHCenter);
  column->addSpacing(16);

  titleLabel_ = makeLabel(title, DSV2::fontTitleLg(), Palette::primaryText(), alertBox_);
  titleLabel_->setAlignment(Qt::AlignCenter);
  titleLabel_->setWordWrap(true);
  column->addWidget(titleLabel_);
  column->addSpacing(8);

  messageLabel_ = makeLabel(message, DSV2::fontBodyMd(), Palette::secondaryText(), alertBox_);
  messageLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  messageLabel_->setWordWrap(true);
  if (kind_ == Kind::success) {
    // At most three lines: the rest is cut off.
    messageLabel_->setMaximumHeight(messageLinesShown * messageLabel_->fontMetrics().lineSpacing());
    column->addWidget(messageLabel_);
  } else {
    // What failed is never cut: placeBox() gives the area the message's
    // whole height when the box can grow that far, else it scrolls.
    messageScrollArea_ = makeClearScrollArea(messageLabel_, true, Qt::ScrollBarAlwaysOff, alertBox_);
    column->addWidget(messageScrollArea_);
  }
  column->addSpacing(24);

  okButton_ = DSV2::makeGradientButton(localized(QStringLiteral("settings.confirm")), this, [this] { closeAlert(); });
  okButton_->setFixedWidth(120);
  column->addWidget(okButton_, 0, Qt::AlignHCenter);
  placeBox();
}

QWidget* CustomAlertOverlay::makeSuccessIcon() {
  auto* holder = new QWidget(alertBox_);
  holder->setFixedSize(80, 80);
  iconImage_ = new ImageView(holder);
  iconImage_->setGeometry(8, 8, 64, 64);
  if (kind_ == Kind::error) {
    if (const std::optional<SymbolImage> symbol = SymbolImage::named(QStringLiteral("xmark.octagon.fill"))) {
      iconImage_->setImage(symbol->withConfiguration(64, FontWeight::regular));
    }
    iconImage_->setTint(Palette::error());
    return holder;
  }
  // The application's own image when it has one, drawn as it is; else the
  // green check symbol.
  const QString shrimp = shrimpIconPath();
  if (QFileInfo::exists(shrimp)) {
    auto* picture = new QLabel(holder);
    picture->setObjectName(QStringLiteral("shrimpIcon"));
    picture->setGeometry(8, 8, 64, 64);
    picture->setPixmap(QPixmap(shrimp).scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    picture->setAlignment(Qt::AlignCenter);
    iconImage_->hide();
    return holder;
  }
  if (const std::optional<SymbolImage> symbol = SymbolImage::named(QStringLiteral("checkmark.circle.fill"))) {
    iconImage_->setImage(symbol->withConfiguration(64, FontWeight::regular));
  }
  iconImage_->setTint(Palette::success());
  return holder;
}

qreal CustomAlertOverlay::opacity() const { return fader_.opacity(); }

int CustomAlertOverlay::availableHeight() const {
  int available = height();
  if (const QScreen* shown = screen()) available = std::min(available, shown->availableGeometry().height());
  return std::max(boxHeight, available - 2 * windowMargin);
}

void CustomAlertOverlay::placeBox() {
  int height = boxHeight;
  QLayout* column = alertBox_->layout();
  if (messageScrollArea_ == nullptr && column != nullptr) {
    // A title or message of more lines than the box was drawn for makes it
    // taller, so that every gap keeps its size and nothing overlaps.
    height = std::clamp(column->heightForWidth(boxWidth), boxHeight, availableHeight());
  } else if (column != nullptr) {
    const QMargins margins = column->contentsMargins();
    const int messageWidth = boxWidth - margins.left() - margins.right();
    const int messageHeight = messageLabel_->heightForWidth(messageWidth);
    messageScrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    messageScrollArea_->setFixedHeight(messageHeight);
    column->invalidate();
    const int needed = column->heightForWidth(boxWidth);
    height = std::clamp(needed, boxHeight, availableHeight());
    // Too tall for the room there is: the message gives up the difference
    // and scrolls. (The scroll bar is set either way, never left to appear
    // as needed: appearing, it would narrow the message and make it taller.)
    if (needed > height) {
      messageScrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      messageScrollArea_->setFixedHeight(std::max(messageHeight - (needed - height), 0));
    }
  }
  alertBox_->setGeometry((width() - boxWidth) / 2, (this->height() - height) / 2, boxWidth, height);
  update();
}

void CustomAlertOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor dim(Qt::black);
  dim.setAlphaF(0.5F);
  painter.fillRect(rect(), dim);
  paintShadow(painter, QRectF(alertBox_->geometry()), 16, shadow_);
}

void CustomAlertOverlay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeBox();
}

void CustomAlertOverlay::mousePressEvent(QMouseEvent* event) {
  if (!alertBox_->geometry().contains(event->position().toPoint())) closeAlert();
  event->accept();
}

void CustomAlertOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

bool CustomAlertOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  if (event->type() == QEvent::KeyPress) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool own = widget != nullptr && (widget == this || isAncestorOf(widget));
    if (own && holdsBack(*static_cast<QKeyEvent*>(event))) return true;
  }
  // OK would take the arrow keys for moving the focus, which stays on it.
  if (watched == okButton_ && event->type() == QEvent::KeyPress &&
      scrollMessage(static_cast<QKeyEvent*>(event)->key())) {
    return true;
  }
  if (isKeyForViewBeneath(watched, event)) {
    okButton_->setFocus(Qt::OtherFocusReason);
    if (event->type() == QEvent::KeyPress) keyPressEvent(static_cast<QKeyEvent*>(event));
    return true;
  }
  return false;
}

// The press that opened the dialog (still going up to the views beneath),
// and the repeats of a held key that would close it, leave it as it is.
bool CustomAlertOverlay::holdsBack(const QKeyEvent& event) const {
  if (!takesKeys_) return true;
  const int key = event.key();
  const bool closes =
      key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Space;
  return closes && event.isAutoRepeat();
}

bool CustomAlertOverlay::isKeyForViewBeneath(QObject* receiver, QEvent* event) const {
  const QEvent::Type type = event->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
  auto* widget = qobject_cast<QWidget*>(receiver);
  if (widget == nullptr || widget == this || isAncestorOf(widget)) return false;
  return widget->window() == window() && isFrontmost();
}

bool CustomAlertOverlay::isFrontmost() const {
  if (closing_ || okButton_ == nullptr || !isVisible()) return false;
  const QObjectList& siblings = parentWidget()->children();
  for (qsizetype i = siblings.size() - 1; i >= 0; --i) {
    const auto* overlay = qobject_cast<const CustomAlertOverlay*>(siblings[i]);
    if (overlay != nullptr && !overlay->closing_ && overlay->isVisible()) return overlay == this;
  }
  return false;
}

void CustomAlertOverlay::takeFocus() {
  QWidget* current = window()->focusWidget();
  if (current != nullptr && !isAncestorOf(current)) focusBefore_ = current;
  okButton_->setFocus(Qt::OtherFocusReason);
}

void CustomAlertOverlay::restoreFocus() {
  // Only when focus is still the overlay's (not taken by a dialog above).
  const QWidget* current = window()->focusWidget();
  if (current != nullptr && current != this && !isAncestorOf(current)) return;
  if (focusBefore_ != nullptr && focusBefore_->isVisible() && focusBefore_->isEnabled()) {
    focusBefore_->setFocus(Qt::OtherFocusReason);
  } else {
    okButton_->clearFocus();
  }
}

void CustomAlertOverlay::keyPressEvent(QKeyEvent* event) {
  event->accept();
  if (holdsBack(*event)) return;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) okButton_->click();
      break;
    case Qt::Key_Escape:
      closeAlert();
      break;
    default:
      scrollMessage(event->key());
      break;
  }
}

// The message scrolls under the arrow and page keys; focus stays on OK.
bool CustomAlertOverlay::scrollMessage(int key) {
  const bool page = key == Qt::Key_PageUp || key == Qt::Key_PageDown;
  const bool up = key == Qt::Key_Up || key == Qt::Key_PageUp;
  if (messageScrollArea_ == nullptr || (!page && key != Qt::Key_Up && key != Qt::Key_Down)) return false;
  QScrollBar* bar = messageScrollArea_->verticalScrollBar();
  const int step = page ? bar->pageStep() : bar->singleStep();
  bar->setValue(bar->value() + (up ? -step : step));
  return true;
}

bool CustomAlertOverlay::focusNextPrevChild(bool) {
  // The OK button is the box's one control: Tab and Backtab stay on it.
  okButton_->setFocus(Qt::TabFocusReason);
  return true;
}

void CustomAlertOverlay::closeAlert() {
  if (!closing_) {
    closing_ = true;
    restoreFocus();
  }
  fader_.fadeTo(0.0, fadeMs, QEasingCurve::Linear, [this] {
    hide();
    deleteLater();
  });
}

}  // namespace orvanta
