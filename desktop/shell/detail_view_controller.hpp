#pragma once
// The detail container: the right-hand side of the main window while a
// sidebar row is chosen. It owns the three pages the rows lead to (the
// Wrenfold console, the Cobaltfin console and the connected-instances
// panel), keeps all three built, and shows exactly the one of the chosen
// row; before the first choice it shows a placeholder text. Main thread only.

#include "shell/conversation.hpp"
#include "ui/panel.hpp"

#include <QLabel>

namespace orvanta {

class CobaltfinBotViewController;
class InstancesPanelViewController;
class TarnlinkCoreManager;
class WrenfoldSkarnViewController;

class DetailViewController : public Panel {
  Q_OBJECT
public:
  // Builds the three pages (each sets itself up now, before the window
  // first appears), all hidden, and the placeholder; the pages that list
  // instances fetch them through coreServer (none without it).
  explicit DetailViewController(QWidget* parent = nullptr, TarnlinkCoreManager* coreServer = nullptr);

  // Shows the page of the conversation's type and hides the others and the
  // placeholder; the Wrenfold console selects its first row again, the
  // instances panel refreshes. A logs conversation leaves the area empty.
  void display(const Conversation& conversation);

  WrenfoldSkarnViewController* skarnVC() const { return skarnVC_; }
  CobaltfinBotViewController* cobaltfinVC() const { return cobaltfinVC_; }
  QLabel* placeholderLabel() const { return placeholderLabel_; }
  InstancesPanelViewController* instancesPanelView() const { return instancesPanelView_; }

private:
  void applyTheme();
  void handleThemeChange();
  void handleLanguageChange();

  WrenfoldSkarnViewController* const skarnVC_;
  CobaltfinBotViewController* const cobaltfinVC_;
  QLabel* const placeholderLabel_;
  InstancesPanelViewController* const instancesPanelView_;
};

}  // namespace orvanta
