// Pictures of every panel in both themes and both languages, with and
// without instances, written under the build folder's screenshots/ for
// people to look at.

#include "host/bridge_logger.hpp"
#include "panels/bridge_logs_view_controller.hpp"
#include "panels/centered_text_field.hpp"
#include "panels/collapsible_card_container.hpp"
#include "panels/custom_alert.hpp"
#include "panels/instances_panel_view_controller.hpp"
#include "panels/service_config_view.hpp"
#include "panels/settings_view_controller.hpp"
#include "panels/start_outcome_text.hpp"
#include "panels/testing/panels_fixture.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/event_loop.hpp"
#include "testing/fake_platform.hpp"
#include "testing/screenshots.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollArea>
#include <QTest>

namespace orvanta {
namespace {

using Language = LanguageManager::Language;

// Each test runs once per Appearance, a pair of theme (first) and language (second). Each test
// gets its own home, platform and published core from these fields.
class PanelScreenshotTest : public ::testing::TestWithParam<testing::Appearance> {
protected:
  // For example, page "settings_collapsed" becomes "panels_settings_collapsed_<theme>_<language>",
  // so each appearance writes its own file.
  QString name(const QString& page) const {
    return QStringLiteral("panels_%1_%2_%3")
        .arg(page, rawValue(GetParam().first), LanguageManager::rawValue(GetParam().second));
  }

  testing::TempHome home;
  testing::FakePlatform platform;
  testing::FakeCoreDelegate published;
};

TEST_P(PanelScreenshotTest, InstancesPanelWithAndWithoutInstances) {
  testing::AppearanceScope appearance(GetParam().first, GetParam().second);
  // Built before this test publishes any instances, so the picture shows the empty view; the shot
  // waits until that view is visible.
  InstancesPanelViewController empty(nullptr, published.instances());
  testing::showPage(&empty, 1000, 700);
  ASSERT_TRUE(testing::spinUntil([&] { return empty.emptyView()->isVisible(); }));
  EXPECT_FALSE(testing::saveScreenshot(&empty, name("instances_empty")).isEmpty());

  // Published only after the empty page is built, so that only the second controller sees the
  // sample instances.
  published.core.setInstancesJSON(testing::instancesJson(testing::sampleInstances()));
  InstancesPanelViewController cards(nullptr, published.instances());
  // The clock is set before the page is shown, so the times on the cards come from
  // testing::fixedNow.
  cards.setClock(testing::fixedNow);
  testing::showPage(&cards, 1000, 700);
  // The shot waits until every sample instance has arrived, then drains events so the cards are
  // laid out.
  ASSERT_TRUE(testing::spinUntil([&] { return cards.instances().size() == testing::sampleInstances().size(); }));
  testing::drainEvents();
  EXPECT_FALSE(testing::saveScreenshot(&cards, name("instances_cards")).isEmpty());
}

TEST_P(PanelScreenshotTest, SettingsPageCollapsedExpandedAndItsDialogs) {
  testing::AppearanceScope appearance(GetParam().first, GetParam().second);
  // Appended and flushed before the page is built, so the logs card has lines to show.
  BridgeLogger::shared().append({"[TarnlinkCore] 2026/03/01 14:05:09.123456 [WS] listening on 127.0.0.1:10086",
                                 "[TarnlinkCore] 2026/03/01 14:05:10.000001 [REST] GET /api/v1/x/timeline 503 error",
                                 "[TarnlinkMac] Config saved to /home/user/.config/tarnlink/config.json",
                                 "[Log] scheduled maintenance timer armed interval=3600s"});
  BridgeLogger::shared().waitForPendingWrites();
  SettingsViewController page(QStringList{"192.168.1.20", "10.0.0.7"}, nullptr, published.coreServer());
  testing::showPage(&page, 1000, 700);
  EXPECT_FALSE(testing::saveScreenshot(&page, name("settings_collapsed")).isEmpty());

  // Each of the three service cards and the logs card is toggled from its built state, which the
  // "collapsed" shot showed.
  for (const QString& service : {QStringLiteral("cobaltfin"), QStringLiteral("wrenfold"), QStringLiteral("restAPI")}) {
    page.serviceCard(service)->toggleCollapse();
  }
  page.logsCard()->toggleCollapse();
  testing::drainEvents();
  // Tall enough to show every card unrolled.
  page.resize(1000, page.documentView()->sizeHint().height() + 180);
  testing::drainEvents();
  EXPECT_FALSE(testing::saveScreenshot(&page, name("settings_expanded")).isEmpty());
  // Back to the window size, so the alerts are shot at 700 high.
  page.resize(1000, 700);
  testing::drainEvents();

  CustomAlert::showSuccess(LanguageManager::shared().localized("settings.saved"),
                           LanguageManager::shared().localized("settings.saved.message"), &page);
  // Waits for full opacity, so the alert's fade-in has ended before the grab.
  ASSERT_TRUE(testing::spinUntil([&] {
    auto* overlay = page.findChild<CustomAlertOverlay*>();
    return overlay != nullptr && overlay->opacity() == 1.0;
  }));
  EXPECT_FALSE(testing::saveScreenshot(&page, name("settings_alert_success")).isEmpty());
  page.findChild<CustomAlertOverlay*>()->closeAlert();
  // The first overlay must be gone. Otherwise the findChild lookup in the next wait could return
  // it and pass before the error alert appears.
  ASSERT_TRUE(testing::spinUntil([&] { return page.findChild<CustomAlertOverlay*>() == nullptr; }));

  CustomAlert::showError(LanguageManager::shared().localized("settings.save_failed"),
                         LanguageManager::shared().localized("settings.save_failed.addresses") +
                             "\n[REST] error: listen tcp 127.0.0.1:10088: bind: Address already in use",
                         &page);
  ASSERT_TRUE(testing::spinUntil([&] {
    auto* overlay = page.findChild<CustomAlertOverlay*>();
    return overlay != nullptr && overlay->opacity() == 1.0;
  }));
  EXPECT_FALSE(testing::saveScreenshot(&page, name("settings_alert_error")).isEmpty());
}

// A card whose fields give no address, beside one listing a stored address
// the machine no longer has; and the dialog of a launch at which all three
// services failed.
TEST_P(PanelScreenshotTest, SettingsPageInvalidEmptyFieldAndThreeFailures) {
  testing::AppearanceScope appearance(GetParam().first, GetParam().second);
  BridgeConfig{ServiceConfig{{{"127.0.0.1", 10086, true}, {"203.0.113.9", 10096, true}}},
               ServiceConfig{{{"127.0.0.1", 10087, true}}}, ServiceConfig{{{"127.0.0.1", 10088, true}}}}
      .save();
  SettingsViewController page(QStringList{"192.168.1.20"}, nullptr, published.coreServer());
  testing::showPage(&page, 1000, 700);
  page.serviceCard("cobaltfin")->toggleCollapse();
  page.serviceCard("wrenfold")->toggleCollapse();
  CenteredTextField* field = page.serviceView("cobaltfin")->localhostPortField();
  // Select-all and Backspace empty the field as a typed edit would, and the ASSERT checks that the
  // card then gives no address.
  field->setFocus(Qt::TabFocusReason);
  field->selectAll();
  QTest::keyClick(field, Qt::Key_Backspace);
  ASSERT_TRUE(page.serviceView("cobaltfin")->needsAddress());
  // Made tall enough that both unrolled cards and the input hint are in the shot.
  page.resize(1000, page.documentView()->sizeHint().height() + 180);
  testing::drainEvents();
  EXPECT_FALSE(testing::saveScreenshot(&page, name("settings_invalid_empty_field")).isEmpty());
  page.resize(1000, 700);
  testing::drainEvents();

  // A launch whose config file was written but whose start failed: two [WS] listeners on 10086 and
  // 10087 and one [REST] on 10088, each with a bind error.
  TarnlinkCoreManager::StartOutcome outcome;
  outcome.configFileWritten = true;
  outcome.startResult = -1;
  for (const int port : {10086, 10087}) {
    const QString address = QStringLiteral("127.0.0.1:%1").arg(port);
    outcome.listeners.append({"[WS]", address,
                              "[WS] address " + address + " error: listen tcp " + address +
                                  ": bind: Address already in use"});
  }
  outcome.listeners.append(
      {"[REST]", "127.0.0.1:10088", "[REST] error: listen tcp 127.0.0.1:10088: bind: Address already in use"});
  // Title and body are built the way the alert for a launch would show them, with one line per
  // listener joined by newlines.
  CustomAlert::showError(startOutcomeTitle(serviceReach(outcome), StartOccasion::launch),
                         startOutcomeLines(outcome).join('\n'), &page);
  ASSERT_TRUE(testing::spinUntil([&] {
    auto* overlay = page.findChild<CustomAlertOverlay*>();
    return overlay != nullptr && overlay->opacity() == 1.0;
  }));
  EXPECT_FALSE(testing::saveScreenshot(&page, name("settings_alert_three_failures")).isEmpty());
}

// Runs every test once for each pair from everyAppearance, named by appearanceTestName.
INSTANTIATE_TEST_SUITE_P(BothThemesBothLanguages, PanelScreenshotTest, testing::everyAppearance(),
                         testing::appearanceTestName);

}  // namespace
}  // namespace orvanta
