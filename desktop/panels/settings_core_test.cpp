// The settings page of the running program against the real core: a new
// REST port saved on the page moves the core there, and a port another
// program holds is named in the error dialog while the core keeps serving
// its other addresses; an address the launch could not bind can be tried
// again or, gone from the machine, unticked; a configuration file that
// cannot be written changes nothing.

#include "panels/settings_view_controller.hpp"

#include "host/bridge_logger.hpp"
#include "host/testing/extension_client.hpp"
#include "host/testing/ports.hpp"
#include "panels/centered_text_field.hpp"
#include "panels/check_box.hpp"
#include "panels/collapsible_card_container.hpp"
#include "panels/custom_alert.hpp"
#include "panels/service_config_view.hpp"
#include "panels/testing/panels_fixture.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/fake_platform.hpp"
#include "testing/temp_home.hpp"
#include "testing/unreadable_file.hpp"
#include "platform/settings_store.hpp"
#include "shell/conversations_split_view_controller.hpp"
#include "shell/main_window_controller.hpp"
#include "shell/sidebar_view_controller.hpp"
#include "ui/flat_button.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QGuiApplication>
#include <QLabel>
#include <QTest>

#include <optional>

namespace orvanta {
namespace {

namespace net = boost::asio;

using Language = LanguageManager::Language;
using testing::accepts;
using testing::freePort;
using testing::getStatus;
using testing::spinUntil;

void typePort(CenteredTextField* field, quint16 port) {
  field->setFocus();
  field->selectAll();
  QGuiApplication::clipboard()->setText(QString::number(port));
  QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
}

// The port of the first address of each service in the core's
// configuration file, keyed "wrenfoldWS", "cobaltfinWS" and "restAPI"; an
// empty map when the file cannot be read.
QMap<QString, qint64> coreConfigPorts(const testing::TempHome& home) {
  QFile file(home.file(".config/tarnlink/config.json"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
  QMap<QString, qint64> ports;
  for (const QString& key : root.keys()) {
    const QJsonObject first = root.value(key).toObject().value("addresses").toArray().at(0).toObject();
    ports.insert(key, first.value("port").toInteger());
  }
  return ports;
}

// Holds 127.0.0.1:port the way another program would, until closed: with
// SO_REUSEADDR, as servers bind (the core among them). Without it the bind
// fails while a connection an earlier process closed on that port waits out
// its TIME_WAIT (60 s), which beside many test processes happens now and
// then.
class Listener {
public:
  explicit Listener(quint16 port) {
    boost::system::error_code error;
    acceptor_.open(net::ip::tcp::v4(), error);
    if (!error) acceptor_.set_option(net::socket_base::reuse_address(true), error);
    if (!error) acceptor_.bind({net::ip::make_address_v4("127.0.0.1"), port}, error);
    if (!error) acceptor_.listen(net::socket_base::max_listen_connections, error);
    listening_ = !error;
  }
  bool listening() const { return listening_; }
  void close() { acceptor_.close(); }

private:
  net::io_context io_;
  net::ip::tcp::acceptor acceptor_{io_};
  bool listening_ = false;
};

void dismiss(QWidget* window) {
  if (auto* overlay = window->findChild<CustomAlertOverlay*>()) QTest::mouseClick(overlay->okButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return window->findChild<CustomAlertOverlay*>() == nullptr; }));
}

// Saves one enabled 127.0.0.1 address per service.
void saveLoopbackPorts(quint16 wrenfoldPort, quint16 cobaltfinPort, quint16 restPort) {
  BridgeConfig{ServiceConfig{{{"127.0.0.1", wrenfoldPort, true}}}, ServiceConfig{{{"127.0.0.1", cobaltfinPort, true}}},
               ServiceConfig{{{"127.0.0.1", restPort, true}}}}
      .save();
}

// Unfolds a service's card on page and returns its address editor.
ServiceConfigView* openCard(SettingsViewController* page, const QString& service) {
  page->serviceCard(service)->toggleCollapse();
  testing::drainEvents();
  return page->serviceView(service);
}

CustomAlertOverlay* waitForDialog(QWidget* window) {
  const bool shown = spinUntil([&] {
    auto* overlay = window->findChild<CustomAlertOverlay*>();
    return overlay != nullptr && overlay->opacity() == 1.0;
  });
  return shown ? window->findChild<CustomAlertOverlay*>() : nullptr;
}

// The program as it runs: the application delegate launched over the real
// core (with recording stand-ins for the status item and the activation
// policy), its main window open; the test uses the settings page of that
// window, and the delegate's own restart answers every Save.
class SettingsWithTheCoreTest : public ::testing::Test {
protected:
  ~SettingsWithTheCoreTest() override {
    delegate.coreServer().stop();
    testing::drainEvents();
  }

  // Launches with the configuration saved, opens the settings page and
  // returns it.
  SettingsViewController* launchAndOpenSettings() {
    launch();
    return openSettings();
  }

  // Launches with the configuration saved and returns the open main window.
  QWidget* launch() {
    // The one core of this process holds the lines of earlier tests' starts,
    // which the program's one manager would have read.
    delegate.coreServer().copyCoreLinesBeforeQuit();
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(spinUntil([&] { return delegate.hasMainWindowController() && delegate.mainWindowController().isVisible(); }));
    return &delegate.mainWindowController();
  }

  SettingsViewController* openSettings() {
    ConversationsSplitViewController* split = delegate.mainWindowController().contentViewController();
    QTest::mouseClick(split->sidebarViewController()->settingsButton(), Qt::LeftButton);
    EXPECT_EQ(split->detailItem(), split->settingsViewController());
    testing::drainEvents();
    return split->settingsViewController();
  }

  testing::TempHome home;
  testing::FakePlatform platform;
  testing::AppearanceScope appearance{AppTheme::dark, Language::english};
  AppDelegate delegate{TarnlinkCoreInterface::linked(), BridgeLogger::shared()};
};

TEST_F(SettingsWithTheCoreTest, SavedPortsMoveTheCoreAndAPortTakenElsewhereIsNamed) {
  const quint16 wrenfoldPort = freePort();
  const quint16 cobaltfinPort = freePort();
  const quint16 oldRestPort = freePort();
  saveLoopbackPorts(wrenfoldPort, cobaltfinPort, oldRestPort);
  SettingsViewController* page = launchAndOpenSettings();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(getStatus(oldRestPort, "/api/v1/x/instances"), 200u);
  QWidget* window = page->window();
  ServiceConfigView* rest = openCard(page, "restAPI");

  // A new port: the core answers there and no longer on the old one.
  const quint16 newRestPort = freePort();
  typePort(rest->localhostPortField(), newRestPort);
  QTest::mouseClick(rest->saveButton(), Qt::LeftButton);
  CustomAlertOverlay* saved = waitForDialog(window);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->kind(), CustomAlertOverlay::Kind::success);
  EXPECT_EQ(saved->titleLabel()->text(), "Settings Saved");
  EXPECT_EQ(getStatus(newRestPort, "/api/v1/x/instances"), 200u);
  EXPECT_FALSE(accepts(oldRestPort));
  EXPECT_EQ(getStatus(oldRestPort, "/api/v1/x/instances"), std::nullopt);
  QTest::mouseClick(saved->okButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return window->findChild<CustomAlertOverlay*>() == nullptr; }));

  // A port another program listens on: the dialog names that address, and
  // the core still serves its hub addresses.
  testing::PortOccupant other;
  ASSERT_NE(other.port(), 0);
  typePort(rest->localhostPortField(), other.port());
  QTest::mouseClick(rest->saveButton(), Qt::LeftButton);
  CustomAlertOverlay* failed = waitForDialog(window);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->kind(), CustomAlertOverlay::Kind::error);
  EXPECT_EQ(failed->titleLabel()->text(), "Saved, Not Listening Everywhere");
  const QString address = QStringLiteral("127.0.0.1:%1").arg(other.port());
  EXPECT_TRUE(failed->messageLabel()->text().contains("[REST] error: listen tcp " + address + ": bind: "))
      << failed->messageLabel()->text().toStdString();
  dismiss(window);

  // The REST port moved onto the Wrenfold hub's: stored in both files and
  // run, the hub's listeners serving; the dialog says so, and where the core
  // could not listen.
  typePort(rest->localhostPortField(), wrenfoldPort);
  QTest::mouseClick(rest->saveButton(), Qt::LeftButton);
  failed = waitForDialog(window);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->titleLabel()->text(), "Saved, Not Listening Everywhere");
  const QString hubAddress = QStringLiteral("127.0.0.1:%1").arg(wrenfoldPort);
  EXPECT_EQ(failed->messageLabel()->text(),
            "The settings were saved: the service runs them, and the next launch uses them.\n"
            "The service could not listen on:\n[REST] error: listen tcp " + hubAddress +
                ": bind: Address already in use\nThe service listens on:\n[WS] listening on " + hubAddress +
                "\n[WS] listening on 127.0.0.1:" + QString::number(cobaltfinPort));
  EXPECT_EQ(BridgeConfig::load().restAPI, (ServiceConfig{{{"127.0.0.1", wrenfoldPort, true}}}));
  EXPECT_EQ(coreConfigPorts(home).value("restAPI"), wrenfoldPort);

  testing::ExtensionClient wrenfold;
  EXPECT_TRUE(wrenfold.connectAndHello(wrenfoldPort, {.instanceId = "after-failed-save"}));
  wrenfold.close();
  testing::ExtensionClient cobaltfin;
  EXPECT_TRUE(cobaltfin.connectAndHello(cobaltfinPort, {.clientName = "cobaltfin", .instanceId = "c-1"}));
  cobaltfin.close();
  EXPECT_FALSE(accepts(newRestPort)) << "the earlier REST listener was stopped by the restart";
}

// A port field that went invalid keystroke by keystroke: a Save of another
// card stores, writes and binds the port the field's service had stored, not
// the valid value the field held one keystroke earlier.
TEST_F(SettingsWithTheCoreTest, AnInvalidFieldNeverStoresOrBindsTheValueOfAnEarlierKeystroke) {
  const quint16 wrenfoldPort = freePort();
  const quint16 cobaltfinPort = freePort();
  const quint16 restPort = freePort();
  const quint16 typedPort = freePort();
  const quint16 newWrenfoldPort = freePort();
  saveLoopbackPorts(wrenfoldPort, cobaltfinPort, restPort);
  SettingsViewController* page = launchAndOpenSettings();
  ASSERT_NE(page, nullptr);
  QWidget* window = page->window();
  page->serviceCard("cobaltfin")->toggleCollapse();
  page->serviceCard("wrenfold")->toggleCollapse();
  testing::drainEvents();

  CenteredTextField* cobaltfinField = page->serviceView("cobaltfin")->localhostPortField();
  cobaltfinField->setFocus();
  cobaltfinField->selectAll();
  QTest::keyClicks(cobaltfinField, QString::number(typedPort) + "0");
  ASSERT_TRUE(page->serviceView("cobaltfin")->hasInvalidPort());
  typePort(page->serviceView("wrenfold")->localhostPortField(), newWrenfoldPort);
  QTest::mouseClick(page->serviceView("wrenfold")->saveButton(), Qt::LeftButton);
  CustomAlertOverlay* saved = waitForDialog(window);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->kind(), CustomAlertOverlay::Kind::success);

  EXPECT_EQ(BridgeConfig::load().cobaltfinWS, (ServiceConfig{{{"127.0.0.1", cobaltfinPort, true}}}));
  EXPECT_EQ(BridgeConfig::load().wrenfoldWS, (ServiceConfig{{{"127.0.0.1", newWrenfoldPort, true}}}));
  const QMap<QString, qint64> written = coreConfigPorts(home);
  EXPECT_EQ(written.value("cobaltfinWS"), cobaltfinPort);
  EXPECT_EQ(written.value("wrenfoldWS"), newWrenfoldPort);
  EXPECT_FALSE(accepts(typedPort)) << "the earlier keystroke's port is not bound";
  testing::ExtensionClient cobaltfin;
  EXPECT_TRUE(cobaltfin.connectAndHello(cobaltfinPort, {.clientName = "cobaltfin", .instanceId = "c-1"}));
  cobaltfin.close();
  testing::ExtensionClient wrenfold;
  EXPECT_TRUE(wrenfold.connectAndHello(newWrenfoldPort, {.instanceId = "w-1"}));
  wrenfold.close();
  EXPECT_EQ(cobaltfinField->text(), QString::number(typedPort) + "0");
}

// A REST port another program holds: the Save is stored but cannot be
// applied; once the port is free the same value can be saved again, and the
// core then serves there.
TEST_F(SettingsWithTheCoreTest, AFailedApplyCanBeTriedAgainWithTheSameValue) {
  const quint16 wrenfoldPort = freePort();
  const quint16 cobaltfinPort = freePort();
  const quint16 oldRestPort = freePort();
  const quint16 heldPort = freePort();
  saveLoopbackPorts(wrenfoldPort, cobaltfinPort, oldRestPort);
  Listener other(heldPort);
  ASSERT_TRUE(other.listening());
  SettingsViewController* page = launchAndOpenSettings();
  ASSERT_NE(page, nullptr);
  QWidget* window = page->window();
  ServiceConfigView* rest = openCard(page, "restAPI");

  typePort(rest->localhostPortField(), heldPort);
  QTest::mouseClick(rest->saveButton(), Qt::LeftButton);
  CustomAlertOverlay* failed = waitForDialog(window);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->kind(), CustomAlertOverlay::Kind::error);
  EXPECT_TRUE(failed->messageLabel()->text().contains(QStringLiteral("127.0.0.1:%1").arg(heldPort)))
      << failed->messageLabel()->text().toStdString();
  EXPECT_EQ(BridgeConfig::load().restAPI, (ServiceConfig{{{"127.0.0.1", heldPort, true}}}));
  EXPECT_EQ(coreConfigPorts(home).value("restAPI"), heldPort);
  dismiss(window);
  EXPECT_TRUE(rest->saveButton()->isEnabled()) << "the failed attempt is not taken as applied";

  other.close();
  ASSERT_FALSE(accepts(heldPort));
  typePort(rest->localhostPortField(), heldPort);
  ASSERT_TRUE(rest->saveButton()->isEnabled()) << "the same value again";
  QTest::mouseClick(rest->saveButton(), Qt::LeftButton);
  CustomAlertOverlay* saved = waitForDialog(window);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->kind(), CustomAlertOverlay::Kind::success);
  EXPECT_EQ(getStatus(heldPort, "/api/v1/x/instances"), 200u);
  EXPECT_EQ(coreConfigPorts(home).value("restAPI"), heldPort);
  EXPECT_EQ(BridgeConfig::load().restAPI, (ServiceConfig{{{"127.0.0.1", heldPort, true}}}));
  EXPECT_FALSE(rest->saveButton()->isEnabled());
}

// The Wrenfold port held by another program at the launch: the launch's
// dialog names it under its own title, the Wrenfold card offers Save for the
// stored port, and once the port is free that Save (after typing the same
// port again) binds it.
TEST_F(SettingsWithTheCoreTest, APortHeldAtLaunchCanBeTriedAgainOnceFree) {
  const quint16 wrenfoldPort = freePort();
  const quint16 cobaltfinPort = freePort();
  const quint16 restPort = freePort();
  saveLoopbackPorts(wrenfoldPort, cobaltfinPort, restPort);
  Listener other(wrenfoldPort);
  ASSERT_TRUE(other.listening());
  QWidget* window = launch();
  CustomAlertOverlay* launchDialog = waitForDialog(window);
  ASSERT_NE(launchDialog, nullptr);
  EXPECT_EQ(launchDialog->kind(), CustomAlertOverlay::Kind::error);
  EXPECT_EQ(launchDialog->titleLabel()->text(), "Service Not Listening Everywhere") << "the other two serve";
  const QString address = QStringLiteral("127.0.0.1:%1").arg(wrenfoldPort);
  EXPECT_TRUE(launchDialog->messageLabel()->text().contains("[WS] address " + address + " error: "))
      << launchDialog->messageLabel()->text().toStdString();
  EXPECT_TRUE(launchDialog->messageLabel()->text().endsWith(
      QStringLiteral("The service listens on:\n[WS] listening on 127.0.0.1:%1\n[REST] listening on 127.0.0.1:%2")
          .arg(cobaltfinPort)
          .arg(restPort)))
      << launchDialog->messageLabel()->text().toStdString();
  dismiss(window);

  SettingsViewController* page = openSettings();
  ASSERT_NE(page, nullptr);
  ServiceConfigView* wrenfold = openCard(page, "wrenfold");
  EXPECT_TRUE(wrenfold->saveButton()->isEnabled()) << "the stored port can be tried again";
  EXPECT_FALSE(page->serviceView("cobaltfin")->saveButton()->isEnabled());
  EXPECT_FALSE(page->serviceView("restAPI")->saveButton()->isEnabled());

  other.close();
  ASSERT_FALSE(accepts(wrenfoldPort));
  typePort(wrenfold->localhostPortField(), wrenfoldPort);
  ASSERT_TRUE(wrenfold->saveButton()->isEnabled()) << "the same port typed again";
  QTest::mouseClick(wrenfold->saveButton(), Qt::LeftButton);
  CustomAlertOverlay* saved = waitForDialog(window);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->kind(), CustomAlertOverlay::Kind::success);
  testing::ExtensionClient extension;
  EXPECT_TRUE(extension.connectAndHello(wrenfoldPort, {.instanceId = "after-retry"}));
  extension.close();
  EXPECT_FALSE(wrenfold->saveButton()->isEnabled()) << "applied now";
}

// A stored LAN address the machine does not have (a documentation address)
// fails at the launch; its card lists it, marked, and unticking it and
// saving leaves a core that binds everything.
TEST_F(SettingsWithTheCoreTest, AStoredAddressTheMachineLacksCanBeUnticked) {
  const quint16 wrenfoldPort = freePort();
  const quint16 goneAddressPort = freePort();
  const QString gone = QStringLiteral("203.0.113.9");
  BridgeConfig{ServiceConfig{{{"127.0.0.1", wrenfoldPort, true}, {gone, goneAddressPort, true}}},
               ServiceConfig{{{"127.0.0.1", freePort(), true}}}, ServiceConfig{{{"127.0.0.1", freePort(), true}}}}
      .save();
  QWidget* window = launch();
  CustomAlertOverlay* launchDialog = waitForDialog(window);
  ASSERT_NE(launchDialog, nullptr);
  EXPECT_TRUE(launchDialog->messageLabel()->text().contains(QStringLiteral("%1:%2").arg(gone).arg(goneAddressPort)))
      << launchDialog->messageLabel()->text().toStdString();
  dismiss(window);

  SettingsViewController* page = openSettings();
  ASSERT_NE(page, nullptr);
  ServiceConfigView* wrenfold = openCard(page, "wrenfold");
  ASSERT_NE(wrenfold->missingMark(gone), nullptr);
  EXPECT_TRUE(wrenfold->missingMark(gone)->isVisible());
  EXPECT_EQ(wrenfold->missingMark(gone)->text(), "Not on this machine");
  CheckBox* box = wrenfold->lanIPCheckboxes().value(gone);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isChecked());

  QTest::mouseClick(box, Qt::LeftButton);
  QTest::mouseClick(wrenfold->saveButton(), Qt::LeftButton);
  CustomAlertOverlay* saved = waitForDialog(window);
  ASSERT_NE(saved, nullptr);
  EXPECT_EQ(saved->kind(), CustomAlertOverlay::Kind::success) << saved->messageLabel()->text().toStdString();
  EXPECT_EQ(BridgeConfig::load().wrenfoldWS, (ServiceConfig{{{"127.0.0.1", wrenfoldPort, true}}}));
  testing::ExtensionClient extension;
  EXPECT_TRUE(extension.connectAndHello(wrenfoldPort, {.instanceId = "w-1"}));
  extension.close();
}

// The core's configuration file cannot be written: the Save changes
// nothing. The settings keep the addresses the core serves, the core is not
// restarted, and the next start serves them again.
TEST_F(SettingsWithTheCoreTest, AConfigurationFileThatCannotBeWrittenLeavesTheCoreAndTheSettingsAsTheyWere) {
  const quint16 wrenfoldPort = freePort();
  const quint16 cobaltfinPort = freePort();
  const quint16 restPort = freePort();
  const quint16 newRestPort = freePort();
  saveLoopbackPorts(wrenfoldPort, cobaltfinPort, restPort);
  SettingsViewController* page = launchAndOpenSettings();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(getStatus(restPort, "/api/v1/x/instances"), 200u);
  QWidget* window = page->window();
  ServiceConfigView* rest = openCard(page, "restAPI");
  const QString coreConfig = home.file(".config/tarnlink/config.json");
  ASSERT_TRUE(QFile::remove(coreConfig));
  ASSERT_TRUE(QDir().mkpath(coreConfig));
  const quint64 startsBefore = delegate.coreServer().startCount();

  typePort(rest->localhostPortField(), newRestPort);
  QTest::mouseClick(rest->saveButton(), Qt::LeftButton);
  CustomAlertOverlay* failed = waitForDialog(window);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->kind(), CustomAlertOverlay::Kind::error);
  EXPECT_TRUE(failed->messageLabel()->text().startsWith("The settings could not be stored, so nothing was changed"))
      << failed->messageLabel()->text().toStdString();
  EXPECT_EQ(BridgeConfig::load().restAPI, (ServiceConfig{{{"127.0.0.1", restPort, true}}}));
  EXPECT_EQ(delegate.coreServer().startCount(), startsBefore) << "not restarted";
  EXPECT_EQ(getStatus(restPort, "/api/v1/x/instances"), 200u);
  EXPECT_FALSE(accepts(newRestPort));
  dismiss(window);

  // The next launch: the file can be written again, and the core serves
  // what it served.
  ASSERT_TRUE(QDir().rmdir(coreConfig));
  delegate.coreServer().stop();
  delegate.coreServer().start();
  EXPECT_EQ(getStatus(restPort, "/api/v1/x/instances"), 200u);
  EXPECT_FALSE(accepts(newRestPort));
  EXPECT_EQ(coreConfigPorts(home).value("restAPI"), restPort);
}

// A settings file the user may not read (left with mode 000 by a run with
// sudo): the core keeps serving the ports the user last saved, from its own
// file, which is not written over; the page shows those ports, and nothing
// is written over either file by a Save or a theme choice, which say why.
TEST_F(SettingsWithTheCoreTest, AnUnreadableSettingsFileKeepsTheUsersPortsServingAndStoresNothing) {
  const quint16 wrenfoldPort = freePort();
  const quint16 cobaltfinPort = freePort();
  const quint16 restPort = freePort();
  saveLoopbackPorts(wrenfoldPort, cobaltfinPort, restPort);
  delegate.coreServer().start();  // an earlier run: the core's file holds the user's ports
  delegate.coreServer().stop();
  const QString settingsFile = SettingsStore::fileName();
  const QString coreConfig = home.file(".config/tarnlink/config.json");
  const auto contents = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  };
  const QByteArray settingsBefore = contents(settingsFile);
  const QByteArray coreConfigBefore = contents(coreConfig);
  ASSERT_FALSE(settingsBefore.isEmpty());
  ASSERT_FALSE(coreConfigBefore.isEmpty());
  std::optional<testing::UnreadableFile> unreadable(std::in_place, settingsFile);
  ASSERT_TRUE(unreadable->inForce());

  QWidget* window = launch();
  CustomAlertOverlay* launchDialog = waitForDialog(window);
  ASSERT_NE(launchDialog, nullptr);
  EXPECT_EQ(launchDialog->titleLabel()->text(), "Service Started With Problems");
  EXPECT_TRUE(launchDialog->messageLabel()->text().startsWith(
      "The settings file was not read: " + settingsFile + " cannot be opened: Permission denied."))
      << launchDialog->messageLabel()->text().toStdString();
  dismiss(window);
  EXPECT_EQ(getStatus(restPort, "/api/v1/x/instances"), 200u) << "the user's REST port serves";
  testing::ExtensionClient extension;
  EXPECT_TRUE(extension.connectAndHello(wrenfoldPort, {.instanceId = "w-1"}));
  extension.close();

  SettingsViewController* page = openSettings();
  ServiceConfigView* rest = openCard(page, "restAPI");
  EXPECT_EQ(rest->localhostPortField()->text(), QString::number(restPort)) << "the page shows what serves";

  typePort(rest->localhostPortField(), freePort());
  QTest::mouseClick(rest->saveButton(), Qt::LeftButton);
  CustomAlertOverlay* failed = waitForDialog(window);
  ASSERT_NE(failed, nullptr);
  const QString failure = failed->messageLabel()->text();
  EXPECT_TRUE(failure.startsWith("The settings could not be stored, so nothing was changed")) << failure.toStdString();
  EXPECT_TRUE(failure.contains("The settings file cannot be used: " + settingsFile + " cannot be opened: "))
      << failure.toStdString();
  EXPECT_TRUE(failure.contains("The service listens on:\n[WS] listening on 127.0.0.1:" + QString::number(wrenfoldPort)))
      << failure.toStdString();
  dismiss(window);
  EXPECT_EQ(getStatus(restPort, "/api/v1/x/instances"), 200u);

  unreadable.reset();
  EXPECT_EQ(contents(settingsFile), settingsBefore) << "not written over";
  EXPECT_EQ(contents(coreConfig), coreConfigBefore) << "not written over";
}

}  // namespace
}  // namespace orvanta
