/*
 * Shows short message bars, toasts, at the bottom centre of a page widget: showToast deletes any
 * toast already on the page, builds a ToastView, shows it, fades it in and schedules its fade-out,
 * after which the view hides and deletes itself. The view sizes itself to icon and label plus the
 * shadow's reach on every side, re-places itself when the page resizes, and paints the shadow and
 * rounded bar inside that margin. Toasts let mouse events through to the page.
 */
#include "ui/toast_presenter.hpp"

#include "platform/main_queue.hpp"
#include "ui/animation.hpp"
#include "ui/fonts.hpp"
#include "ui/image_view.hpp"
#include "ui/palette.hpp"
#include "ui/text_color.hpp"

#include <QEvent>
#include <QLabel>
#include <QPainter>

#include <cmath>

namespace orvanta {
namespace {

// Bar layout in logical pixels: the bar is 36 high with its bottom 40 above the page's bottom, and
// its width is icon leading plus icon plus spacing plus label plus trailing.
constexpr int barHeight = 36;
constexpr int barBottomMargin = 40;
constexpr int iconLeading = 14;
constexpr int iconSize = 16;
constexpr int iconLabelSpacing = 8;
constexpr int labelTrailing = 16;
// Fade-in and fade-out each take 300 ms.
constexpr int fadeMs = 300;

}  // namespace

QColor backgroundColor(ToastStyle style) {
  switch (style) {
    case ToastStyle::success: return Palette::success();
    case ToastStyle::warning: return Palette::info();
    case ToastStyle::error: return Palette::error();
  }
  // Reached only for a style outside the three cases; the colour is invalid.
  return {};
}

QString symbolName(ToastStyle style) {
  switch (style) {
    case ToastStyle::success: return QStringLiteral("checkmark.circle.fill");
    case ToastStyle::warning: return QStringLiteral("exclamationmark.triangle.fill");
    case ToastStyle::error: return QStringLiteral("xmark.octagon.fill");
  }
  return {};
}

ToastView::ToastView(QWidget* page, const QString& message, ToastStyle style)
    : QWidget(page),
      barStyle_{.background = backgroundColor(style), .cornerRadius = 12},
      shadow_{.color = Qt::black, .opacity = 0.3, .radius = 10, .offset = {0, 4}},
      icon_(new ImageView(this)),
      label_(new QLabel(message, this)),
      fader_(this, 1.0) {
  // showToast finds the previous toast by this object name to replace it.
  setObjectName(SharedToastPresenter::viewIdentifier);
  setAttribute(Qt::WA_TransparentForMouseEvents);

  // The message doubles as the icon's accessible description; with no image the icon stays empty
  // and the bar still shows.
  if (auto image = SymbolImage::named(symbolName(style), message)) {
    icon_->setImage(image->withConfiguration(14, FontWeight::semibold));
  }
  icon_->setTint(Qt::white);

  label_->setFont(systemFont(13, FontWeight::medium));
  setTextColor(label_, Qt::white);
  label_->setAlignment(Qt::AlignCenter);
  label_->setWordWrap(false);

  // The page's resizes come through eventFilter to re-place the toast; place() also positions it
  // right away.
  page->installEventFilter(this);
  place();
}

QRect ToastView::barGeometry() const {
  const int reach = shadowReach(shadow_);
  // The bar in the page's coordinates, without the shadow margin.
  return geometry().adjusted(reach, reach, -reach, -reach);
}

qreal ToastView::opacity() const { return fader_.opacity(); }

void ToastView::place() {
  const QWidget* page = parentWidget();
  if (page == nullptr) return;
  const QSize labelSize = label_->sizeHint();
  const int barWidth = iconLeading + iconSize + iconLabelSpacing + labelSize.width() + labelTrailing;
  // Example: a 400 x 300 page and a label 100 wide give a bar 14 + 16 + 8 + 100 + 16 = 154 wide at
  // x = (400 - 154) / 2 = 123 and y = 300 - 40 - 36 = 224.
  const QRect bar((page->width() - barWidth) / 2, page->height() - barBottomMargin - barHeight, barWidth, barHeight);
  const int reach = shadowReach(shadow_);
  // The widget grows by the shadow's reach on each side so the shadow is painted inside it.
  setGeometry(bar.adjusted(-reach, -reach, reach, reach));
  // The icon sits (36 - 16) / 2 = 10 below the bar's top, inside the reach margin.
  icon_->setGeometry(reach + iconLeading, reach + (barHeight - iconSize) / 2, iconSize, iconSize);
  label_->setGeometry(reach + iconLeading + iconSize + iconLabelSpacing, reach + (barHeight - labelSize.height()) / 2,
                      labelSize.width(), labelSize.height());
}

bool ToastView::eventFilter(QObject* watched, QEvent* event) {
  // Returning false lets the page handle its resize as usual.
  if (watched == parent() && event->type() == QEvent::Resize) place();
  return false;
}

void ToastView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF bar = QRectF(rect()).adjusted(shadowReach(shadow_), shadowReach(shadow_), -shadowReach(shadow_),
                                             -shadowReach(shadow_));
  paintShadow(painter, bar, barStyle_.cornerRadius, shadow_);
  paintLayer(painter, bar, barStyle_);
}

void ToastView::fadeIn() {
  fader_.setOpacity(0.0);
  fader_.fadeTo(1.0, fadeMs, easeOut());
}

void ToastView::scheduleFadeOut(double duration) {
  // Bound to the toast: a toast replaced (and destroyed) meanwhile drops it.
  runOnMainQueueAfter(static_cast<int>(std::lround(duration * 1000)), this, [this] { fadeOut(); });
}

void ToastView::fadeOut() {
  // Deleted only after the fade ends, and with deleteLater because this runs inside the fader's
  // callback.
  fader_.fadeTo(0.0, fadeMs, easeIn(), [this] {
    hide();
    deleteLater();
  });
}

void showToast(QWidget* page, const QString& message, ToastStyle style, double duration) {
  // A null page shows nothing.
  if (page == nullptr) return;
  // Only direct children with the toast's name are removed; deleting one also drops its pending
  // fade-out, which is bound to it.
  for (QWidget* child : page->findChildren<QWidget*>(SharedToastPresenter::viewIdentifier, Qt::FindDirectChildrenOnly)) {
    delete child;
  }
  auto* toast = new ToastView(page, message, style);
  // Raised above the page's other children so the toast is drawn on top.
  toast->raise();
  toast->show();
  toast->fadeIn();
  toast->scheduleFadeOut(duration);
}

}  // namespace orvanta
