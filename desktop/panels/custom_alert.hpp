#pragma once
// The settings page's dialogs: a box drawn over the window's content on a
// dimmed overlay, faded in and out, or the system's modal alert when there is
// no window to draw in. A success dialog tells that settings were saved or
// the log cleared; an error dialog tells what failed instead.

#include "platform/alert_presenter.hpp"
#include "ui/layer_style.hpp"
#include "ui/opacity_fader.hpp"
#include "ui/panel.hpp"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;

namespace orvanta {

class FlatButton;
class ImageView;

class CustomAlert {
public:
  CustomAlert() = delete;

  // Shows the dialog over parentWindow's content, or as a modal system alert
  // when parentWindow is null (returning when it is dismissed). The
  // message's lines stay lines; inside each, control characters (the
  // direction controls of a value from outside among them) are written
  // visibly, as every view of outside text writes them. The box is
  // 360 × 240, taller when its title and message (at most three lines of it)
  // need more, so that the icon, the title, the message and OK keep their
  // gaps.
  static void showSuccess(const QString& title, const QString& message, QWidget* parentWindow);
  // The same with the error symbol. A long message is shown whole: the box
  // grows with it up to the height its window (and the screen) offers, and
  // beyond that the message scrolls.
  static void showError(const QString& title, const QString& message, QWidget* parentWindow);

private:
  static void present(bool error, const QString& title, const QString& message, QWidget* parentWindow);
};

// The overlay covering a window's content while a dialog shows: black at 0.5
// with the box centred on it. A click outside the box closes it; no click
// reaches the views beneath. It is modal for the keyboard too: while it
// shows, focus sits on its OK button (Tab keeps it there), keys meant for the
// views beneath go to it instead, Return or Enter presses OK, Escape closes
// it, the arrow and page keys scroll an error box's message, and focus goes
// back where it was when it closes. A dialog opened by a key press (Return
// in a port field, Space on Save) is not closed by that same press on its
// way to the views beneath, nor by anything else of that key's hold (the
// application's KeyHolds spends it as the dialog opens), however the
// platform repeats it: only a press after the key's release, another key,
// or a click acts on it.
class CustomAlertOverlay : public QWidget {
  Q_OBJECT
public:
  enum class Kind { success, error };

  static constexpr int boxWidth = 360;
  static constexpr int boxHeight = 240;
  static constexpr int fadeMs = 200;

  Kind kind() const { return kind_; }
  QWidget* alertBox() const { return alertBox_; }
  QLabel* titleLabel() const { return titleLabel_; }
  QLabel* messageLabel() const { return messageLabel_; }
  // The area the error box's message scrolls in; none in a success box.
  QScrollArea* messageScrollArea() const { return messageScrollArea_; }
  FlatButton* okButton() const { return okButton_; }
  // The image of the icon: the "shrimp_icon" resource, or the fallback
  // symbol tinted (none shown when neither can be read).
  ImageView* iconImage() const { return iconImage_; }
  // 0 to 1.
  qreal opacity() const;

  // Fades the overlay out, then removes it. Harmless when already closing.
  void closeAlert();

protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  friend class CustomAlert;

  CustomAlertOverlay(QWidget* contentView, Kind kind);
  void setupContent(const QString& title, const QString& message);
  QWidget* makeSuccessIcon();
  void placeBox();
  // The height the box may take: its window's, within the screen, less a
  // margin.
  int availableHeight() const;
  // Takes the keyboard: remembers the window's focus and moves it to OK.
  void takeFocus();
  void restoreFocus();
  // The overlay on top of its window's other open overlays.
  bool isFrontmost() const;
  bool isKeyForViewBeneath(QObject* receiver, QEvent* event) const;
  // A key press the dialog takes no action on.
  bool holdsBack(const QKeyEvent& event) const;
  // Scrolls an error box's message for an arrow or page key; false for any
  // other key, or in a box without one.
  bool scrollMessage(int key);

  const Kind kind_;
  Panel* const alertBox_;
  QLabel* titleLabel_ = nullptr;
  QLabel* messageLabel_ = nullptr;
  QScrollArea* messageScrollArea_ = nullptr;
  FlatButton* okButton_ = nullptr;
  ImageView* iconImage_ = nullptr;
  OpacityFader fader_;
  const ShadowStyle shadow_;
  QPointer<QWidget> focusBefore_;
  bool closing_ = false;
  // Set on the turn of the event loop after the dialog opened: the key
  // event being delivered when it opened is swallowed, not acted on.
  bool takesKeys_ = false;
};

}  // namespace orvanta
