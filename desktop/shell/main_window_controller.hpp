#pragma once
// The application's one main window: "Orvanta", 1000 × 700 at first, never
// smaller than 860 × 560, centred on the screen, holding the split view. On
// a screen with less room (a small or scaled screen) it opens as large as
// the screen's available area allows, frame included, and never reaches
// beyond it.
// Closing it only hides it (showing it again reuses it) and sends the
// application back to menu-bar-only mode. Main thread only.

#include <QWidget>

namespace orvanta {

class ConversationsSplitViewController;

class MainWindowController : public QWidget {
  Q_OBJECT
public:
  static constexpr QSize contentSize{1000, 700};
  static constexpr QSize minimumContentSize{860, 560};

  MainWindowController();

  ConversationsSplitViewController* contentViewController() const { return contentViewController_; }

  // The window is closing: the application goes back to accessory mode,
  // unless it already is in it or launch has not published the delegate.
  void windowWillClose();

signals:
  // The window has been closed (hidden).
  void closed();

protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  // Sizes (not above the content size) and places the window so that its
  // frame lies inside the screen's available area; frame is the room the
  // window's frame takes around the content.
  void fitIntoScreen(const QMargins& frame);
  QMargins measuredFrame() const;

  ConversationsSplitViewController* const contentViewController_;
};

}  // namespace orvanta
