// The settings page of the running program against the real core: a new
// REST port saved on the page moves the core there, and a port another
// program holds is named in the error dialog while the core keeps serving
// its other addresses.

#include "panels/settings_view_controller.hpp"

#include "host/bridge_logger.hpp"
#include "host/testing/extension_client.hpp"
#include "host/testing/ports.hpp"
#include "panels/centered_text_field.hpp"
#include "panels/collapsible_card_container.hpp"
#include "panels/custom_alert.hpp"
#include "panels/service_config_view.hpp"
#include "panels/testing/panels_fixture.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/fake_platform.hpp"
#include "testing/temp_home.hpp"
#include "shell/conversations_split_view_controller.hpp"
#include "shell/main_window_controller.hpp"
#include "shell/sidebar_view_controller.hpp"
#include "ui/flat_button.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <QClipboard>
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

// Holds 127.0.0.1:port the way another program would, until closed.
class Listener {
public:
  explicit Listener(quint16 port) {
    boost::system::error_code error;
    acceptor_.open(net::ip::tcp::v4(), error);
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
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(spinUntil([&] { return delegate.hasMainWindowController() && delegate.mainWindowController().isVisible(); }));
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
  ServiceConfigView* rest = page->serviceView("restAPI");
  page->serviceCard("restAPI")->toggleCollapse();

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
  EXPECT_EQ(failed->titleLabel()->text(), "Settings Not Applied");
  const QString address = QStringLiteral("127.0.0.1:%1").arg(other.port());
  EXPECT_TRUE(failed->messageLabel()->text().contains("[REST] error: listen tcp " + address + ": bind: "))
      << failed->messageLabel()->text().toStdString();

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
  ServiceConfigView* rest = page->serviceView("restAPI");
  page->serviceCard("restAPI")->toggleCollapse();
  testing::drainEvents();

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

}  // namespace
}  // namespace orvanta
