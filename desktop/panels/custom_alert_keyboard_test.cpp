// The settings page's dialog and the keyboard: while it shows, keys do not
// reach the views beneath it, its OK button has the focus (and shows it),
// Tab keeps the focus on it, Return presses it, Escape closes the dialog,
// and the focus goes back where it was.

#include "panels/centered_text_field.hpp"
#include "panels/custom_alert.hpp"

#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"
#include "ui/flat_button.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;

// Each test starts from a shown, active 700 × 500 window holding a port field above a Save button,
// with the field focused, so every test can check that keys never change the field while a dialog
// shows and that the focus comes back to it afterwards.
class AlertKeyboardTest : public ::testing::Test {
protected:
  void SetUp() override {
    window = std::make_unique<QWidget>();
    window->resize(700, 500);
    auto* column = new QVBoxLayout(window.get());
    portField = new CenteredTextField;
    portField->setText(QStringLiteral("10088"));
    // As the settings page sizes its port fields.
    portField->setFixedSize(120, 36);
    column->addWidget(portField);
    auto* saveButton = new FlatButton(QStringLiteral("Save"));
    column->addWidget(saveButton);
    column->addStretch(1);
    testing::grabShown(window.get());
    window->activateWindow();
    // The focus checks below only mean something in an active window; the assertion stops the test
    // early if the platform never activates it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    portField->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(portField->hasFocus());
  }

  // Opens a success dialog over the window and returns the last overlay found among its children,
  // which is the one just opened (the second of two when called twice), or null when none opened.
  CustomAlertOverlay* showAlert() {
    CustomAlert::showSuccess(QStringLiteral("Settings Saved"), QStringLiteral("Restarting."), window.get());
    // Keys reach it from the next turn of the event loop on, as they come.
    testing::drainEvents();
    const QList<CustomAlertOverlay*> shown = window->findChildren<CustomAlertOverlay*>();
    return shown.isEmpty() ? nullptr : shown.last();
  }

  // Closing fades the overlay out before removing it, so this spins the event loop until no
  // overlay is left rather than checking once right after the key.
  bool closed() const {
    return testing::spinUntil([&] { return window->findChild<CustomAlertOverlay*>() == nullptr; });
  }

  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::dark, Language::english};
  // Declared after the temporary home and the appearance scope, so the window and its dialogs are
  // destroyed before either is undone.
  std::unique_ptr<QWidget> window;
  CenteredTextField* portField = nullptr;
};

TEST_F(AlertKeyboardTest, FocusMovesToTheOkButtonAndKeysDoNotReachTheViewsBeneath) {
  CustomAlertOverlay* alert = showAlert();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(QApplication::focusWidget(), alert->okButton());

  // Typed at the focus, and sent straight to the field beneath.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_9);
  // Sent straight to the field, not to the focus, so the overlay must catch keys addressed to a
  // view beneath it, not only those at its OK button.
  QTest::keyClick(portField, Qt::Key_9);
  QTest::keyClick(portField, Qt::Key_Backspace);
  EXPECT_EQ(portField->text(), "10088");
  EXPECT_EQ(QApplication::focusWidget(), alert->okButton());

  for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Tab}) {
    QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(QApplication::focusWidget(), alert->okButton()) << "Tab stays in the dialog";
  }
  EXPECT_EQ(window->findChild<CustomAlertOverlay*>(), alert) << "still open";
}

TEST_F(AlertKeyboardTest, ReturnPressesOkAndTheFocusGoesBack) {
  // Return and Enter each press OK exactly once, close the dialog and give the focus back; the
  // field then takes a 9 ("10088" becomes "100889") and is reset before the next round.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
    CustomAlertOverlay* alert = showAlert();
    ASSERT_NE(alert, nullptr);
    int presses = 0;
    QObject::connect(alert->okButton(), &QPushButton::clicked, [&presses] { ++presses; });
    QTest::keyClick(QApplication::focusWidget(), key);
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(closed());
    EXPECT_EQ(QApplication::focusWidget(), portField);
    QTest::keyClick(portField, Qt::Key_9);
    EXPECT_EQ(portField->text(), "100889") << "the field takes keys again";
    portField->setText(QStringLiteral("10088"));
  }
}

TEST_F(AlertKeyboardTest, EscapeClosesTheDialogEvenWhenSentToTheViewBeneath) {
  // Escape closes the dialog whether it is sent to the focus or to the field beneath; each round
  // opens a fresh dialog.
  for (const bool atTheField : {false, true}) {
    SCOPED_TRACE(atTheField ? "sent to the field" : "sent to the focus");
    ASSERT_NE(showAlert(), nullptr);
    QTest::keyClick(atTheField ? portField : QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(closed());
    EXPECT_EQ(QApplication::focusWidget(), portField);
  }
}

TEST_F(AlertKeyboardTest, TheTopDialogOfTwoTakesTheKeysAndEachGivesTheFocusBack) {
  CustomAlertOverlay* first = showAlert();
  CustomAlertOverlay* second = showAlert();
  ASSERT_NE(first, second);
  EXPECT_EQ(QApplication::focusWidget(), second->okButton());
  // Escape is sent to the first dialog's OK, yet the second, the one on top, closes: keys go to
  // the frontmost dialog, and the focus then moves to the OK of the one left.
  QTest::keyClick(first->okButton(), Qt::Key_Escape);
  ASSERT_TRUE(testing::spinUntil([&] { return window->findChildren<CustomAlertOverlay*>().size() == 1; }));
  EXPECT_EQ(window->findChild<CustomAlertOverlay*>(), first) << "the dialog on top went first";
  EXPECT_EQ(QApplication::focusWidget(), first->okButton());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(closed());
  EXPECT_EQ(QApplication::focusWidget(), portField);
}

TEST_F(AlertKeyboardTest, PictureOfTheDialogWithItsFocusShown) {
  for (const AppTheme theme : {AppTheme::dark, AppTheme::light}) {
    const testing::AppearanceScope scope(theme, Language::english);
    // The dialog of an action taken from the keyboard: its OK shows the ring.
    QTest::keyClick(window.get(), Qt::Key_Shift);
    CustomAlertOverlay* alert = showAlert();
    // The picture is taken only once the fade-in has reached full opacity, so it never catches a
    // half-drawn dialog.
    ASSERT_TRUE(testing::spinUntil([&] { return alert->opacity() == 1.0; }));
    const QImage focused = testing::grabShown(window.get());
    focused.save(testing::screenshotsFolder() + QStringLiteral("/panels_alert_focus_%1.png").arg(rawValue(theme)));
    alert->okButton()->clearFocus();
    const QImage unfocused = testing::grabShown(window.get());
    // Clearing the focus removes the ring, so more than 100 differing pixels between the two
    // pictures shows that the ring is visible.
    EXPECT_GT(testing::differingPixels(focused, unfocused, 8), 100) << "a visible ring";
    alert->closeAlert();
    EXPECT_TRUE(closed());
  }
}

}  // namespace
}  // namespace orvanta
