/*
 * Implements the DSV2 tokens and factories and the terminal frame. Font tokens are function-local
 * statics, so each is built on its first call and the same object is returned after it; colour
 * tokens read Palette or isDarkTheme on every call. makeTerminalTextView nests a QTextEdit with a
 * BrightScroller in a TerminalScrollView and registers it with showFocusOf, after which the
 * frame's event filter repaints on the text view's focus changes and paintEvent draws the ring
 * over the frame. makeMethodTag gets its colours from methodColors for the upper-cased method.
 */
#include "ui/design_system_v2.hpp"

#include "ui/bright_scroller.hpp"
#include "ui/fonts.hpp"
#include "ui/palette.hpp"
#include "ui/text_color.hpp"
#include "ui/theme_manager.hpp"

#include <QFocusEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

namespace orvanta {
namespace {

// The pill's fill and the colour of its text.
struct MethodColors {
  QColor background;
  QColor text;
};

// Expects the method already upper-cased: it compares exactly, so "get" would fall to the default
// row.
MethodColors methodColors(const QString& upperMethod) {
  if (upperMethod == QLatin1String("GET")) {
    // Dark: the accent laid thinly over the page, as the other soft-accent
    // fills of the dark theme are, so the accent text stays legible.
    return {Palette::softAccent.themed(0.18, 1.0), Palette::accent()};
  }
  // POST: the deep accent with the colour made for text on it.
  if (upperMethod == QLatin1String("POST")) {
    return {Palette::deepAccent(), Palette::onDeepAccent()};
  }
  // PUT and PATCH share the inset fill with accent text.
  if (upperMethod == QLatin1String("PUT") || upperMethod == QLatin1String("PATCH")) {
    return {Palette::inset(), Palette::accent()};
  }
  // DELETE: the error colour as a faint fill at 0.12 under opaque error text.
  if (upperMethod == QLatin1String("DELETE")) {
    return {Palette::error(0.12), Palette::error()};
  }
  // Any other method, and the empty string, gets a neutral pill.
  return {Palette::inset(), Palette::secondaryText()};
}

}  // namespace

TerminalScrollView::TerminalScrollView(QWidget* parent) : Panel(parent) {}

// The text view is held in a QPointer, so paintEvent stops drawing the ring once that view is
// destroyed.
void TerminalScrollView::showFocusOf(QWidget* textView) {
  textView_ = textView;
  textView->installEventFilter(this);
}

bool TerminalScrollView::eventFilter(QObject* watched, QEvent* event) {
  // Only focus changes of the registered text view matter; everything else passes straight
  // through.
  if (watched == textView_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // Only FocusIn records its reason; FocusOut only repaints, and focusRing_.shown decides
    // whether a ring is still drawn.
    if (event->type() == QEvent::FocusIn) focusRing_.focusIn(static_cast<QFocusEvent*>(event)->reason());
    update();
  }
  // The event is handed on to Panel's filter, which decides whether it is consumed.
  return Panel::eventFilter(watched, event);
}

void TerminalScrollView::paintEvent(QPaintEvent* event) {
  // The frame's own fill and border are painted first, so the ring is drawn over them.
  Panel::paintEvent(event);
  if (textView_ == nullptr || !focusRing_.shown(*textView_)) return;
  QPainter painter(this);
  // The ring follows the frame's own corner radius, so it matches the rounded border.
  paintFocusRing(painter, rect(), layerStyle().cornerRadius);
}

const QFont& DSV2::fontTitleLg() {
  // Built on first call and kept for the program's life, so every caller shares one QFont.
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

// Dark reads the code shade at 0.3, light at 0.2.
QColor DSV2::codeBackground() { return Palette::codeShade.themed(0.3, 0.2); }

// The soft accent, opaque in both themes.
QColor DSV2::softAccentFill() { return Palette::softAccent(); }

QColor DSV2::subtleShadow() {
  QColor shadow(Qt::black);
  // Black with a stronger alpha in the dark theme, where the page is darker.
  shadow.setAlphaF(isDarkTheme() ? 0.24F : 0.06F);
  return shadow;
}

FlatButton* DSV2::makeGradientButton(const QString& title, QObject* target, std::function<void()> action) {
  auto* button = new FlatButton(title);
  // Despite its name, the fill is the flat accent colour, read once when the button is built.
  button->setLayerStyle({.background = Palette::accent(), .cornerRadius = 12});
  // Opacity 0 in the dark theme; the test finds no ShadowUnderlay for such a button.
  button->setShadow({.color = subtleShadow(), .opacity = isDarkTheme() ? 0.0 : 1.0, .radius = 10, .offset = {0, 4}});
  button->setFont(fontLabelMd());
  button->setTitleColor(Qt::white);
  button->setFixedHeight(38);
  // Passing target as the connection's context removes the connection when the target is
  // destroyed, so the action cannot outlive it; without a target or an action, clicks do nothing.
  if (target != nullptr && action) {
    QObject::connect(button, &QPushButton::clicked, target, [action = std::move(action)] { action(); });
  }
  return button;
}

DSV2::TerminalTextView DSV2::makeTerminalTextView() {
  auto* scrollView = new TerminalScrollView;
  // The fill and border are read once here; a later theme change does not recolour this frame.
  scrollView->setLayerStyle({.background = Palette::well(),
                             .cornerRadius = 16,
                             .borderWidth = 1,
                             .borderColor = Palette::border()});
  auto* layout = new QVBoxLayout(scrollView);
  // A 1-pixel margin keeps the text view inside the 1-pixel border, so the border stays visible.
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);

  auto* textView = new QTextEdit;
  textView->setFrameShape(QFrame::NoFrame);
  textView->setReadOnly(true);
  textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  textView->setFont(fontMonoMd());
  // The document gets the font as its default as well as the widget.
  textView->document()->setDefaultFont(fontMonoMd());
  // 16 pixels between the text and the frame on every side.
  textView->document()->setDocumentMargin(16);
  setTextColor(textView, Palette::primaryText());
  QPalette palette = textView->palette();
  palette.setColor(QPalette::Base, Palette::well());
  // Base is set to the frame's fill even though nothing paints it, so the palette reports the text
  // view's background.
  textView->setPalette(palette);
  // The frame's rounded fill shows through; a square fill would cover its
  // corners.
  textView->setAutoFillBackground(false);
  textView->viewport()->setAutoFillBackground(false);
  // QAbstractScrollArea takes ownership of the new scroll bar.
  textView->setVerticalScrollBar(new BrightScroller);
  // Always shown, so the text does not reflow when scrolling starts or stops; never horizontal, so
  // lines stay within the width.
  textView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  layout->addWidget(textView);
  // Must follow addWidget: the filter is installed on the text view that now sits inside this
  // frame.
  scrollView->showFocusOf(textView);
  return {scrollView, textView};
}

LayerLabel* DSV2::makeMethodTag(const QString& method) {
  // Upper-cased once, both for display and for the colour lookup.
  const QString text = method.toUpper();
  const MethodColors colors = methodColors(text);
  auto* tag = new LayerLabel(text);
  tag->setFont(fontLabelSm());
  tag->setAlignment(Qt::AlignCenter);
  // A radius far larger than any height; the test reads it back as 11 for a 54 by 22 tag, which is
  // half its height, so the ends are fully round.
  tag->setLayerStyle({.background = colors.background, .cornerRadius = 9999});
  setTextColor(tag, colors.text);
  // A 2-pixel inset on each side keeps long methods off the rounded ends; the minimum width keeps
  // short methods such as GET the same width as the others.
  tag->setContentsMargins(2, 0, 2, 0);
  tag->setMinimumWidth(54);
  tag->setFixedHeight(22);
  return tag;
}

}  // namespace orvanta
