#pragma once
// The sidebar: the 72-pixel icon rail on the left of the main window. One
// icon row per page (Wrenfold console, Cobaltfin console, connected
// instances), a title tooltip beside the row under the mouse, and three icon
// buttons at the bottom: settings, help and quit. It tells its delegate which
// row was chosen or that settings was clicked; it shows no page itself.
// Main thread only.

#include "shell/conversation.hpp"
#include "shell/sidebar_bottom_button.hpp"
#include "shell/sidebar_table_view.hpp"
#include "ui/panel.hpp"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QString>
#include <QWidget>

namespace orvanta {

class SidebarViewController;

// Told what the user chose in the sidebar.
class SidebarViewControllerDelegate {
public:
  // A row was selected.
  virtual void sidebarViewController(SidebarViewController& sidebar, const Conversation& conversation) = 0;
  // The settings button was clicked.
  virtual void sidebarViewControllerDidSelectSettings(SidebarViewController& sidebar) = 0;

  virtual ~SidebarViewControllerDelegate() = default;
};

class SidebarViewController : public Panel {
  Q_OBJECT
public:
  // The rail's width in the main window.
  static constexpr int railWidth = 72;
  // The help web site, opened in the default browser.
  static inline const QString helpWebsiteAddress = QStringLiteral("https://orvanta.app/");

  explicit SidebarViewController(QWidget* parent = nullptr);

  SidebarViewControllerDelegate* delegate() const { return delegate_; }
  // The delegate must outlive the sidebar (the split view owns both).
  void setDelegate(SidebarViewControllerDelegate* delegate) { delegate_ = delegate; }

  const QList<Conversation>& conversations() const { return conversations_; }
  SidebarTableView* tableView() const { return tableView_; }
  Panel* hoverTooltipContainer() const { return hoverTooltipContainer_; }
  QLabel* hoverTooltipLabel() const { return hoverTooltipLabel_; }
  Panel* rightDivider() const { return rightDivider_; }
  SidebarBottomButton* settingsButton() const { return settingsButton_; }
  SidebarBottomButton* helpButton() const { return helpButton_; }
  SidebarBottomButton* quitButton() const { return quitButton_; }

  // Restyles every row view: selected when it is the selected row, hovered
  // as it is.
  void restyleVisibleCells();

  // The button actions.
  void showSettingsMenu();
  void openHelpWebsite();
  void quitApplication();

protected:
  void resizeEvent(QResizeEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  // Forgets every hover (rows and buttons) and hides the title tooltip: the
  // pointer's leaving is not reported while the window is hidden.
  void clearHover();
  void loadConversations();
  void styleView();
  void applyViewColors();
  void configureTable();
  void configureButtons();
  void configureButton(SidebarBottomButton* button, const QString& symbol, const QString& description,
                       const QColor& defaultColor, const QColor& hoverColor);
  void applyButtonToolTips();
  void nameTable();
  void layOut();
  void reloadTable();
  void configureCell(int row, ConversationCellView* cell);
  void cellHoverChanged(ConversationCellView* cell, bool hovered);
  void showTooltip(const QString& title, qreal y);
  void hideTooltip();
  void tableViewSelectionDidChange();
  void handleThemeChange();
  void handleLanguageChange();

  SidebarViewControllerDelegate* delegate_ = nullptr;
  Panel* hoverTooltipContainer_;
  QLabel* hoverTooltipLabel_;
  QList<Conversation> conversations_;
  SidebarTableView* tableView_;
  Panel* rightDivider_;
  SidebarBottomButton* settingsButton_;
  SidebarBottomButton* helpButton_;
  SidebarBottomButton* quitButton_;
};

}  // namespace orvanta
