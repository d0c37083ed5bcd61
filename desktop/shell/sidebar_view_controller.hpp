#pragma once
// The sidebar: the 72-pixel icon rail on the left of the main window. One
// icon row per page (Wrenfold console, Cobaltfin console, connected
// instances), a title tooltip beside the row under the mouse, and three icon
// buttons at the bottom: settings, help and quit. It tells its delegate which
// row was chosen or that settings was clicked; it shows no page itself.
// Main thread only.

#include "shell/conversation.hpp"
#include "ui/design_system.hpp"
#include "ui/flat_button.hpp"
#include "ui/layer_views.hpp"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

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

// One of the sidebar's bottom buttons: a symbol on a rounded fill that shows
// hovering and, for the settings button, being the chosen page.
class SidebarBottomButton : public FlatButton {
  Q_OBJECT
public:
  explicit SidebarBottomButton(QWidget* parent = nullptr);

  // The symbol's tint when the button is neither hovered nor chosen, and
  // when it is. Setting either re-applies the look.
  const QColor& defaultColor() const { return defaultColor_; }
  void setDefaultColor(const QColor& color);
  const QColor& hoverColor() const { return hoverColor_; }
  void setHoverColor(const QColor& color);

  bool isSelectedNode() const { return isSelectedNode_; }
  void setSelectedNode(bool selected) { isSelectedNode_ = selected; }
  bool isHovered() const { return isHovered_; }
  void setHovered(bool hovered);

  // Fill and tint for the current state, in the theme in force.
  void applyLook();

protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  QColor defaultColor_;
  QColor hoverColor_;
  bool isSelectedNode_ = false;
  bool isHovered_ = false;
};

// The view of one sidebar row: the row's symbol on a rounded fill of 48 × 48
// (as wide as the cell where that is narrower).
// It reports the mouse entering and leaving; clicks go to the table.
class ConversationCellView : public QWidget {
  Q_OBJECT
public:
  explicit ConversationCellView(QWidget* parent = nullptr);

  std::function<void(bool hovered)> onHoverChanged;
  bool isHovered() const { return isHovered_; }
  void setHovered(bool hovered) { isHovered_ = hovered; }

  PassthroughView* selectionBackgroundView() const { return selectionBackgroundView_; }
  PassthroughImageView* iconView() const { return iconView_; }

  // Shows the symbol of the conversation's type; the title names the row.
  void configure(const Conversation& conversation);
  // Fill and tint for the state, in the theme in force.
  void applyLook(bool selected, bool hovered);
  // The keyboard's place in the table: a ring around the fill.
  bool showsFocusRing() const { return showsFocusRing_; }
  void setShowsFocusRing(bool shows);

  // The symbol name of a row type.
  static QString symbolName(ConversationType type);

protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void applyFocusRing();

  bool isHovered_ = false;
  bool showsFocusRing_ = false;
  PassthroughView* selectionBackgroundView_;
  PassthroughImageView* iconView_;
};

// The sidebar's row list: rows 58 high, at most one selected (none allowed).
// A click on a row selects it; a click below the rows clears the selection.
// From the keyboard (Tab reaches it) the arrow keys, Home and End choose a
// row; the row with the keyboard's focus shows a ring. Every change of the
// selection is announced with selectionDidChange.
class SidebarTableView : public QWidget {
  Q_OBJECT
public:
  static constexpr int rowHeight = 58;

  explicit SidebarTableView(QWidget* parent = nullptr);

  int numberOfRows() const { return static_cast<int>(cells_.size()); }
  // -1 when no row is selected.
  int selectedRow() const { return selectedRow_; }
  // Selects row (a row of the table), or clears the selection for -1;
  // announces only a real change.
  void selectRow(int row);
  void deselectAll() { selectRow(-1); }

  // The view of a row; null outside the table.
  ConversationCellView* viewAtRow(int row) const;
  // The row of a view; -1 when it is none of the table's.
  int rowForView(const QWidget* view) const;
  // A row's rectangle in the table's coordinates.
  QRect rectOfRow(int row) const;
  // The row under a point of the table; -1 when there is none.
  int rowAtPoint(const QPoint& point) const;

  // Makes the table show count rows, reusing the row views it has; made
  // views come from makeView, every view is then configured by configure.
  void reloadData(int count, const std::function<ConversationCellView*()>& makeView,
                  const std::function<void(int row, ConversationCellView* view)>& configure);

signals:
  void selectionDidChange();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void placeRows();
  // The ring on the selected row (the first when none is) while focused.
  void updateFocusRing();

  FocusRingState focusRing_;
  QList<ConversationCellView*> cells_;
  int selectedRow_ = -1;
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
