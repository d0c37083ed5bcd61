#pragma once
// The application's one main window: "Orvanta", 1000 × 700 at first, never
// smaller than 860 × 560, centred on the screen, holding the split view. On
// a screen with less room (a small or scaled screen) it opens as large as
// the screen's available area allows, frame included, and never reaches
// beyond it; where even the minimum does not fit, it takes the whole area
// (its pages scroll). It is placed again once the window manager has told
// the frame it draws.
// Closing it only hides it (showing it again reuses it) and sends the
// application back to menu-bar-only mode. Main thread only.

#include <QWidget>

#include <optional>

namespace orvanta {

class BridgeLogger;
class ConversationsSplitViewController;
class TarnlinkCoreManager;

class MainWindowController : public QWidget {
  Q_OBJECT
public:
  static constexpr QSize contentSize{1000, 700};
  static constexpr QSize minimumContentSize{860, 560};

  // Where the window's content goes and how small it may be made.
  struct Placement {
    QSize minimum;
    QRect content;
  };
  // The placement whose frame (the room frame takes around the content)
  // lies inside available: the content as large as wanted but not beyond
  // the room there is, never below the minimum unless the area itself is
  // smaller; centred in the area, or kept where current lies, moved as
  // little as needed, the title bar's edge last, so that it stays on screen.
  static Placement placementInside(const QRect& available, const QMargins& frame, const QSize& wanted,
                                   const std::optional<QRect>& current = std::nullopt);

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
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Sizes (not above the content size) and places the window so that its
  // frame lies inside its screen's available area; frame is the room the
  // window's frame takes around the content.
  void fitIntoScreen(const QMargins& frame);
  QMargins measuredFrame() const;
  // Places the window again once the window manager has told a frame other
  // than the one it was placed for (it does so some time after showing).
  void refitForMeasuredFrame();

  ConversationsSplitViewController* const contentViewController_;
  QMargins placedFor_;
};

}  // namespace orvanta
