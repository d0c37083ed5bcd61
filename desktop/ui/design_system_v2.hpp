#pragma once
// DSV2, the shared design: ten font tokens, three colour tokens that follow
// the theme in force, and three factories (a flat accent button, a
// read-only monospaced text area, an HTTP-method pill). It keeps no state of
// its own. Main thread only.
//
// The factories read the theme once, when they build, and register for
// nothing: a caller that follows theme changes recolours the views it got.

#include "ui/flat_button.hpp"
#include "ui/focus_ring_state.hpp"
#include "ui/layer_label.hpp"
#include "ui/panel.hpp"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QTextEdit;

namespace orvanta {

// The rounded, bordered frame of a terminal text area; it holds the text
// view and its scroller, and shows a ring inside its edge while the text
// view has focus from the keyboard.
class TerminalScrollView : public Panel {
  Q_OBJECT
public:
  explicit TerminalScrollView(QWidget* parent = nullptr);

  // The text view whose focus the frame shows.
  void showFocusOf(QWidget* textView);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  QPointer<QWidget> textView_;
  FocusRingState focusRing_;
};

class DSV2 {
public:
  DSV2() = delete;

  // Font tokens: made once, on first use, never changed.
  static const QFont& fontTitleLg();  // system 18 semibold
  static const QFont& fontTitleMd();  // system 16 semibold
  static const QFont& fontTitleSm();  // system 14 semibold
  static const QFont& fontBodyLg();   // system 15 regular
  static const QFont& fontBodyMd();   // system 13 regular
  static const QFont& fontBodySm();   // system 12 regular
  static const QFont& fontLabelMd();  // system 12 medium
  static const QFont& fontLabelSm();  // system 11 medium
  static const QFont& fontMonoMd();   // monospaced 12 regular
  static const QFont& fontMonoSm();   // monospaced 11 regular

  // Colour tokens: read from the theme in force on every call.
  static QColor codeBackground();  // Palette::codeShade, at 0.3 / at 0.2
  static QColor softAccentFill();  // Palette::softAccent, opaque in both
  static QColor subtleShadow();    // black at 0.24 / black at 0.06

  // A flat accent push button, 38 high, corner radius 12, white title in
  // fontLabelMd; in the light theme it casts a soft shadow. A click calls
  // action when a target is given; the call goes away with the target.
  static FlatButton* makeGradientButton(const QString& title, QObject* target = nullptr,
                                        std::function<void()> action = {});

  struct TerminalTextView {
    TerminalScrollView* scrollView;  // the rounded, bordered frame
    QTextEdit* textView;             // read-only, selectable, inside the frame
  };
  // A read-only, selectable monospaced text area in a rounded, bordered
  // frame, with a BrightScroller always shown. The text view draws no
  // background of its own: the frame's fill shows through (its palette's
  // Base colour holds the text view's background all the same).
  static TerminalTextView makeTerminalTextView();

  // A pill showing the method in upper case, coloured by the method, at
  // least 54 wide and exactly 22 high.
  static LayerLabel* makeMethodTag(const QString& method);
};

}  // namespace orvanta
