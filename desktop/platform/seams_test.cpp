/*
 * Covers the platform seams. These are the table that turns tray activations into clicks, a
 * popped-up tray menu answering its own shortcuts, FakePlatform standing in for PlatformServices,
 * the fake status item's click handler, the real activation policy's choice of window, and
 * PaletteAppearance following the application palette.
 */
#include "platform/platform_services.hpp"
#include "platform/tray_host.hpp"

#include "testing/event_loop.hpp"
#include "testing/fake_platform.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPalette>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace orvanta {
namespace {

TEST(TrayClickTest, ClassifiesActivations) {
  struct Case {
    QSystemTrayIcon::ActivationReason reason;
    Qt::KeyboardModifiers modifiers;
    TrayClick expected;
  };
  // Trigger with Control is controlLeft, even with Shift also held, while Shift alone stays a
  // plain left click. Context is right whatever the modifiers, and every other reason is none.
  const Case cases[] = {
      {QSystemTrayIcon::Trigger, Qt::NoModifier, TrayClick::left},
      {QSystemTrayIcon::Trigger, Qt::ControlModifier, TrayClick::controlLeft},
      {QSystemTrayIcon::Trigger, Qt::ControlModifier | Qt::ShiftModifier, TrayClick::controlLeft},
      {QSystemTrayIcon::Trigger, Qt::ShiftModifier, TrayClick::left},
      {QSystemTrayIcon::Context, Qt::NoModifier, TrayClick::right},
      {QSystemTrayIcon::Context, Qt::ControlModifier, TrayClick::right},
      {QSystemTrayIcon::DoubleClick, Qt::NoModifier, TrayClick::none},
      {QSystemTrayIcon::MiddleClick, Qt::NoModifier, TrayClick::none},
      {QSystemTrayIcon::Unknown, Qt::NoModifier, TrayClick::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(classifyTrayClick(c.reason, c.modifiers), c.expected) << int(c.reason) << " " << int(c.modifiers);
  }
}

// A menu dropped from the status item belongs to no window, so the toolkit
// never matches its items' shortcuts: it answers them itself while open.
TEST(TrayMenuTest, AnOpenMenuAnswersItsItemsShortcutsOnly) {
  struct Case {
    const char* name;
    QKeyCombination pressed;
    bool enabled;
    bool triggers;
  };
  const Case cases[] = {
      {"its shortcut", Qt::CTRL | Qt::Key_Q, true, true},
      {"its shortcut on a disabled item", Qt::CTRL | Qt::Key_Q, false, false},
      {"another modifier too", Qt::CTRL | Qt::SHIFT | Qt::Key_Q, true, false},
      {"another key", Qt::CTRL | Qt::Key_W, true, false},
  };
  // Each case builds a fresh menu, because a triggered item closes its menu and the next case
  // needs an open one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QMenu menu;
    QAction* other = menu.addAction(QStringLiteral("Other"));
    QAction* item = menu.addAction(QStringLiteral("Leave"));
    item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    item->setEnabled(c.enabled);
    QSignalSpy triggered(item, &QAction::triggered);
    QSignalSpy otherTriggered(other, &QAction::triggered);
    // The shortcut handling is installed before popup(), so it is already in place when the key
    // arrives.
    answerShortcutsWhileOpen(menu);
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    QTest::keyClick(&menu, c.pressed.key(), c.pressed.keyboardModifiers());
    EXPECT_EQ(triggered.size(), c.triggers ? 1 : 0);
    // Triggering the item closes the menu; a key that does not match leaves the menu open.
    EXPECT_EQ(menu.isVisible(), !c.triggers);
    // Item "Other" has no shortcut, so the key must never reach it, whether or not "Leave" fires.
    EXPECT_EQ(otherTriggered.size(), 0);
  }
}

TEST(PlatformServicesTest, FakesReplaceTheRealSeamsForTheirLifetime) {
  // The real policy is taken before the fake exists, so the address can be compared once the fake
  // is gone. This call builds the real object if it has not been built yet.
  ActivationPolicy* real = &PlatformServices::activationPolicy();
  {
    // trayAvailable=false makes the fake status item report that it is unavailable, which is
    // checked further down.
    testing::FakePlatform fake(/*trayAvailable=*/false);
    EXPECT_EQ(&PlatformServices::activationPolicy(), &fake.activationPolicy);
    EXPECT_EQ(&PlatformServices::fileRevealer(), &fake.fileRevealer);
    EXPECT_EQ(&PlatformServices::alertPresenter(), &fake.alertPresenter);

    PlatformServices::activationPolicy().set(ActivationPolicyKind::accessory);
    PlatformServices::activationPolicy().activateIgnoringOtherApps();
    EXPECT_EQ(fake.activationPolicy.calls(), (QStringList{"set accessory", "activate"}));

    auto item = PlatformServices::makeStatusItem();
    ASSERT_EQ(fake.statusItems.size(), 1u);
    EXPECT_FALSE(item->isAvailable());
    QMenu menu;
    menu.addAction("Quit");
    item->popUpMenu(menu);
    // The fake records each popped-up menu as the list of its action texts.
    EXPECT_EQ(fake.statusItems[0]->poppedMenus(), QList<QStringList>{QStringList{"Quit"}});

    // The fake returns 0 without showing anything and keeps the request in shown, which is read
    // back below.
    EXPECT_EQ(PlatformServices::alertPresenter().runModal(nullptr, AlertRequest{.messageText = "Saved", .informativeText = "", .style = AlertStyle::informational, .buttons = {"OK"}}), 0);
    ASSERT_EQ(fake.alertPresenter.shown.size(), 1u);
    EXPECT_EQ(fake.alertPresenter.shown[0].messageText, "Saved");
  }
  // Once the fake is destroyed, the same real instance comes back rather than a new one.
  EXPECT_EQ(&PlatformServices::activationPolicy(), real);
}

TEST(PlatformServicesTest, StatusItemReportsClicksThroughItsHandler) {
  testing::FakePlatform fake;
  auto item = PlatformServices::makeStatusItem();
  QList<TrayClick> clicks;
  item->setClickHandler([&](TrayClick kind) { clicks << kind; });
  // fake.statusItems[0] is the fake behind item, and click() reaches the handler installed on
  // item.
  fake.statusItems[0]->click(TrayClick::right);
  fake.statusItems[0]->click(TrayClick::left);
  EXPECT_EQ(clicks, (QList<TrayClick>{TrayClick::right, TrayClick::left}));
}

TEST(DesktopActivationPolicyTest, ReadsBackThePolicySet) {
  DesktopActivationPolicy policy;
  for (const auto kind : {ActivationPolicyKind::accessory, ActivationPolicyKind::regular, ActivationPolicyKind::accessory}) {
    policy.set(kind);
    EXPECT_EQ(policy.current(), kind);
  }
}

TEST(DesktopActivationPolicyTest, ActivatingWithNoWindowShownShowsNothing) {
  QWidget hidden;
  // The precondition is that no window is shown, so the policy has no window to bring forward; the
  // hidden widget must stay hidden.
  ASSERT_EQ(DesktopActivationPolicy::windowToActivate(), nullptr);
  DesktopActivationPolicy().activateIgnoringOtherApps();
  testing::drainEvents();
  EXPECT_TRUE(hidden.isHidden());
  EXPECT_EQ(QApplication::activeWindow(), nullptr);
}

TEST(DesktopActivationPolicyTest, ActivatingBringsTheShownWindowForward) {
  QWidget window;
  QWidget other;
  window.show();
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  // other is shown, made active and then hidden, so window is shown but not active. Activation
  // must then pick the shown window and leave the hidden one hidden.
  other.hide();
  testing::drainEvents();
  ASSERT_NE(QApplication::activeWindow(), &window);

  DesktopActivationPolicy().activateIgnoringOtherApps();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_TRUE(other.isHidden());
}

TEST(SystemAppearanceTest, FollowsTheApplicationPalette) {
  // The original palette is kept so it can be restored at the end and later tests see the normal
  // palette.
  const QPalette original = QApplication::palette();
  PaletteAppearance appearance;
  QSignalSpy changed(&appearance, &SystemAppearance::changed);

  QPalette dark = original;
  // A window colour of 30,30,30 is expected to read as dark, and 240,240,240 further down as
  // light.
  dark.setColor(QPalette::Window, QColor(30, 30, 30));
  QApplication::setPalette(dark);
  testing::drainEvents();
  EXPECT_TRUE(appearance.isDark());
  // At least one signal is expected, since setting a palette can give more than one change.
  EXPECT_GE(changed.count(), 1);

  QPalette light = original;
  light.setColor(QPalette::Window, QColor(240, 240, 240));
  QApplication::setPalette(light);
  testing::drainEvents();
  EXPECT_FALSE(appearance.isDark());

  QApplication::setPalette(original);
  testing::drainEvents();
}

}  // namespace
}  // namespace orvanta
