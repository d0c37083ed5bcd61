#include "ui/design_system_v2.hpp"

#include "ui/bright_scroller.hpp"
#include "ui/color_hex.hpp"
#include "ui/fonts.hpp"
#include "ui/theme_manager.hpp"

#include <QFocusEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace orvanta {
namespace {

bool dark() { return ThemeManager::shared().isDark(); }

struct MethodColors {
  QColor background;
  QColor text;
};

MethodColors methodColors(const QString& upperMethod) {
  if (upperMethod == QLatin1String("GET")) {
    // Dark: the accent laid thinly over the page, as the other soft-accent
    // fills of the dark theme are, so the accent text stays legible.
    return {dark() ? colorFromHex(u"#FF8A6B", 0.18) : DSV2::softAccentFill(), themedColor(u"#FF8A6B", u"#F5451E")};
  }
  if (upperMethod == QLatin1String("POST")) {
    return {themedColor(u"#B43E26", u"#FFE0D6"), themedColor(u"#FFF1EC", u"#7A210D")};
  }
  if (upperMethod == QLatin1String("PUT") || upperMethod == QLatin1String("PATCH")) {
    return {themedColor(u"#1E1E1E", u"#F7F7F6"), themedColor(u"#FF8A6B", u"#F5451E")};
  }
  if (upperMethod == QLatin1String("DELETE")) {
    return {themedColor(u"#FFB4AB", u"#DC2626", 0.12), themedColor(u"#FFB4AB", u"#DC2626")};
  }
  return {themedColor(u"#1E1E1E", u"#F7F7F6"), themedColor(u"#C9C5C4", u"#5F5F5F")};
}

}  // namespace

TerminalScrollView::TerminalScrollView(QWidget* parent) : Panel(parent) {}

void TerminalScrollView::showFocusOf(QWidget* textView) {
  textView_ = textView;
  textView->installEventFilter(this);
}

bool TerminalScrollView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == textView_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    if (event->type() == QEvent::FocusIn) focusRing_.focusIn(static_cast<QFocusEvent*>(event)->reason());
    update();
  }
  return Panel::eventFilter(watched, event);
}

void TerminalScrollView::paintEvent(QPaintEvent* event) {
  Panel::paintEvent(event);
  if (textView_ == nullptr || !focusRing_.shown(*textView_)) return;
  QPainter painter(this);
  paintFocusRing(painter, rect(), layerStyle().cornerRadius);
}

const QFont& DSV2::fontTitleLg() {
  static const QFont font = systemFont(18, FontWeight::semibold);
  return font;
}
const QFont& DSV2::fontTitleMd() {
  static const QFont font = systemFont(16, FontWeight::semibold);
  return font;
}
const QFont& DSV2::fontTitleSm() {
  static const QFont font = systemFont(14, FontWeight::semibold);
  return font;
}
const QFont& DSV2::fontBodyLg() {
  static const QFont font = systemFont(15, FontWeight::regular);
  return font;
}
const QFont& DSV2::fontBodyMd() {
  static const QFont font = systemFont(13, FontWeight::regular);
  return font;
}
const QFont& DSV2::fontBodySm() {
  static const QFont font = systemFont(12, FontWeight::regular);
  return font;
}
const QFont& DSV2::fontLabelMd() {
  static const QFont font = systemFont(12, FontWeight::medium);
  return font;
}
const QFont& DSV2::fontLabelSm() {
  static const QFont font = systemFont(11, FontWeight::medium);
  return font;
}
const QFont& DSV2::fontMonoMd() {
  static const QFont font = monospacedSystemFont(12, FontWeight::regular);
  return font;
}
const QFont& DSV2::fontMonoSm() {
  static const QFont font = monospacedSystemFont(11, FontWeight::regular);
  return font;
}

QColor DSV2::codeBackground() { return dark() ? colorFromHex(u"#0E0E0E", 0.3) : colorFromHex(u"#D9D9D8", 0.2); }

QColor DSV2::softAccentFill() { return themedColor(u"#FF8A6B", u"#FFF1EC"); }

QColor DSV2::subtleShadow() {
  QColor shadow(Qt::black);
  shadow.setAlphaF(dark() ? 0.24F : 0.06F);
  return shadow;
}

FlatButton* DSV2::makeGradientButton(const QString& title, QObject* target, std::function<void()> action) {
  auto* button = new FlatButton(title);
  button->setLayerStyle({.background = themedColor(u"#FF8A6B", u"#F5451E"), .cornerRadius = 12});
  button->setShadow({.color = subtleShadow(), .opacity = dark() ? 0.0 : 1.0, .radius = 10, .offset = {0, 4}});
  button->setFont(fontLabelMd());
  button->setTitleColor(Qt::white);
  button->setFixedHeight(38);
  if (target != nullptr && action) {
    QObject::connect(button, &QPushButton::clicked, target, [action = std::move(action)] { action(); });
  }
  return button;
}

DSV2::TerminalTextView DSV2::makeTerminalTextView() {
  auto* scrollView = new TerminalScrollView;
  scrollView->setLayerStyle({.background = themedColor(u"#0E0E0E", u"#F7F7F6"),
                             .cornerRadius = 16,
                             .borderWidth = 1,
                             .borderColor = themedColor(u"#4A4A4A", u"#E5E5E0")});
  auto* layout = new QVBoxLayout(scrollView);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);

  auto* textView = new QTextEdit;
  textView->setFrameShape(QFrame::NoFrame);
  textView->setReadOnly(true);
  textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  textView->setFont(fontMonoMd());
  textView->document()->setDefaultFont(fontMonoMd());
  textView->document()->setDocumentMargin(16);
  setTextColor(textView, themedColor(u"#E5E2E1", u"#1F1F1F"));
  QPalette palette = textView->palette();
  palette.setColor(QPalette::Base, themedColor(u"#0E0E0E", u"#F7F7F6"));
  textView->setPalette(palette);
  // The frame's rounded fill shows through; a square fill would cover its
  // corners.
  textView->setAutoFillBackground(false);
  textView->viewport()->setAutoFillBackground(false);
  textView->setVerticalScrollBar(new BrightScroller);
  textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(textView);
  scrollView->showFocusOf(textView);
  return {scrollView, textView};
}

LayerLabel* DSV2::makeMethodTag(const QString& method) {
  const QString text = method.toUpper();
  const MethodColors colors = methodColors(text);
  auto* tag = new LayerLabel(text);
  tag->setFont(fontLabelSm());
  tag->setAlignment(Qt::AlignCenter);
  tag->setLayerStyle({.background = colors.background, .cornerRadius = 9999});
  setTextColor(tag, colors.text);
  tag->setContentsMargins(2, 0, 2, 0);
  tag->setMinimumWidth(54);
  tag->setFixedHeight(22);
  return tag;
}

}  // namespace orvanta
