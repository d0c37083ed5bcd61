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

class BridgeLogger;
class ConversationsSplitViewController;
class TarnlinkCoreManager;

class MainWindowController : public QWidget {
  Q_OBJECT
public:
  static constexpr QSize contentSize{1000, 700};
  static constexpr QSize minimumContentSize{860, 560};

  // The window over the service manager the pages use (none without it)
  // and the logger they show (the process's without it).
  explicit MainWindowController(TarnlinkCoreManager* coreServer = nullptr, BridgeLogger* logger = nullptr);

  ConversationsSplitViewController* contentViewController() const { return contentViewController_; }

signals:
  // The window has been closed (hidden). The application delegate sends
  // the application back to accessory mode then, once it has launched.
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
