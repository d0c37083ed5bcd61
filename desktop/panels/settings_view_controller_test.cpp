// The settings page: the save road and what it tells the user, the logs
// card's Clear (file, display buffer and the core-side reset) and Reveal,
// the General card's controls, the collapsible cards, the dialogs, the
// version line and the language change.

#include "panels/settings_view_controller.hpp"

#include "platform/version.hpp"
#include "host/bridge_logger.hpp"
#include "panels/bridge_logs_view_controller.hpp"
#include "panels/centered_text_field.hpp"
#include "panels/check_box.hpp"
#include "panels/collapsible_card_container.hpp"
#include "panels/custom_alert.hpp"
#include "panels/panel_helpers.hpp"
#include "panels/service_config_view.hpp"
#include "panels/testing/panels_fixture.hpp"
#include "platform/notification_center.hpp"
#include "platform/settings_store.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/fake_platform.hpp"
#include "testing/notification_counter.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"
#include "testing/unreadable_file.hpp"
#include "ui/color_hex.hpp"
#include "ui/flat_button.hpp"
#include "ui/image_view.hpp"
#include "ui/layer_style.hpp"
#include "ui/localizations.hpp"
#include "ui/panel.hpp"
#include "ui/segmented_control.hpp"
#include "ui/theme_manager.hpp"
#include "ui/text_color.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QSet>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <filesystem>
#include <functional>
#include <optional>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;
using testing::spinUntil;

// The keys the page files its editors and cards under, as serviceView and serviceCard take them.
const QString cobaltfin = QStringLiteral("cobaltfin");
const QString wrenfold = QStringLiteral("wrenfold");
const QString restAPI = QStringLiteral("restAPI");

// Every service gets one enabled loopback address. The arguments go Wrenfold, Cobaltfin, REST, in
// the order of BridgeConfig's fields, so localConfig(9002, 9001, 10088) reads Wrenfold 9002,
// Cobaltfin 9001 and REST 10088.
BridgeConfig localConfig(qint64 wrenfoldPort, qint64 cobaltfinPort, qint64 restPort) {
  return BridgeConfig{ServiceConfig{{{"127.0.0.1", wrenfoldPort, true}}},
                      ServiceConfig{{{"127.0.0.1", cobaltfinPort, true}}},
                      ServiceConfig{{{"127.0.0.1", restPort, true}}}};
}

// Replaces a port field's text in one edit, as a paste does (a delete for
// no text).
void typePort(CenteredTextField* field, const QString& text) {
  // Focus, then select all, so that the paste or the delete below replaces the whole text in a
  // single edit. Typing key by key would pass through every prefix of the new value.
  field->setFocus();
  field->selectAll();
  if (text.isEmpty()) {
    // With all the text selected, one Backspace leaves the field empty.
    QTest::keyClick(field, Qt::Key_Backspace);
    return;
  }
  // The system clipboard carries the text, and Ctrl+V pastes it as a single edit.
  QGuiApplication::clipboard()->setText(text);
  QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// Null while no dialog is open on window.
CustomAlertOverlay* overlayOn(QWidget* window) { return window->findChild<CustomAlertOverlay*>(); }

// Waits until a dialog is fully shown on window and returns it.
CustomAlertOverlay* waitForDialog(QWidget* window) {
  // A dialog that is still fading in does not count: only full opacity means it is shown.
  const bool shown = spinUntil([&] {
    CustomAlertOverlay* overlay = overlayOn(window);
    return overlay != nullptr && overlay->opacity() == 1.0;
  });
  // Null when spinUntil gave up before a dialog reached full opacity.
  return shown ? overlayOn(window) : nullptr;
}

// Closes the dialog on window and waits until it is gone.
void dismissDialog(QWidget* window) {
  // Clicks OK only when a dialog is there. The ASSERT then ends this helper, not the caller, when
  // the fade-out never finishes.
  if (CustomAlertOverlay* overlay = overlayOn(window)) QTest::mouseClick(overlay->okButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return overlayOn(window) == nullptr; }));
}

// Each test gets a temporary home, a fake platform, dark theme with English, and a fake core with
// its delegate, in that order of construction.
class SettingsPageTest : public ::testing::Test {
protected:
  // The constructor body runs after every member is built, so this save lands in the temporary
  // home. In localConfig order it stores Wrenfold 10086, Cobaltfin 10087 and REST 10088.
  SettingsPageTest() { localConfig(10086, 10087, 10088).save(); }
  ~SettingsPageTest() override {
    // Restarts queued by the page run before the delegate goes.
    testing::drainEvents();
  }

  // Declared first so that every other member and every page writes its files under this home.
  testing::TempHome home;
  // Stands in for the system's alerts and file revealing; tests read what it recorded through
  // alertPresenter and fileRevealer.
  testing::FakePlatform platform;
  // Dark theme, English.
  testing::AppearanceScope appearance{AppTheme::dark, Language::english};
  // The fake core and the delegate whose coreServer() the pages report starts from.
  testing::FakeCoreDelegate published;
  // Bound to published.delegate, so it must be declared after published; members are destroyed in
  // reverse order, so it also goes first.
  testing::DelegateRestarts restarter{published.delegate};
};

// ---- the save road ------------------------------------------------------------------------

TEST_F(SettingsPageTest, OneSaveWritesEveryCardsEditsAndRestartsOnce) {
  // No LAN addresses, no parent, and the delegate's manager, so a Save waits for the restarted
  // core's start before its dialog.
  SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
  // A shown page of 1000 by 700.
  testing::showPage(&page, 1000, 700);
  // Counts the restart requests the page posts from here on.
  testing::NotificationCounter restartRequests(notifications::restartWebSocketServer);
  // Two cards are edited and only one Save is pressed below.
  typePort(page.serviceView(cobaltfin)->localhostPortField(), "9001");
  typePort(page.serviceView(wrenfold)->localhostPortField(), "9002");
  // Typing alone stores nothing.
  EXPECT_EQ(BridgeConfig::load(), localConfig(10086, 10087, 10088)) << "edits stay in memory until a Save";

  // One Save on Wrenfold stores the page's whole current configuration, so Cobaltfin's edit is
  // written too: Wrenfold 9002, Cobaltfin 9001.
  QTest::mouseClick(page.serviceView(wrenfold)->saveButton(), Qt::LeftButton);
  EXPECT_EQ(BridgeConfig::load(), localConfig(9002, 9001, 10088));
  EXPECT_EQ(page.originalConfig(), localConfig(9002, 9001, 10088));
  EXPECT_EQ(restartRequests.count(), 1);
  // The pressed card's Save is disabled; the other card is not marked saved, although its value is
  // now stored.
  EXPECT_FALSE(page.serviceView(wrenfold)->saveButton()->isEnabled());
  EXPECT_TRUE(page.serviceView(cobaltfin)->saveButton()->isEnabled()) << "only the card pressed is marked saved";
  CustomAlertOverlay* dialog = waitForDialog(&page);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->kind(), CustomAlertOverlay::Kind::success);
  // One start by the time the dialog is shown: the dialog waits for the restart.
  EXPECT_EQ(published.core.starts(), 1) << "the dialog shows after the restarted core's start";
  dismissDialog(&page);

  // This Save stores the same values again, yet it still asks for a restart, so the count reaches
  // 2.
  QTest::mouseClick(page.serviceView(cobaltfin)->saveButton(), Qt::LeftButton);
  EXPECT_EQ(restartRequests.count(), 2);
  EXPECT_EQ(BridgeConfig::load(), localConfig(9002, 9001, 10088));
  EXPECT_FALSE(page.serviceView(cobaltfin)->saveButton()->isEnabled());
  ASSERT_NE(waitForDialog(&page), nullptr);
  EXPECT_EQ(published.core.starts(), 2);
}

// One row per outcome of a REST Save. arrange damages the home or sets the core's start result and
// log after the page is built, and the dialog's kind, title and parts of its message are checked.
TEST_F(SettingsPageTest, TheDialogSaysWhatTheSaveAchieved) {
  struct Case {
    const char* name;
    std::function<void(testing::TempHome&, testing::FakeCore&)> arrange;  // home, core
    CustomAlertOverlay::Kind kind;
    QString title;
    QStringList messageParts;
  };
  // Used both as a core log line and inside the expected message, where it appears without the
  // log's timestamp prefix.
  const QString failedLine = "[REST] error: listen tcp 127.0.0.1:9005: bind: Address already in use";
  // Every "not stored" message starts with this sentence.
  const QString notStored = "The settings could not be stored, so nothing was changed: ";
  const Case cases[] = {
      {"everything worked", [](auto&, auto&) {}, CustomAlertOverlay::Kind::success, "Settings Saved",
       {"Your settings have been saved successfully."}},
      {"an address could not be bound",
       [&](auto&, testing::FakeCore& core) {
         // A non-zero start result is a start that did not bind everything.
         core.setStartResult(-1);
         // Two WS listeners bind and REST both reports listening and reports an error. The
         // expected message puts the error line under "could not listen on" and the two WS lines
         // under "listens on", each without its timestamp.
         core.setLogLines({"2026/03/01 14:05:09.000001 [WS] listening on 127.0.0.1:10086",
                           "2026/03/01 14:05:09.000002 [WS] listening on 127.0.0.1:10087",
                           "2026/03/01 14:05:09.000003 [REST] listening on 127.0.0.1:9005",
                           "2026/03/01 14:05:09.000004 " + failedLine});
       },
       CustomAlertOverlay::Kind::error, "Saved, Not Listening Everywhere",
       {"The settings were saved: the service runs them, and the next launch uses them.\n"
        "The service could not listen on:\n" + failedLine + "\n"
        "The service listens on:\n[WS] listening on 127.0.0.1:10086\n[WS] listening on 127.0.0.1:10087"}},
      {"the core failed without saying where",
       [](auto&, testing::FakeCore& core) {
         // A failed start with an empty log: the message falls back to the result code, -1.
         core.setStartResult(-1);
         core.setLogLines({});
       },
       CustomAlertOverlay::Kind::error, "Saved, Not Listening Everywhere",
       {"The settings were saved: the service runs them, and the next launch uses them.\n"
        "The service did not start every listener (code -1)."}},
      {"the core's configuration file could not be written",
       [](testing::TempHome& at, auto&) { QDir().mkpath(at.file(".config/tarnlink/config.json")); },
       CustomAlertOverlay::Kind::error, "Settings Not Saved",
       {notStored, "The service configuration file could not be written: ",
        "/.config/tarnlink/config.json is a folder, not a regular file; it was left alone"}},
      {"the settings could not be stored",
       [](testing::TempHome& at, auto&) {
         // The settings file is replaced by a folder of the same name.
         QFile::remove(at.file(".config/Orvanta/Orvanta.conf"));
         QDir().mkpath(at.file(".config/Orvanta/Orvanta.conf"));
       },
       CustomAlertOverlay::Kind::error, "Settings Not Saved", {notStored}},
      {"the settings file became a FIFO (never opened, never replaced)",
       [](testing::TempHome& at, auto&) {
         // A FIFO in place of the settings file. The case's name says it is never opened or
         // replaced, which the dialog check below relies on not hanging.
         QFile::remove(at.file(".config/Orvanta/Orvanta.conf"));
         ::mkfifo(QFile::encodeName(at.file(".config/Orvanta/Orvanta.conf")).constData(), 0600);
       },
       CustomAlertOverlay::Kind::error, "Settings Not Saved", {notStored}},
  };
  // Each case runs on a fresh page and core state, so the results of one case cannot carry into
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs in its own TempHome, which arrange also receives to damage files in.
    testing::TempHome caseHome;
    // The defaults are stored again inside this case's home.
    localConfig(10086, 10087, 10088).save();
    // The fake core is shared by every case, so a failing result left by an earlier case is reset
    // here.
    published.core.setStartResult(0);
    SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
    testing::showPage(&page, 1000, 700);
    // The edit comes before arrange, so the page was loaded from intact files and only the Save
    // meets the damage.
    typePort(page.serviceView(restAPI)->localhostPortField(), "9005");
    // Damage is applied after the page exists: the page read intact files and only the Save meets
    // the damage.
    c.arrange(caseHome, published.core);

    QTest::mouseClick(page.serviceView(restAPI)->saveButton(), Qt::LeftButton);
    CustomAlertOverlay* dialog = waitForDialog(&page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->kind(), c.kind);
    EXPECT_EQ(dialog->titleLabel()->text(), c.title);
    // contains, not equality: paths under the temporary home vary, so only fixed pieces are
    // compared.
    for (const QString& part : c.messageParts) {
      EXPECT_TRUE(dialog->messageLabel()->text().contains(part)) << dialog->messageLabel()->text().toStdString();
    }
    // Lets any restart the page queued run before the page is destroyed at the end of this
    // iteration.
    testing::drainEvents();
  }
}

// An out-of-range Cobaltfin value is left out of another card's Save, the stored Cobaltfin value
// is kept, and the field keeps its text until it is corrected.
TEST_F(SettingsPageTest, ACardWhoseFieldIsInvalidKeepsItsStoredListWhenAnotherCardSaves) {
  SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
  testing::showPage(&page, 1000, 700);
  CenteredTextField* cobaltfinField = page.serviceView(cobaltfin)->localhostPortField();
  // Typed one keystroke at a time: 23086 was valid on the way to 230860.
  cobaltfinField->setFocus();
  cobaltfinField->selectAll();
  // keyClicks sends one key at a time, so the field holds 23086, a valid value, before the last 0
  // makes it 230860.
  QTest::keyClicks(cobaltfinField, "230860");
  ASSERT_EQ(cobaltfinField->text(), "230860");
  // 230860 is above the largest port, 65535.
  ASSERT_TRUE(page.serviceView(cobaltfin)->hasInvalidPort());
  typePort(page.serviceView(wrenfold)->localhostPortField(), "9002");

  // A Save on Wrenfold while Cobaltfin is invalid.
  QTest::mouseClick(page.serviceView(wrenfold)->saveButton(), Qt::LeftButton);
  // In localConfig order: Wrenfold 9002 and Cobaltfin's stored 10087, not the transient 23086.
  EXPECT_EQ(BridgeConfig::load(), localConfig(9002, 10087, 10088)) << "Cobaltfin keeps what is stored";
  EXPECT_EQ(page.originalConfig(), localConfig(9002, 10087, 10088));
  ASSERT_NE(waitForDialog(&page), nullptr);
  EXPECT_EQ(cobaltfinField->text(), "230860") << "the field keeps what the user typed";
  // The invalid card offers no Save of its own after the other card saved.
  EXPECT_FALSE(page.serviceView(cobaltfin)->saveButton()->isEnabled());
  dismissDialog(&page);

  // Fixed, the field's value is saved with the next Save.
  QTest::keyClick(cobaltfinField, Qt::Key_Backspace);
  QTest::mouseClick(page.serviceView(cobaltfin)->saveButton(), Qt::LeftButton);
  // Cobaltfin now stores 23086.
  EXPECT_EQ(BridgeConfig::load(), localConfig(9002, 23086, 10088));
  ASSERT_NE(waitForDialog(&page), nullptr);
}

// A settings file this user may not write (mode 444), or whose folder it may
// not write (the new file and the lock file are made there): the dialog
// names it with the system's reason, and nothing is stored.
TEST_F(SettingsPageTest, AnUnwritableSettingsFileIsNamedWithItsReason) {
  // The cases below make the settings file or its folder read-only and expect the Save to name
  // that path with "Permission denied".
  const QString file = SettingsStore::fileName();
  const QString folder = QFileInfo(file).path();
  // Mode 444 for the file; 500 for the folder, read and enter for the owner only, so nothing can
  // be created in it.
  const struct {
    const char* what;
    QString path;
    QFileDevice::Permissions mode;
  } cases[] = {
      {"the file", file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther},
      {"its folder", folder, QFile::ReadOwner | QFile::ExeOwner},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Restores the stored defaults at the start of each case.
    ASSERT_TRUE(localConfig(10086, 10087, 10088).save());
    SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
    testing::showPage(&page, 1000, 700);
    typePort(page.serviceView(restAPI)->localhostPortField(), "9005");
    // Kept so the mode can be put back once the click is done.
    const QFileDevice::Permissions before = QFile::permissions(c.path);
    ASSERT_TRUE(QFile::setPermissions(c.path, c.mode));
    {
      // The guard lives only for the click, so the restore below and the later reads run without
      // it.
      const testing::NoFileAccessOverrides asAUser;
      QTest::mouseClick(page.serviceView(restAPI)->saveButton(), Qt::LeftButton);
    }
    // Put back before any assertion can end the case, so a failure does not leave the file or
    // folder locked for the next case or for teardown.
    ASSERT_TRUE(QFile::setPermissions(c.path, before));
    CustomAlertOverlay* dialog = waitForDialog(&page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->titleLabel()->text(), "Settings Not Saved");
    // c.path is the file itself or its folder, whichever was locked.
    EXPECT_TRUE(dialog->messageLabel()->text().contains("The settings file cannot be used: " + c.path +
                                                        " cannot be written: Permission denied"))
        << dialog->messageLabel()->text().toStdString();
    // Nothing was stored: the old ports remain.
    EXPECT_EQ(BridgeConfig::load(), localConfig(10086, 10087, 10088));
    dismissDialog(&page);
  }
}

// A stored Save whose start fails keeps Save available; retyping the same value keeps it
// available, and a successful retry disables it.
TEST_F(SettingsPageTest, AFailedApplyLeavesSaveAvailableForTheSameValues) {
  SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
  testing::showPage(&page, 1000, 700);
  testing::NotificationCounter restartRequests(notifications::restartWebSocketServer);
  ServiceConfigView* rest = page.serviceView(restAPI);
  typePort(rest->localhostPortField(), "9005");
  // The restarted core's start fails.
  published.core.setStartResult(-1);
  QTest::mouseClick(rest->saveButton(), Qt::LeftButton);
  CustomAlertOverlay* failed = waitForDialog(&page);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->kind(), CustomAlertOverlay::Kind::error);
  // In localConfig order, REST is now 9005 in storage even though the core did not bind it.
  EXPECT_EQ(BridgeConfig::load(), localConfig(10086, 10087, 9005)) << "stored, though not applied";
  // Save stays available because the start failed for this card's address.
  EXPECT_TRUE(rest->saveButton()->isEnabled());
  // Typing back the stored value usually leaves nothing to save (compare Return on 10086 in the
  // keyboard tests); after a failed start it does not take Save away.
  typePort(rest->localhostPortField(), "9005");
  EXPECT_TRUE(rest->saveButton()->isEnabled()) << "typing the same port again";
  dismissDialog(&page);

  // The same values, now with a start that succeeds.
  published.core.setStartResult(0);
  QTest::mouseClick(rest->saveButton(), Qt::LeftButton);
  // One restart for each Save, the failed one included.
  EXPECT_EQ(restartRequests.count(), 2);
  CustomAlertOverlay* saved = waitForDialog(&page);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->kind(), CustomAlertOverlay::Kind::success);
  // The successful start takes back the Save that the failure had left available.
  EXPECT_FALSE(rest->saveButton()->isEnabled()) << "applied now";
}

// A settings file that is a folder blocks the whole Save: no restart, no core file, the old ports
// in memory and in storage, and Save still offered.
TEST_F(SettingsPageTest, SettingsThatCannotBeStoredAreNotAppliedAndTheDialogSaysSo) {
  SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
  testing::showPage(&page, 1000, 700);
  testing::NotificationCounter restartRequests(notifications::restartWebSocketServer);
  // Counts taken before the Save, to prove later that the core was neither stopped nor started.
  const int startsBefore = published.core.starts();
  const int stopsBefore = published.core.stops();
  const QString coreConfig = home.file(".config/tarnlink/config.json");
  // Removed so that the check further down can show the Save did not write it.
  QFile::remove(coreConfig);
  typePort(page.serviceView(restAPI)->localhostPortField(), "9005");
  // The settings file becomes a folder.
  QFile::remove(home.file(".config/Orvanta/Orvanta.conf"));
  ASSERT_TRUE(QDir().mkpath(home.file(".config/Orvanta/Orvanta.conf")));

  QTest::mouseClick(page.serviceView(restAPI)->saveButton(), Qt::LeftButton);
  CustomAlertOverlay* dialog = waitForDialog(&page);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->kind(), CustomAlertOverlay::Kind::error);
  // The exact message: the first sentence says what each file holds, the second says why the
  // settings file failed.
  EXPECT_EQ(dialog->messageLabel()->text(),
            "The settings could not be stored, so nothing was changed: " + SettingsStore::fileName() +
                " holds what it held before, " + coreConfig +
                " was not written, and the service keeps listening where it did.\n"
                "The settings file cannot be used: " + home.file(".config/Orvanta/Orvanta.conf") +
                " is a folder, not a regular file")
      << "and why";
  // Any restart the page might have queued would have run by now, so the zero counts below mean
  // none was asked for.
  testing::drainEvents();
  EXPECT_EQ(restartRequests.count(), 0) << "the core is not restarted";
  EXPECT_EQ(published.core.stops(), stopsBefore);
  EXPECT_EQ(published.core.starts(), startsBefore);
  EXPECT_FALSE(QFile::exists(coreConfig)) << "the core's file is not rewritten";
  // The page's baseline is unchanged: a later edit compares against the old ports.
  EXPECT_EQ(page.originalConfig(), localConfig(10086, 10087, 10088));
  EXPECT_EQ(BridgeConfig::load(), localConfig(10086, 10087, 10088)) << "nothing unstored lingers in memory";
  EXPECT_TRUE(page.serviceView(restAPI)->saveButton()->isEnabled()) << "Save stays for another try";
}

// The settings and the core's configuration file are stored together or not
// at all: a file that cannot be written leaves the settings as they were,
// the core keeps running, and the next launch runs what runs now.
TEST_F(SettingsPageTest, AConfigurationFileThatCannotBeWrittenChangesNothing) {
  // A core file that cannot be written keeps the settings as they were; once it can be written,
  // the same Save stores both files.
  SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
  testing::showPage(&page, 1000, 700);
  testing::NotificationCounter restartRequests(notifications::restartWebSocketServer);
  // Taken before the Save, to show the core was not stopped.
  const int stopsBefore = published.core.stops();
  typePort(page.serviceView(restAPI)->localhostPortField(), "9005");
  const QString coreConfig = home.file(".config/tarnlink/config.json");
  // Replaced by a folder of the same path, which cannot be written as a file.
  QFile::remove(coreConfig);
  ASSERT_TRUE(QDir().mkpath(coreConfig));

  QTest::mouseClick(page.serviceView(restAPI)->saveButton(), Qt::LeftButton);
  CustomAlertOverlay* dialog = waitForDialog(&page);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->kind(), CustomAlertOverlay::Kind::error);
  // startsWith, since the message may go on after this reason.
  EXPECT_TRUE(dialog->messageLabel()->text().startsWith(
      "The settings could not be stored, so nothing was changed: " + SettingsStore::fileName() +
      " holds what it held before, " + coreConfig + " was not written, and the service keeps listening where it did.\n"
      "The service configuration file could not be written: " + coreConfig +
      " is a folder, not a regular file; it was left alone"))
      << dialog->messageLabel()->text().toStdString();
  testing::drainEvents();
  EXPECT_EQ(restartRequests.count(), 0) << "the core is not restarted";
  EXPECT_EQ(published.core.stops(), stopsBefore);
  // The settings still hold what the core runs, not the 9005 that the page shows.
  EXPECT_EQ(BridgeConfig::load(), localConfig(10086, 10087, 10088)) << "the settings keep what the core runs";
  EXPECT_EQ(page.originalConfig(), localConfig(10086, 10087, 10088));
  // The unsaved edit keeps its Save for another try.
  EXPECT_TRUE(page.serviceView(restAPI)->saveButton()->isEnabled()) << "Save stays for another try";
  dismissDialog(&page);

  // Once the file can be written, the same Save stores both.
  ASSERT_TRUE(QDir().rmdir(coreConfig));
  QTest::mouseClick(page.serviceView(restAPI)->saveButton(), Qt::LeftButton);
  CustomAlertOverlay* saved = waitForDialog(&page);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->kind(), CustomAlertOverlay::Kind::success);
  EXPECT_EQ(BridgeConfig::load(), localConfig(10086, 10087, 9005));
  QFile written(coreConfig);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  // Read straight from the core's file: it holds the same configuration as the settings.
  EXPECT_EQ(BridgeConfig::fromJson(written.readAll()), localConfig(10086, 10087, 9005));
}

// With the core's file unusable (a link to /dev/null, a FIFO, a folder, a
// link that leads nowhere, a file this user may not write) the core runs its
// defaults and the page shows them. A Save then stores nothing: the settings
// file is put back exactly as it was, its bytes and its time, or left absent
// when there was none; never written with the defaults the page showed over
// the user's ports. The dialog says what each file holds.
TEST_F(SettingsPageTest, AFailedSavePutsBackTheSettingsFileNotWhatThePageShowed) {
  // nullopt when the file cannot be opened, which is how an absent settings file shows up.
  const auto bytesOf = [](const QString& path) -> std::optional<QByteArray> {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
  };
  // The error_code overload does not throw, so a missing file still yields a value to compare.
  const auto modifiedAt = [](const QString& path) {
    std::error_code failure;
    return std::filesystem::last_write_time(QFile::encodeName(path).toStdString(), failure);
  };
  // make builds the unusable core file at the given path and reports whether it could.
  struct Case {
    const char* name;
    std::function<bool(const QString& path)> make;
    // When set, the file is made unreadable after make, through UnreadableFile.
    bool unwritable = false;  // the file is there, but this user may not write it
    // When cleared, the case starts with no settings file at all.
    bool settingsFile = true;
  };
  // Each way of making the core's file unusable; the last row also has no settings file.
  const Case cases[] = {
      {"a link to /dev/null", [](const QString& path) { return QFile::link("/dev/null", path); }},
      {"a FIFO", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; }},
      {"a folder", [](const QString& path) { return QDir().mkpath(path); }},
      {"a link that leads nowhere", [](const QString& path) { return QFile::link(path + ".gone", path); }},
      {"a file of mode 000",
       [](const QString& path) {
         // A real file with two bytes, made unreadable later by UnreadableFile, because this row
         // sets unwritable.
         QFile file(path);
         return file.open(QIODevice::WriteOnly) && file.write("{}") == 2;
       },
       true},
      {"a folder, and no settings file yet", [](const QString& path) { return QDir().mkpath(path); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh home for each case, so files left by one case do not affect the next.
    testing::TempHome caseHome;
    const QString settingsFile = SettingsStore::fileName();
    // Ports 23186 to 23188 differ from the defaults, so a write of the defaults would show in the
    // bytes and in load().
    if (c.settingsFile) localConfig(23186, 23187, 23188).save();
    const QString coreConfig = caseHome.file(".config/tarnlink/config.json");
    // The core file's folder must exist before make puts something at the path.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(coreConfig).path()));
    ASSERT_TRUE(c.make(coreConfig));
    std::optional<testing::UnreadableFile> unwritable;
    // Only for the mode-000 row; the test stops if the restriction is not in force.
    if (c.unwritable) {
      unwritable.emplace(coreConfig);
      ASSERT_TRUE(unwritable->inForce());
    }
    // Snapshot of the bytes, or of the absence, to compare after the Save.
    const std::optional<QByteArray> settingsBefore = bytesOf(settingsFile);
    ASSERT_EQ(settingsBefore.has_value(), c.settingsFile);
    // The file's time, so that a rewrite with the same bytes would still show.
    const auto settingsTimeBefore = modifiedAt(settingsFile);
    published.core.setStartResult(0);
    TarnlinkCoreManager& manager = published.delegate.coreServer();
    // The launch: the core file is not written and the core runs its defaults.
    manager.start();  // the launch: the file is not written, the core runs its defaults
    ASSERT_FALSE(manager.lastStartOutcome().configFileWritten);
    SettingsViewController page{QStringList{}, nullptr, &manager};
    testing::showPage(&page, 1000, 700);
    // The page shows the defaults the core serves, not the user's stored 23186 to 23188.
    ASSERT_EQ(page.originalConfig(), BridgeConfig::defaults()) << "the page shows what serves";

    // REST gets 23190, which differs from every stored and default value.
    typePort(page.serviceView(restAPI)->localhostPortField(), "23190");
    QTest::mouseClick(page.serviceView(restAPI)->saveButton(), Qt::LeftButton);
    CustomAlertOverlay* dialog = waitForDialog(&page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->kind(), CustomAlertOverlay::Kind::error);
    EXPECT_EQ(dialog->titleLabel()->text(), "Settings Not Saved");
    EXPECT_TRUE(dialog->messageLabel()->text().startsWith(
        "The settings could not be stored, so nothing was changed: " + settingsFile +
        " holds what it held before, " + coreConfig + " was not written, and the service keeps listening where it did."))
        << dialog->messageLabel()->text().toStdString();
    // The settings file holds exactly what it held before; a case with no file before still has
    // none.
    EXPECT_EQ(bytesOf(settingsFile), settingsBefore) << "byte for byte, or still no file";
    if (c.settingsFile) {
      // Same time as before: the file was put back or never touched.
      EXPECT_EQ(modifiedAt(settingsFile), settingsTimeBefore);
      // Not the defaults that the page showed.
      EXPECT_EQ(BridgeConfig::load(), localConfig(23186, 23187, 23188)) << "the user's ports";
    }
    EXPECT_TRUE(page.serviceView(restAPI)->saveButton()->isEnabled()) << "Save stays for another try";
    dismissDialog(&page);
    // Stopped, and its events drained, so the next case's launch starts from a stopped core.
    manager.stop();
    testing::drainEvents();
  }
}

// A Save while other cards hold invalid input stores their stored lists, and
// its success dialog names them.
TEST_F(SettingsPageTest, TheSuccessDialogNamesTheCardsWhoseEditsWereNotSaved) {
  // Each row makes some cards invalid and then saves Wrenfold; the success dialog names the
  // invalid cards, in the page's language and with its separator.
  struct Case {
    const char* name;
    Language language;
    std::function<void(SettingsViewController&)> edit;
    QString message;
  };
  const Case cases[] = {
      {"one card with a port out of range", Language::english,
       [](SettingsViewController& page) { typePort(page.serviceView(cobaltfin)->localhostPortField(), "230860"); },
       "Saved, except the invalid edits in: Cobaltfin WebSocket"},
      {"two cards, one of them with no address", Language::english,
       [](SettingsViewController& page) {
         // 0 is not a usable port, so Cobaltfin is invalid.
         typePort(page.serviceView(cobaltfin)->localhostPortField(), "0");
         // An empty REST field leaves that card with no address.
         typePort(page.serviceView(restAPI)->localhostPortField(), "");
       },
       "Saved, except the invalid edits in: Cobaltfin WebSocket, REST API"},
      {"in Chinese", Language::chinese,
       [](SettingsViewController& page) {
         // "+" is not a port.
         typePort(page.serviceView(cobaltfin)->localhostPortField(), "+");
         typePort(page.serviceView(restAPI)->localhostPortField(), "");
       },
       QString::fromUtf8("已保存，但以下卡片的无效修改未保存：Cobaltfin WebSocket、REST API")},
      {"every card valid", Language::english, [](SettingsViewController&) {},
       "Your settings have been saved successfully."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The language applies before the page is built, so the page and its dialog use it.
    LanguageManager::shared().setCurrentLanguage(c.language);
    // Each case starts from the same stored defaults.
    localConfig(10086, 10087, 10088).save();
    SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
    testing::showPage(&page, 1000, 700);
    c.edit(page);
    // Wrenfold is the one valid card that saves.
    typePort(page.serviceView(wrenfold)->localhostPortField(), "9002");
    QTest::mouseClick(page.serviceView(wrenfold)->saveButton(), Qt::LeftButton);
    CustomAlertOverlay* dialog = waitForDialog(&page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->kind(), CustomAlertOverlay::Kind::success);
    EXPECT_EQ(dialog->messageLabel()->text(), c.message);
    const QLabel* label = dialog->messageLabel();
    // The label is tall enough for all of its text, so the named cards are not cut.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "shown whole, within the box's three lines";
    // Only Wrenfold changes; the invalid cards keep their stored 10087 and 10088.
    EXPECT_EQ(BridgeConfig::load(), localConfig(9002, 10087, 10088)) << "the invalid cards keep what is stored";
    testing::drainEvents();
  }
}

// After a start that could not bind every address, each card it failed for
// offers Save for the values it holds, also on a page built after a failed
// start at the launch; a start that binds them takes that back.
TEST_F(SettingsPageTest, CardsAStartFailedForKeepSaveAvailable) {
  // A failing launch start whose log reports an error on 10086, which is Wrenfold's port in
  // localConfig order.
  published.core.setStartResult(-1);
  published.core.setLogLines(
      {"2026/03/01 14:05:09.000001 [WS] listening on 127.0.0.1:10086",
       "2026/03/01 14:05:09.000002 [WS] address 127.0.0.1:10086 error: listen tcp 127.0.0.1:10086: bind: Address "
       "already in use"});
  published.delegate.coreServer().start();
  SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
  testing::showPage(&page, 1000, 700);
  // Save is available on Wrenfold only: no edit was made, but the start failed for its address.
  EXPECT_TRUE(page.serviceView(wrenfold)->saveButton()->isEnabled()) << "no edit needed";
  EXPECT_FALSE(page.serviceView(cobaltfin)->saveButton()->isEnabled());
  EXPECT_FALSE(page.serviceView(restAPI)->saveButton()->isEnabled());
  // Typing the stored 10086 again keeps Save available.
  typePort(page.serviceView(wrenfold)->localhostPortField(), "10086");
  EXPECT_TRUE(page.serviceView(wrenfold)->saveButton()->isEnabled()) << "the same port typed again";

  // Success now, with no log lines left over from the failure.
  published.core.setStartResult(0);
  published.core.setLogLines({});
  QTest::mouseClick(page.serviceView(wrenfold)->saveButton(), Qt::LeftButton);
  CustomAlertOverlay* saved = waitForDialog(&page);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->kind(), CustomAlertOverlay::Kind::success);
  // The successful start takes the retry back.
  EXPECT_FALSE(page.serviceView(wrenfold)->saveButton()->isEnabled()) << "applied now";
}

// A theme or a language that cannot be stored is not applied: the control
// goes back to the choice in force and the dialog says why.
TEST_F(SettingsPageTest, AChoiceThatCannotBeStoredChangesNothingAndTheDialogSaysSo) {
  // message is the dialog's first line; reason and the file's path follow after a newline, then
  // kind.
  struct Case {
    const char* name;
    Language language;
    std::function<SegmentedControl*(SettingsViewController&)> control;
    QString title;
    QString message;
    QString reason;  // before the file's path
    QString kind;    // after it
  };
  const QString english = "The settings file cannot be used: ";
  const QString notRegular = " is a folder, not a regular file";
  const Case cases[] = {
      {"the theme", Language::english, [](SettingsViewController& page) { return page.themeSegmentedControl(); },
       "Settings Not Saved", "The choice could not be stored, so nothing was changed.", english, notRegular},
      {"the language", Language::english,
       [](SettingsViewController& page) { return page.languageSegmentedControl(); }, "Settings Not Saved",
       "The choice could not be stored, so nothing was changed.", english, notRegular},
      {"the theme, in Chinese", Language::chinese,
       [](SettingsViewController& page) { return page.themeSegmentedControl(); }, QString::fromUtf8("设置未保存"),
       QString::fromUtf8("无法保存此选择，因此未做任何更改。"), QString::fromUtf8("设置文件无法使用："), notRegular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempHome caseHome;
    // Both choices are set before the page is built, so the control's "before" index reflects the
    // choice in force.
    ThemeManager::shared().setUserTheme(AppTheme::dark);
    LanguageManager::shared().setCurrentLanguage(c.language);
    SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
    testing::showPage(&page, 1000, 700);
    SegmentedControl* control = c.control(page);
    // The selected index before the click.
    const int before = control->indexOfSelectedItem();
    // The counters start after the page is built, so they count only changes caused by the click.
    testing::NotificationCounter themeChanges(ThemeManager::themeDidChangeNotification);
    testing::NotificationCounter languageChanges(LanguageManager::languageDidChangeNotification);
    // The settings file becomes a folder before the click.
    QFile::remove(caseHome.file(".config/Orvanta/Orvanta.conf"));
    ASSERT_TRUE(QDir().mkpath(caseHome.file(".config/Orvanta/Orvanta.conf")));
    // Whatever the broken store reads now; after the failed choice it must read the same.
    const std::optional<QString> storedTheme = SettingsStore::string(ThemeManager::userThemeKey);
    const std::optional<QString> storedLanguage = SettingsStore::string(LanguageManager::languageKey);

    // For a two-way choice, 1 - before picks the other button. Dark is index 0, so the theme rows
    // click light; English is 0 and Chinese is 1, so they click the other language.
    QTest::mouseClick(control->buttons()[1 - before], Qt::LeftButton);
    CustomAlertOverlay* dialog = waitForDialog(&page);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->kind(), CustomAlertOverlay::Kind::error);
    EXPECT_EQ(dialog->titleLabel()->text(), c.title);
    // For example, in English: "The choice could not be stored, so nothing was changed." then a
    // newline, then "The settings file cannot be used: " followed by the path and " is a folder,
    // not a regular file".
    EXPECT_EQ(dialog->messageLabel()->text(), c.message + "\n" + c.reason + caseHome.file(".config/Orvanta/Orvanta.conf") +
                                                  c.kind)
        << "and why";
    // The control goes back to the choice in force.
    EXPECT_EQ(control->indexOfSelectedItem(), before) << "back to the choice in force";
    EXPECT_EQ(ThemeManager::shared().userTheme(), AppTheme::dark);
    EXPECT_EQ(LanguageManager::shared().currentLanguage(), c.language);
    // No theme or language change notification was posted.
    EXPECT_EQ(themeChanges.count(), 0);
    EXPECT_EQ(languageChanges.count(), 0);
    EXPECT_EQ(SettingsStore::string(ThemeManager::userThemeKey), storedTheme) << "nothing unstored lingers";
    EXPECT_EQ(SettingsStore::string(LanguageManager::languageKey), storedLanguage);
    dismissDialog(&page);
  }
}

// A page with no manager and no window: the dialog reflects only the storing, as a system alert,
// and the restart is still asked for.
TEST_F(SettingsPageTest, WithoutAServiceManagerTheDialogFollowsTheStoreAndWithoutAWindowItIsModal) {
  SettingsViewController page{QStringList{}};
  // The direct call below reaches saveAndRestartService whatever the button's state; the assertion
  // expects exactly one alert from the two.
  QTest::mouseClick(page.serviceView(wrenfold)->saveButton(), Qt::LeftButton);
  page.saveAndRestartService(wrenfold);
  // The page was never shown, so the platform's alert presenter receives the dialog instead of an
  // overlay.
  ASSERT_EQ(platform.alertPresenter.shown.size(), 1u) << "no window: the system's modal alert";
  const AlertRequest& alert = platform.alertPresenter.shown[0];
  EXPECT_EQ(alert.messageText, "Settings Saved");
  EXPECT_EQ(alert.informativeText, "Your settings have been saved successfully.");
  EXPECT_EQ(alert.style, AlertStyle::informational);
  EXPECT_EQ(alert.buttons, QStringList{"OK"});
  // The restart is requested even though no manager reports a start.
  EXPECT_EQ(restarter.restarts(), 1) << "the restart is asked for all the same";
}

// ---- the logs card -------------------------------------------------------------------------

class SettingsLogsTest : public SettingsPageTest {
protected:
  // Waits for the logger's queued writes and then drains the event loop, so the file and the
  // display reflect every append.
  static void settleLogger() {
    BridgeLogger::shared().waitForPendingWrites();
    testing::drainEvents();
  }
};

TEST_F(SettingsLogsTest, ClearEmptiesTheFileTheDisplayAndTheCoresCopyThenSaysSo) {
  // The fake core offers its own clear, which the page's Clear is expected to call once.
  published.core.offerClearLogs(true);
  const int clearsBefore = testing::FakeCore::clearCalls();
  // A non-blank line, so that Clear has something to do (compare the blank log case).
  BridgeLogger::shared().append({"[WS] something to clear"});
  settleLogger();
  SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
  testing::showPage(&page, 1000, 700);
  // Expands the logs card so its viewer and count label are shown.
  page.logsCard()->toggleCollapse();

  QTest::mouseClick(page.clearLogsButton(), Qt::LeftButton);
  CustomAlertOverlay* dialog = waitForDialog(&page);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->kind(), CustomAlertOverlay::Kind::success);
  EXPECT_EQ(dialog->titleLabel()->text(), "Clear");
  EXPECT_EQ(dialog->messageLabel()->text(), "Logs cleared");
  // The core-side clear may run later than the dialog, so the count is polled.
  ASSERT_TRUE(spinUntil([&] { return testing::FakeCore::clearCalls() == clearsBefore + 1; }))
      << "the core's own buffer is cleared where the core offers it";

  settleLogger();
  // After a clear the display holds one line, the logger's own note, and the file holds that line
  // plus a newline.
  const QString cleared = "[Log] cleared active log file, recent display cache reset";
  const QStringList shown = BridgeLogger::shared().displaySnapshot();
  ASSERT_EQ(shown.size(), 1);
  EXPECT_TRUE(shown[0].endsWith(cleared));
  EXPECT_EQ(BridgeLogger::shared().currentLogText(), shown[0] + '\n');
  // The count label follows the display asynchronously.
  ASSERT_TRUE(spinUntil([&] { return page.bridgeLogsViewController()->logCountLabel()->text() == "1 ENTRIES"; }));
}

// A log of only spaces and newlines counts as empty: Clear shows no dialog, calls no core clear,
// and raises no system alert.
TEST_F(SettingsLogsTest, ClearOfABlankLogDoesNothing) {
  settleLogger();
  // Overwrites the active file directly with whitespace.
  QFile file(BridgeLogger::shared().logFileURL());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("  \n\n");
  file.close();
  published.core.offerClearLogs(true);
  const int clearsBefore = testing::FakeCore::clearCalls();
  SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
  testing::showPage(&page, 1000, 700);

  // Called directly, not through the button, because the expectation is that nothing visible
  // happens.
  page.clearLogsFromSettings();
  settleLogger();
  testing::drainEvents();
  EXPECT_EQ(overlayOn(&page), nullptr);
  EXPECT_EQ(testing::FakeCore::clearCalls(), clearsBefore);
  EXPECT_TRUE(platform.alertPresenter.shown.empty());
}

TEST_F(SettingsLogsTest, ClearThatCannotEmptyTheFileSaysSo) {
  settleLogger();
  // The active file is a link to a file on a read-only file system: it reads,
  // but nothing can take its place.
  const QString path = BridgeLogger::shared().logFileURL();
  // The active log becomes a link to a file that can be read but not written.
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_TRUE(QFile::link(QStringLiteral("/proc/version"), path));
  // The link must read as non-blank, or Clear would skip it as the blank case.
  ASSERT_FALSE(BridgeLogger::shared().currentLogText().trimmed().isEmpty());
  SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
  testing::showPage(&page, 1000, 700);

  QTest::mouseClick(page.clearLogsButton(), Qt::LeftButton);
  CustomAlertOverlay* dialog = waitForDialog(&page);
  settleLogger();
  // Removed before the assertions, so a failure does not leave the link in place for later tests.
  ASSERT_TRUE(QFile::remove(path));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->kind(), CustomAlertOverlay::Kind::error);
  EXPECT_EQ(dialog->titleLabel()->text(), "Clear");
  EXPECT_EQ(dialog->messageLabel()->text(), "The log file could not be cleared.");
}

// Reveal hands the logger's file path to the platform's revealer, and nothing else.
TEST_F(SettingsLogsTest, RevealShowsTheLogFile) {
  SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
  QTest::mouseClick(page.revealLogFileButton(), Qt::LeftButton);
  EXPECT_EQ(platform.fileRevealer.revealed, QStringList{BridgeLogger::shared().logFileURL()});
}

// ---- the General card ------------------------------------------------------------------------

TEST_F(SettingsPageTest, LanguageAndThemeSegmentsChooseForTheWholeApplication) {
  // A page that is never shown: the controls still follow the managers.
  SettingsViewController page{QStringList{}};
  // Index 0 is English and dark, the fixture's choices.
  EXPECT_EQ(page.languageSegmentedControl()->indexOfSelectedItem(), 0);
  EXPECT_EQ(page.themeSegmentedControl()->indexOfSelectedItem(), 0);

  // The segments map as follows: language 0 English, 1 Chinese; theme 0 dark, 1 light, 2
  // automatic.
  QTest::mouseClick(page.languageSegmentedControl()->buttons()[1], Qt::LeftButton);
  EXPECT_EQ(LanguageManager::shared().currentLanguage(), Language::chinese);
  QTest::mouseClick(page.themeSegmentedControl()->buttons()[1], Qt::LeftButton);
  EXPECT_EQ(ThemeManager::shared().userTheme(), AppTheme::light);
  QTest::mouseClick(page.themeSegmentedControl()->buttons()[2], Qt::LeftButton);
  EXPECT_EQ(ThemeManager::shared().userTheme(), AppTheme::automatic);
  QTest::mouseClick(page.themeSegmentedControl()->buttons()[0], Qt::LeftButton);
  EXPECT_EQ(ThemeManager::shared().userTheme(), AppTheme::dark);
  QTest::mouseClick(page.languageSegmentedControl()->buttons()[0], Qt::LeftButton);
  EXPECT_EQ(LanguageManager::shared().currentLanguage(), Language::english);

  // A choice made through the managers, not on the page, still moves the page's controls.
  ThemeManager::shared().setUserTheme(AppTheme::light);
  LanguageManager::shared().setCurrentLanguage(Language::chinese);
  EXPECT_EQ(page.themeSegmentedControl()->indexOfSelectedItem(), 1) << "a choice made elsewhere shows";
  EXPECT_EQ(page.languageSegmentedControl()->indexOfSelectedItem(), 1);
  // A page built after the change starts from the choices in force.
  SettingsViewController later{QStringList{}};
  EXPECT_EQ(later.languageSegmentedControl()->indexOfSelectedItem(), 1) << "built with the choices in force";
  EXPECT_EQ(later.themeSegmentedControl()->indexOfSelectedItem(), 1);
}

TEST_F(SettingsPageTest, KeepOnTopFollowsAndSetsTheWindowsLevel) {
  SettingsViewController page{QStringList{}};
  page.toggleStayOnTop();  // no window yet: nothing happens
  testing::showPage(&page, 1000, 700);
  EXPECT_FALSE(page.stayOnTopCheckbox()->isChecked());

  // In Qt, changing a shown window's flags hides it, so the page checks that it is visible again
  // after toggling.
  QTest::mouseClick(page.stayOnTopCheckbox(), Qt::LeftButton);
  EXPECT_TRUE(page.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(page.isVisible());
  QTest::mouseClick(page.stayOnTopCheckbox(), Qt::LeftButton);
  EXPECT_FALSE(page.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  // The flag is changed while the page is hidden; showing it must tick the box.
  page.hide();
  page.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  page.show();
  EXPECT_TRUE(page.stayOnTopCheckbox()->isChecked()) << "a window made floating elsewhere shows ticked";
}

// ---- collapsible cards ---------------------------------------------------------------------------

TEST_F(SettingsPageTest, CardsStartCollapsedAndFlipOnTheirHeaderStrip) {
  SettingsViewController page{QStringList{}};
  testing::showPage(&page, 1000, 700);
  // The REST card starts collapsed, with its content hidden and a right-pointing chevron.
  CollapsibleCardContainer* card = page.serviceCard(restAPI);
  EXPECT_FALSE(card->isExpanded());
  EXPECT_TRUE(card->contentView()->isHidden());
  EXPECT_EQ(card->chevronView()->image()->name(), "chevron.right");
  const int collapsedHeight = card->height();

  // At the card's right edge, level with the header: whatever lies there
  // takes the click.
  const QPoint strip(card->width() - 5, card->headerView()->geometry().center().y());
  // childAt returns the deepest widget at that point, whatever it is; the click goes there.
  QWidget* hit = card->childAt(strip);
  ASSERT_NE(hit, nullptr);
  // The point is converted into the hit widget's own coordinates.
  QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(card, strip));
  EXPECT_TRUE(card->isExpanded());
  EXPECT_FALSE(card->contentView()->isHidden());
  EXPECT_EQ(card->chevronView()->image()->name(), "chevron.down");
  // The layout grows the card on a later turn of the event loop.
  testing::drainEvents();
  EXPECT_GT(card->height(), collapsedHeight);

  // Three header clicks from expanded: collapsed, expanded, collapsed.
  QTest::mouseClick(card->headerButton(), Qt::LeftButton);
  QTest::mouseClick(card->headerButton(), Qt::LeftButton);
  QTest::mouseClick(card->headerButton(), Qt::LeftButton);
  EXPECT_FALSE(card->isExpanded());
  EXPECT_EQ(card->chevronView()->image()->name(), "chevron.right");
  // The header button spans the card's full width, 44 high, starting 8 above the header view.
  EXPECT_EQ(card->headerButton()->geometry(),
            QRect(0, card->headerView()->geometry().top() - 8, card->width(), 44));
}

TEST_F(SettingsPageTest, CollapsibleCardsKeepTheTitleTheyWereBuiltWith) {
  SettingsViewController page{QStringList{}};
  QLabel* title = page.serviceCard(cobaltfin)->titleLabel();
  ASSERT_NE(title, nullptr);
  // The built title is upper-cased and kept as it was built.
  EXPECT_EQ(title->text(), "COBALTFIN WEBSOCKET");
  EXPECT_EQ(page.logsCard()->titleLabel()->text(), "BRIDGE LOGS");
}

// A theme change recolours views by their builder's role; panels that look like a card or a
// separator but have no role keep their colours.
TEST_F(SettingsPageTest, ATurnOfThemeRecoloursViewsByTheRoleTheyWereBuiltWith) {
  SettingsViewController page{QStringList{}};
  // Shaped like a card and like a separator, but built with no role.
  auto* roundPanel = new Panel(page.serviceCard(cobaltfin));
  roundPanel->setLayerStyle({.background = Qt::red, .cornerRadius = 24, .borderWidth = 1, .borderColor = Qt::blue});
  // One pixel high like a separator, but built with no role.
  auto* thinPanel = new Panel(page.logsCard());
  thinPanel->setFixedHeight(1);
  thinPanel->setBackgroundColor(Qt::red);

  // Light theme, which the page observes through themeDidChange.
  ThemeManager::shared().setUserTheme(AppTheme::light);

  // The card, field and button colours come from the light palette, as hex values with alpha.
  const LayerStyle card = page.serviceCard(cobaltfin)->layerStyle();
  EXPECT_EQ(card.background, colorFromHex(u"#F7F7F6", 0.8));
  EXPECT_EQ(card.borderColor, colorFromHex(u"#E5E5E0", 0.15));
  ServiceConfigView* editor = page.serviceView(cobaltfin);
  const LayerStyle field = editor->containerOf(editor->localhostPortField())->layerStyle();
  EXPECT_EQ(field.background, colorFromHex(u"#F7F7F6"));
  EXPECT_EQ(field.borderColor, colorFromHex(u"#D4D4D4", 0.3));
  EXPECT_EQ(page.clearLogsButton()->layerStyle().borderColor, colorFromHex(u"#D4D4D4", 0.3));
  EXPECT_EQ(textColor(page.serviceCard(cobaltfin)->titleLabel()), colorFromHex(u"#5F5F5F"));
  EXPECT_EQ(textColor(page.titleLabel()), colorFromHex(u"#1F1F1F"));

  // Role-less panels keep exactly the colours they were given.
  EXPECT_EQ(roundPanel->layerStyle().background, QColor(Qt::red)) << "a radius of 24 does not make a card";
  EXPECT_EQ(roundPanel->layerStyle().borderColor, QColor(Qt::blue));
  EXPECT_EQ(thinPanel->layerStyle().background, QColor(Qt::red)) << "a height of 1 does not make a separator";
}

// ---- dialogs -------------------------------------------------------------------------------------

TEST_F(SettingsPageTest, DialogsCloseOnOkOrAClickOutsideTheBox) {
  // A bare window with a child covering all of it, standing in for the page beneath a dialog.
  QWidget window;
  testing::showPage(&window, 800, 600);
  QWidget under(&window);
  under.setGeometry(window.rect());
  under.show();

  // A success dialog over that window.
  CustomAlert::showSuccess("Title", "Message", &window);
  CustomAlertOverlay* dialog = waitForDialog(&window);
  ASSERT_NE(dialog, nullptr);
  // The overlay covers the whole window.
  EXPECT_EQ(dialog->geometry(), window.rect());
  // 360 × 240, or as much taller as its title and message need (the gaps
  // are checked with the success box's titles and messages below).
  EXPECT_EQ(dialog->alertBox()->width(), 360);
  // At least 240 high; taller when the title and message need it.
  EXPECT_GE(dialog->alertBox()->height(), 240);
  // OK ends at least 24 above the box's bottom.
  EXPECT_LE(dialog->okButton()->geometry().bottom(), dialog->alertBox()->height() - 24);
  EXPECT_EQ(dialog->alertBox()->geometry().center(), window.rect().center());
  // With no image named shrimp_icon, the success icon is the check symbol in green.
  EXPECT_TRUE(dialog->iconImage()->image().has_value()) << "no shrimp_icon: the check symbol";
  EXPECT_EQ(dialog->iconImage()->image()->name(), "checkmark.circle.fill");
  EXPECT_EQ(dialog->iconImage()->tint(), QColor("#42E355"));

  // A click inside the box is not a click outside it.
  QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->alertBox()->geometry().center());
  testing::drainEvents();
  EXPECT_EQ(overlayOn(&window), dialog) << "a click in the box does nothing";

  // A resize while the dialog is open.
  window.resize(1000, 700);
  testing::drainEvents();
  EXPECT_EQ(dialog->geometry(), window.rect()) << "it keeps covering the window";
  EXPECT_EQ(dialog->alertBox()->geometry().center(), window.rect().center());

  // A click at 5,5, outside the box, starts closing; the OK click that follows during the fade
  // must not break it.
  QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseClick(dialog->okButton(), Qt::LeftButton);  // a second close while fading
  ASSERT_TRUE(spinUntil([&] { return overlayOn(&window) == nullptr; }));

  // The error dialog uses the octagon-cross symbol.
  CustomAlert::showError("Title", "Message", &window);
  dialog = waitForDialog(&window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->iconImage()->image()->name(), "xmark.octagon.fill");
  QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return overlayOn(&window) == nullptr; }));
}

// The same long text, about twelve sentences: a success box cuts it at three lines, and an error
// box grows to show it.
TEST_F(SettingsPageTest, ASuccessMessageIsCutAtItsThirdLineAnErrorBoxGrows) {
  QWidget window;
  testing::showPage(&window, 800, 600);
  const QString longText = QString("A message that goes on and on. ").repeated(12);
  CustomAlert::showSuccess("Title", longText, &window);
  CustomAlertOverlay* success = waitForDialog(&window);
  ASSERT_NE(success, nullptr);
  // One line's height in the message font, used as the unit for both checks.
  const int lineSpacing = success->messageLabel()->fontMetrics().lineSpacing();
  EXPECT_LE(success->messageLabel()->height(), 3 * lineSpacing);
  EXPECT_GE(success->alertBox()->height(), 240);
  EXPECT_LE(success->okButton()->geometry().bottom(), success->alertBox()->height() - 24);
  dismissDialog(&window);

  CustomAlert::showError("Title", longText, &window);
  CustomAlertOverlay* error = waitForDialog(&window);
  ASSERT_NE(error, nullptr);
  // The error message is taller than three lines and the box is taller than 240.
  EXPECT_GT(error->messageLabel()->height(), 3 * lineSpacing);
  EXPECT_GT(error->alertBox()->height(), 240);
  // OK only has to stay inside the box: an error box has no 24 inset check here.
  EXPECT_LE(error->okButton()->geometry().bottom(), error->alertBox()->height());
  dismissDialog(&window);
}

// Whatever the title and the message (a message is cut at its third line),
// the icon, the title, the message and OK keep their gaps of 16, 8 and 24
// and the box's inset of 24: the box grows for them rather than squeeze
// them together.
TEST_F(SettingsPageTest, ASuccessBoxKeepsItsGapsForTitlesAndMessagesOfSeveralLines) {
  // Titles and messages of one or more lines must keep the box's fixed gaps.
  struct Case {
    const char* name;
    Language language;
    QString title;
    QStringList notSaved;
  };
  const Case cases[] = {
      {"one line each", Language::english, {}, {}},
      {"saved, except three cards", Language::english, {}, {"Wrenfold WebSocket", "Cobaltfin WebSocket", "REST API"}},
      {"saved, except three cards, in Chinese", Language::chinese, {}, {"Wrenfold WebSocket", "Cobaltfin WebSocket", "REST API"}},
      {"a title of two lines", Language::english, "Settings saved for every service but the ones named below", {"REST API"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets its own language, so the localized texts below follow it.
    testing::AppearanceScope inLanguage(AppTheme::dark, c.language);
    QWidget window;
    testing::showPage(&window, 800, 600);
    // An empty title means the page's "saved" title.
    const QString title = c.title.isEmpty() ? localized("settings.saved") : c.title;
    // The same separators as in the page's own list: the Chinese enumeration comma, or a comma and
    // space.
    const QString separator = c.language == Language::chinese ? QStringLiteral("、") : QStringLiteral(", ");
    // No cards means the plain success message; otherwise the "not saved" format is filled with
    // the joined names.
    const QString message = c.notSaved.isEmpty()
                                ? localized("settings.saved.message")
                                : fillFormat(localized("settings.saved.not_saved"), {c.notSaved.join(separator)});
    CustomAlert::showSuccess(title, message, &window);
    CustomAlertOverlay* dialog = waitForDialog(&window);
    ASSERT_NE(dialog, nullptr);
    // The first item of the box's layout is the icon.
    QWidget* icon = dialog->alertBox()->layout()->itemAt(0)->widget();
    ASSERT_NE(icon, nullptr);
    const QRect iconAt = icon->geometry();
    const QRect titleAt = dialog->titleLabel()->geometry();
    const QRect messageAt = dialog->messageLabel()->geometry();
    const QRect okAt = dialog->okButton()->geometry();
    // QRect::bottom() is top + height - 1, hence the - 1. With an icon at 24 that is 48 high, its
    // bottom is 71, and a title at 88 gives 88 - 71 - 1 = 16.
    EXPECT_EQ(iconAt.top(), 24);
    EXPECT_EQ(titleAt.top() - iconAt.bottom() - 1, 16) << "the title keeps its distance from the icon";
    EXPECT_EQ(messageAt.top() - titleAt.bottom() - 1, 8);
    EXPECT_EQ(okAt.top() - messageAt.bottom() - 1, 24);
    EXPECT_LE(okAt.bottom(), dialog->alertBox()->height() - 24) << "OK inside the box's inset";
    // The title is tall enough for every one of its lines.
    EXPECT_GE(titleAt.height(), dialog->titleLabel()->heightForWidth(titleAt.width())) << "every line of the title";
    EXPECT_GE(dialog->alertBox()->height(), 240);
    EXPECT_EQ(dialog->alertBox()->geometry().center(), window.rect().center());
    // Only the three-card cases save a screenshot, one for each language.
    if (c.notSaved.size() == 3) {
      const QString suffix = c.language == Language::chinese ? "_zh" : "_en";
      EXPECT_FALSE(testing::saveScreenshot(&window, "settings_saved_except_dialog_dark" + suffix).isEmpty());
    }
    dismissDialog(&window);
  }
}

// An error message is shown whole: the box grows with it while the window
// has room, then the message scrolls (by the wheel or the arrow keys) and the
// OK button stays in the box.
TEST_F(SettingsPageTest, AnErrorBoxShowsItsWholeMessageAndScrollsWhatTheWindowCannotHold) {
  // Both %1 in the pattern take the same port.
  const auto failure = [](int port) {
    return QStringLiteral("[WS] address 127.0.0.1:%1 error: listen tcp 127.0.0.1:%1: bind: Address already in use")
        .arg(port);
  };
  // A heading and three failure lines, short enough that nothing scrolls.
  QStringList threeFailures{"The service could not listen on:", failure(25086), failure(25087),
                            "[REST] error: listen tcp 127.0.0.1:25088: bind: Address already in use"};
  QStringList manyFailures{"The service could not listen on:"};
  // Ports 30000 to 30039 make forty lines, more than an 800 by 600 window holds.
  for (int port = 30000; port < 30040; ++port) manyFailures.append(failure(port));
  struct Case {
    const char* name;
    QString message;
    bool scrolls;
  };
  // Long paths that must wrap, not scroll.
  const QString unwrittenFile =
      "The settings could not be stored, so nothing was changed: /home/someone/.config/Orvanta/Orvanta.conf holds "
      "what it held before, /home/someone/.config/tarnlink/config.json was not written, and the service keeps "
      "listening where it did.\n"
      "The service configuration file could not be written: could not write "
      "/home/someone/.config/tarnlink/config.json: Existing file /home/someone/.config/tarnlink/config.json is "
      "not writable";
  const Case cases[] = {{"three failed addresses", threeFailures.join('\n'), false},
                        {"a long path", unwrittenFile, false},
                        {"forty failed addresses", manyFailures.join('\n'), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    testing::showPage(&window, 800, 600);
    CustomAlert::showError("Service Not Started", c.message, &window);
    CustomAlertOverlay* dialog = waitForDialog(&window);
    ASSERT_NE(dialog, nullptr);
    // The message sits in a scroll area inside the box.
    QScrollArea* area = dialog->messageScrollArea();
    ASSERT_NE(area, nullptr);
    // The label keeps the whole text, even when it scrolls.
    EXPECT_EQ(dialog->messageLabel()->text(), c.message) << "nothing left out";
    const QRect box = dialog->alertBox()->geometry();
    EXPECT_TRUE(window.rect().contains(box));
    EXPECT_LE(dialog->okButton()->geometry().bottom(), box.height()) << "OK stays in the box";
    QScrollBar* bar = area->verticalScrollBar();
    if (!c.scrolls) {
      // Without scrolling, the bar's range is empty and the label fits.
      EXPECT_EQ(bar->maximum(), 0);
      EXPECT_GE(area->viewport()->height(), dialog->messageLabel()->height()) << "every line in view";
      EXPECT_GE(dialog->messageLabel()->height(),
                dialog->messageLabel()->heightForWidth(dialog->messageLabel()->width()));
    } else {
      // The window's 600 less a margin of 20 above and below: 560.
      EXPECT_EQ(box.height(), 600 - 2 * 20) << "as tall as the window allows";
      ASSERT_GT(bar->maximum(), 0);
      // Down arrow with focus on OK scrolls the message, and OK keeps the focus.
      QTest::keyClick(dialog->okButton(), Qt::Key_Down);
      EXPECT_GT(bar->value(), 0) << "the arrow keys scroll it";
      EXPECT_TRUE(dialog->okButton()->hasFocus());
      // Scrolled to the end, the label's last pixel row lies within the viewport.
      bar->setValue(bar->maximum());
      const QPoint lastLine = dialog->messageLabel()->mapTo(area->viewport(),
                                                            QPoint(0, dialog->messageLabel()->height() - 1));
      EXPECT_LT(lastLine.y(), area->viewport()->height()) << "its end can be scrolled into view";
    }
    dismissDialog(&window);
  }
}

// ---- texts ---------------------------------------------------------------------------------------

TEST_F(SettingsPageTest, VersionLineTakesTheProgramsVersionOrItsDefaults) {
  // The no-argument form fills the same format with the program's version constants.
  EXPECT_EQ(SettingsViewController::versionText(),
            QStringLiteral("Version %1(%2)").arg(version::shortVersionString, version::bundleVersion));
  // Empty version and build read 1.0.0 and 1.
  EXPECT_EQ(SettingsViewController::versionText({}, {}), "Version 1.0.0(1)");
  EXPECT_EQ(SettingsViewController::versionText("2.4.1", "57"), "Version 2.4.1(57)");
  LanguageManager::shared().setCurrentLanguage(Language::chinese);
  // The Chinese format differs in its words, not in its numbers.
  EXPECT_EQ(SettingsViewController::versionText("2.4.1", "57"), "版本号v.2.4.1(57)");
  SettingsViewController page{QStringList{}};
  // The bottom line uses the program's version.
  EXPECT_EQ(page.bottomVersionLabel()->text(), SettingsViewController::versionText());
}

TEST_F(SettingsPageTest, LanguageChangeRelabelsEveryTextButTheFixedOnes) {
  // One LAN address, so each of the three editors shows its LAN header.
  SettingsViewController page{QStringList{"10.0.0.7"}};
  // Switching language after the page is built relabels it in place.
  LanguageManager::shared().setCurrentLanguage(Language::chinese);
  EXPECT_EQ(page.titleLabel()->text(), "设置");
  // Service names and Reveal Log File stay as built.
  EXPECT_EQ(page.serviceCard(restAPI)->titleLabel()->text(), "REST API");
  EXPECT_EQ(page.logsCard()->titleLabel()->text(), "桥接日志");
  EXPECT_EQ(page.clearLogsButton()->text(), "清空");
  EXPECT_EQ(page.revealLogFileButton()->text(), "Reveal Log File");
  // Each language keeps its own name whatever the current language is.
  EXPECT_EQ(page.languageSegmentedControl()->buttons()[0]->text(), "English");
  EXPECT_EQ(page.languageSegmentedControl()->buttons()[1]->text(), "中文");
  EXPECT_EQ(page.themeSegmentedControl()->buttons()[2]->text(), "自动");
  EXPECT_EQ(page.bottomVersionLabel()->text(), SettingsViewController::versionText());
  EXPECT_TRUE(page.bottomVersionLabel()->text().startsWith("版本号v."));
  QStringList texts;
  for (QLabel* label : page.findChildren<QLabel*>()) texts.append(label->text());
  // The hint's text taken straight from the translation table's "zh" entry.
  EXPECT_TRUE(texts.contains(Localizations::translations().value("logs.settings_hint").value("zh")));
  // One LAN header for each of the three service editors.
  EXPECT_EQ(texts.count("局域网 IP 地址（可选）"), 3) << "the editors' LAN headers";
  EXPECT_EQ(page.serviceView(restAPI)->saveButton()->text(), "保存");
}

// ---- the keyboard ---------------------------------------------------------------------------

// The page's controls that Tab stops at, in the order Tab takes them, from
// the first one after start.
QWidgetList tabStops(QWidget* page, QWidget* start) {
  // Walks the focus chain from the one after start round to start, which is left out. It keeps
  // only the page's descendants that are visible, enabled and take Tab focus.
  QWidgetList stops;
  // The focus chain is circular, so the walk ends when it comes back to start.
  for (QWidget* next = start->nextInFocusChain(); next != start; next = next->nextInFocusChain()) {
    if (page->isAncestorOf(next) && next->isVisible() && next->isEnabled() && (next->focusPolicy() & Qt::TabFocus) != 0) {
      stops.append(next);
    }
  }
  return stops;
}

// Return in a port field is Save for its card while Save is available, and
// nothing otherwise; after the dialog focus is back in the field.
TEST_F(SettingsPageTest, ReturnInAPortFieldSavesItsCardAndTheDialogGivesFocusBack) {
  // The window must be active for focus and key events to reach the field.
  SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
  testing::showPage(&page, 1000, 700);
  page.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  testing::NotificationCounter restartRequests(notifications::restartWebSocketServer);
  // Expanded so the Wrenfold field is visible and can take focus.
  page.serviceCard(wrenfold)->setExpanded(true);
  CenteredTextField* field = page.serviceView(wrenfold)->localhostPortField();

  // Typing the stored 10086 makes no edit, so Save is not available and Return does nothing.
  typePort(field, "10086");
  QTest::keyClick(field, Qt::Key_Return);
  testing::drainEvents();
  EXPECT_EQ(restartRequests.count(), 0) << "nothing to save: Return does nothing";
  EXPECT_EQ(overlayOn(&page), nullptr);

  // A real edit, so Return saves the card.
  typePort(field, "9002");
  QTest::keyClick(field, Qt::Key_Return);
  // The restart request is counted right after the key.
  EXPECT_EQ(restartRequests.count(), 1);
  EXPECT_EQ(BridgeConfig::load(), localConfig(9002, 10087, 10088));
  CustomAlertOverlay* dialog = waitForDialog(&page);
  ASSERT_NE(dialog, nullptr);
  // Escape goes to whatever has focus while the dialog is up.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(spinUntil([&] { return overlayOn(&page) == nullptr; }));
  // On failure the message names the focused widget's class, or says there is none.
  EXPECT_TRUE(field->hasFocus()) << (QApplication::focusWidget() != nullptr
                                         ? QApplication::focusWidget()->metaObject()->className()
                                         : "no focus");
}

// Return in a port field on a Save that stores nothing: the error dialog
// opens while that key press is still on its way to the views beneath the
// field, and stays; the press does not count as OK. A later Return closes
// it, and focus is back in the field. In both languages.
TEST_F(SettingsPageTest, ADialogOpenedByReturnStaysUntilALaterKey) {
  // The same sequence in English and in Chinese.
  for (const Language language : {Language::english, Language::chinese}) {
    SCOPED_TRACE(language == Language::english ? "English" : "Chinese");
    const testing::AppearanceScope scope(AppTheme::dark, language);
    SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
    testing::showPage(&page, 1000, 700);
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    page.serviceCard(restAPI)->setExpanded(true);
    CenteredTextField* field = page.serviceView(restAPI)->localhostPortField();
    // A folder at the core file's path makes the Save fail.
    const QString coreConfig = home.file(".config/tarnlink/config.json");
    QFile::remove(coreConfig);
    ASSERT_TRUE(QDir().mkpath(coreConfig));

    typePort(field, "9005");
    QTest::keyClick(field, Qt::Key_Return);
    CustomAlertOverlay* dialog = waitForDialog(&page);
    ASSERT_NE(dialog, nullptr);
    // The localized "not saved" title.
    EXPECT_EQ(dialog->titleLabel()->text(), localized("settings.save_failed"));
    // Longer than a fade out.
    EXPECT_FALSE(spinUntil([&] { return overlayOn(&page) != dialog || dialog->opacity() < 1.0; }, 500))
        << "still open after the key that opened it";

    // A fresh Return after the one that opened the dialog closes it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return overlayOn(&page) == nullptr; }));
    EXPECT_TRUE(field->hasFocus());
    // The folder goes, so the next language's pass starts with an empty path.
    ASSERT_TRUE(QDir().rmdir(coreConfig));
  }
}

// A key held down: its repeats do not close a dialog that opened while it
// was down; a fresh press does.
TEST_F(SettingsPageTest, TheRepeatsOfAHeldKeyDoNotCloseADialog) {
  // A dialog on a bare window receives auto-repeat presses of each closing key, then one fresh
  // press.
  QWidget window;
  testing::showPage(&window, 800, 600);
  CustomAlert::showError("Settings Not Saved", "Nothing was stored.", &window);
  CustomAlertOverlay* dialog = waitForDialog(&window);
  ASSERT_NE(dialog, nullptr);
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space}) {
    // The fifth argument marks the event as an auto-repeat.
    QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(dialog->okButton(), &repeat);
  }
  // Longer than a fade out.
  EXPECT_FALSE(spinUntil([&] { return overlayOn(&window) != dialog || dialog->opacity() < 1.0; }, 500));
  // A fresh Return that is not a repeat closes the dialog.
  QTest::keyClick(dialog->okButton(), Qt::Key_Return);
  EXPECT_TRUE(spinUntil([&] { return overlayOn(&window) == nullptr; }));
}

// A key held down while a Save fails, delivered as the platform delivers it:
// into the window, with the window system's time, its repeats marked as
// such, or as presses without a release between them, or as a release and
// a press at the same moment (Return in a port field, Space on Save, which
// saves at the release). The dialog the first Save opened ignores the rest
// of that hold: no second Save, no second dialog; a press after the key
// was released acts on it.
TEST_F(SettingsPageTest, ADialogOpenedByAKeyIgnoresThatKeyUntilItIsReleasedAndPressedAgain) {
  // The three ways a held key's repeats may arrive: marked as repeats, as presses with no release
  // between them, or as a release and a press at the same moment.
  enum class Repeats { marked, pressesWithoutARelease, releaseAndPressAtOnce };
  const struct {
    const char* what;
    Qt::Key key;
    bool onSave;
    Repeats repeats;
  } cases[] = {
      {"Return in the field, repeats marked", Qt::Key_Return, false, Repeats::marked},
      {"Return in the field, presses without a release", Qt::Key_Return, false, Repeats::pressesWithoutARelease},
      {"Return in the field, a release and a press at once", Qt::Key_Return, false, Repeats::releaseAndPressAtOnce},
      {"Space on Save, a release and a press at once", Qt::Key_Space, true, Repeats::releaseAndPressAtOnce},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
    testing::showPage(&page, 1000, 700);
    page.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    page.serviceCard(restAPI)->setExpanded(true);
    ServiceConfigView* editor = page.serviceView(restAPI);
    const QString coreConfig = home.file(".config/tarnlink/config.json");
    QFile::remove(coreConfig);
    ASSERT_TRUE(QDir().mkpath(coreConfig)) << "every Save fails";
    typePort(editor->localhostPortField(), "9005");
    // Return is pressed in the field; Space is pressed on Save.
    QWidget* focus = c.onSave ? static_cast<QWidget*>(editor->saveButton()) : editor->localhostPortField();
    focus->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(focus->hasFocus());

    QSet<CustomAlertOverlay*> dialogs;
    // Timestamps in milliseconds, moved forward below.
    quint64 time = 100000;
    // Events go to the window handle the way the platform sends them. After each one every overlay
    // seen is collected, so a second dialog would be counted even if it closed again.
    const auto send = [&](QEvent::Type type, bool marked = false) {
      // The text each key carries.
      const QString text = c.key == Qt::Key_Return ? QStringLiteral("\r") : QStringLiteral(" ");
      QKeyEvent event(type, c.key, Qt::NoModifier, text, marked);
      event.setTimestamp(time);
      QApplication::sendEvent(page.windowHandle(), &event);
      testing::drainEvents();
      for (CustomAlertOverlay* dialog : page.findChildren<CustomAlertOverlay*>()) dialogs.insert(dialog);
    };
    // Shown well before the next repeat comes.
    const auto shown = [&] { return overlayOn(&page) != nullptr && overlayOn(&page)->opacity() == 1.0; };
    // The first press of the hold.
    send(QEvent::KeyPress);
    // Return saves on the press, so the dialog shows before any repeat.
    if (!c.onSave) ASSERT_TRUE(spinUntil(shown)) << "Return saves as it is pressed";
    // The platform's repeats, 25 a second after 660 ms.
    time += 660;
    // 25 repeats, 40 ms apart: the last comes at 660 + 24 × 40 = 1620 ms after the press.
    for (int repeat = 0; repeat < 25; ++repeat, time += 40) {
      // Space saves on the first release, sent in repeat 0, so the dialog is up by repeat 1.
      if (repeat == 1 && c.onSave) ASSERT_TRUE(spinUntil(shown)) << "Space saves as it is released";
      switch (c.repeats) {
        case Repeats::marked:
          send(QEvent::KeyRelease, true);
          send(QEvent::KeyPress, true);
          break;
        case Repeats::pressesWithoutARelease:
          send(QEvent::KeyPress);
          break;
        case Repeats::releaseAndPressAtOnce:
          send(QEvent::KeyRelease);
          send(QEvent::KeyPress);
          break;
      }
    }
    // The key's final release ends the hold.
    send(QEvent::KeyRelease);
    // However the repeats arrived, only one Save ran and one dialog opened.
    ASSERT_EQ(dialogs.size(), 1) << "one Save, one dialog";
    CustomAlertOverlay* dialog = *dialogs.begin();
    EXPECT_EQ(dialog->titleLabel()->text(), localized("settings.save_failed"));
    // Longer than a fade out.
    EXPECT_FALSE(spinUntil([&] { return overlayOn(&page) != dialog || dialog->opacity() < 1.0; }, 500))
        << "still open after the held key";

    // 300 ms after the release, a fresh press and release.
    time += 300;
    send(QEvent::KeyPress);
    send(QEvent::KeyRelease);
    EXPECT_TRUE(spinUntil([&] { return overlayOn(&page) == nullptr; })) << "a new press closes it";
    // Closing the dialog saved nothing more.
    EXPECT_EQ(dialogs.size(), 1) << "and saves nothing";
    // Clears the blocking folder for the next case.
    ASSERT_TRUE(QDir().rmdir(coreConfig));
  }
}

// Return on a focused Save saves; Save is then disabled, so focus stays in
// its card (its port field), during the dialog's wait and after it, never
// on the next card's header.
TEST_F(SettingsPageTest, AfterASaveFromTheKeyboardFocusStaysInTheSavedCard) {
  // A Save started from the keyboard: focus must stay in the saved card, not move to the next
  // card's header.
  SettingsViewController page{QStringList{}, nullptr, &published.delegate.coreServer()};
  testing::showPage(&page, 1000, 700);
  page.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  // Both cards are expanded, so the next card's header is somewhere focus could go.
  for (const QString& service : {cobaltfin, wrenfold}) page.serviceCard(service)->setExpanded(true);
  ServiceConfigView* editor = page.serviceView(cobaltfin);
  typePort(editor->localhostPortField(), "9001");
  // With no LAN boxes, Tab goes from the port field straight to Save.
  QTest::keyClick(editor->localhostPortField(), Qt::Key_Tab);
  ASSERT_TRUE(editor->saveButton()->hasFocus());

  // Return on a focused Save.
  QTest::keyClick(editor->saveButton(), Qt::Key_Return);
  // In localConfig order, Cobaltfin 9001.
  EXPECT_EQ(BridgeConfig::load(), localConfig(10086, 9001, 10088));
  ASSERT_NE(waitForDialog(&page), nullptr);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  ASSERT_TRUE(spinUntil([&] { return overlayOn(&page) == nullptr; }));
  // Save is disabled, so focus falls back to the card's port field.
  EXPECT_FALSE(editor->saveButton()->isEnabled());
  EXPECT_TRUE(editor->localhostPortField()->hasFocus());
  EXPECT_FALSE(page.serviceCard(wrenfold)->headerButton()->hasFocus());
}

// Tab takes every card's header first, then the card's controls row by row
// (port field, each LAN box before its field, Save), then the next card.
TEST_F(SettingsPageTest, TabFollowsTheVisualOrderWithinAndAcrossTheCards) {
  // Two LAN addresses, so each card has two LAN rows.
  SettingsViewController page{QStringList{"192.168.1.20", "10.0.0.7"}, nullptr, &published.delegate.coreServer()};
  testing::showPage(&page, 1000, 700);
  // Every card expanded so all controls are visible.
  for (CollapsibleCardContainer* card : page.findChildren<CollapsibleCardContainer*>()) card->setExpanded(true);
  testing::drainEvents();
  // One LAN address in use per card: its field and the card's Save join in.
  for (const QString& service : {cobaltfin, wrenfold, restAPI}) {
    // Ticking the first LAN box enables its port field and counts as an edit, so Save becomes
    // available.
    QTest::mouseClick(page.serviceView(service)->lanIPCheckboxes().value("192.168.1.20"), Qt::LeftButton);
  }
  QWidget* document = page.documentView();
  // The walk starts after the checkbox, so the checkbox is put back at the front.
  QWidgetList stops = tabStops(document, page.stayOnTopCheckbox());
  stops.prepend(page.stayOnTopCheckbox());
  // More than 20 stops shows that the cards' controls took part.
  ASSERT_GT(stops.size(), 20);
  for (qsizetype i = 1; i < stops.size(); ++i) {
    const QRect before(stops[i - 1]->mapTo(document, QPoint(0, 0)), stops[i - 1]->size());
    const QRect after(stops[i]->mapTo(document, QPoint(0, 0)), stops[i]->size());
    // Two stops share a row when their vertical spans overlap.
    const bool sameRow = after.top() < before.bottom() && before.top() < after.bottom();
    SCOPED_TRACE(QStringLiteral("%1 %2 (%3,%4) -> %5 %6 (%7,%8)")
                     .arg(QString::fromLatin1(stops[i - 1]->metaObject()->className()), stops[i - 1]->accessibleName())
                     .arg(before.left())
                     .arg(before.top())
                     .arg(QString::fromLatin1(stops[i]->metaObject()->className()), stops[i]->accessibleName())
                     .arg(after.left())
                     .arg(after.top())
                     .toStdString());
    // On the same row, each stop is further right; otherwise it is no higher than the one before.
    EXPECT_TRUE(sameRow ? after.left() > before.left() : after.top() >= before.top());
  }
  // Backtab takes the same stops the other way.
  for (qsizetype i = stops.size() - 1; i > 0; --i) {
    // Skips the chain's entries that are not stops, going back until a stop or the start comes
    // again.
    QWidget* previous = stops[i]->previousInFocusChain();
    while (!stops.contains(previous) && previous != stops[i]) previous = previous->previousInFocusChain();
    EXPECT_EQ(previous, stops[i - 1]) << i;
  }
  for (const QString& service : {cobaltfin, wrenfold, restAPI}) {
    SCOPED_TRACE(service.toStdString());
    const ServiceConfigView* editor = page.serviceView(service);
    // A card's stops in order: header, local port, each LAN box then its field, then Save.
    const QWidgetList expected = {page.serviceCard(service)->headerButton(),
                                  editor->localhostPortField(),
                                  editor->lanIPCheckboxes().value("192.168.1.20"),
                                  editor->lanIPPortFields().value("192.168.1.20"),
                                  editor->lanIPCheckboxes().value("10.0.0.7"),
                                  editor->lanIPPortFields().value("10.0.0.7"),
                                  editor->saveButton()};
    // A box not ticked leaves its field disabled, and Save is disabled until
    // an edit: neither is a stop.
    QWidgetList wanted;
    // The second LAN box is not ticked, so its field is disabled and left out of the order.
    for (QWidget* control : expected) {
      if (control->isEnabled()) wanted.append(control);
    }
    // The card's enabled controls must appear as one unbroken run of stops, starting at its
    // header.
    const qsizetype first = stops.indexOf(wanted.first());
    ASSERT_GE(first, 0);
    const QWidgetList taken = stops.mid(first, wanted.size());
    EXPECT_EQ(taken, wanted);
  }
}

}  // namespace
}  // namespace orvanta
