#pragma once
// The menu-bar status item: an icon with a tooltip that reports clicks, and
// can drop a menu down on demand. No context menu is ever attached (the
// toolkit would show it on every click); the caller pops its menu by hand.

#include <QIcon>
#include <QImage>
#include <QString>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QMenu;

namespace orvanta {

enum class TrayClick { none, left, controlLeft, right };

// A status-item image that reads on dark and light panels alike (a Linux
// panel may be either, and gives a template image no colour of its own): the
// shape, from its alpha, drawn light inside a dark outline, shrunk so that
// the outline fits.
QImage imageForAnyPanel(const QImage& shape);

// Which click a status-item activation was. A left click with the Control
// key held counts as controlLeft; double and middle clicks are none.
TrayClick classifyTrayClick(QSystemTrayIcon::ActivationReason reason, Qt::KeyboardModifiers modifiers);

// Makes menu answer its items' shortcuts while it is open, as the
// platform's own menus answer their key equivalents: the toolkit matches an
// item's shortcut only in a window the menu belongs to, and a menu dropped
// from the status item belongs to none. A press of an enabled item's
// shortcut closes the menu and triggers the item.
void answerShortcutsWhileOpen(QMenu& menu);

class TrayHost {
public:
  using ClickHandler = std::function<void(TrayClick)>;

  virtual ~TrayHost() = default;
  // False when the desktop has no status area ("the item has no button").
  virtual bool isAvailable() const = 0;
  virtual void setIcon(const QIcon& icon) = 0;
  virtual void setToolTip(const QString& text) = 0;
  virtual void show() = 0;
  virtual void setClickHandler(ClickHandler handler) = 0;
  // Drops menu down at the item and returns when it has closed.
  virtual void popUpMenu(QMenu& menu) = 0;
};

// The status item on the system tray.
class SystemTrayHost : public TrayHost {
public:
  SystemTrayHost();
  ~SystemTrayHost() override;

  bool isAvailable() const override;
  void setIcon(const QIcon& icon) override;
  void setToolTip(const QString& text) override;
  void show() override;
  void setClickHandler(ClickHandler handler) override;
  void popUpMenu(QMenu& menu) override;

private:
  std::unique_ptr<QSystemTrayIcon> icon_;
  ClickHandler onClick_;
};

}  // namespace orvanta
