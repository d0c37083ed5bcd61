// The application delegate as the composition root: made, it starts nothing;
// the window it builds hands its pages the delegate's own service manager
// and logger, and closing that window changes the activation policy only once launch has
// run.

#include "app/app_delegate.hpp"

#include "host/bridge_logger.hpp"
#include "host/testing/fake_core.hpp"
#include "panels/testing/panels_fixture.hpp"
#include "panels/instances_panel_view_controller.hpp"
#include "panels/settings_view_controller.hpp"
#include "platform/global_queue.hpp"
#include "shell/conversations_split_view_controller.hpp"
#include "shell/detail_view_controller.hpp"
#include "shell/main_window_controller.hpp"
#include "testing/event_loop.hpp"
#include "testing/fake_platform.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>


#include <memory>

namespace orvanta {
namespace {

// Each test gets a fresh temporary home, a fake core and a logger writing under that home, so the
// delegate's logger is distinct from the shared one.
class AppDelegateCompositionTest : public ::testing::Test {
protected:
  testing::TempHome home;
  testing::FakeCore core;
  BridgeLogger logger{home.dataHome(), QStringLiteral("/opt/Orvanta.app")};
};

TEST_F(AppDelegateCompositionTest, CreationAloneStartsNothing) {
  // Only construction happens here; applicationDidFinishLaunching is never called, so every
  // launch-time object must still be absent and the core never started.
  auto delegate = std::make_unique<AppDelegate>(core, logger);
  EXPECT_EQ(delegate->statusItem(), nullptr);
  EXPECT_EQ(delegate->logMaintenanceTimer(), nullptr);
  EXPECT_FALSE(delegate->hasMainWindowController());
  EXPECT_EQ(delegate->coreServer().logPollTimer(), nullptr) << "nothing is started";
  EXPECT_EQ(core.starts(), 0);
}

TEST_F(AppDelegateCompositionTest, TheWindowsPagesFetchThroughTheDelegatesManager) {
  AppDelegate delegate(core, logger);
  // The fake core answers with this one instance, so the panel can show it only if its fetch
  // reaches this core.
  core.setInstancesJSON(testing::instancesJson({{.instanceId = "through-the-root"}}));
  InstancesPanelViewController* panel =
      delegate.mainWindowController().contentViewController()->detailViewController()->instancesPanelView();
  // Baseline taken after the window is built, so the later comparison counts only fetches caused
  // by the refresh.
  const int fetches = core.instanceFetches();
  panel->refresh();
  // The fetch completes asynchronously, so the event loop is spun until the panel holds the
  // instance.
  ASSERT_TRUE(testing::spinUntil([&] { return panel->instances().size() == 1; }));
  EXPECT_EQ(panel->instances()[0].instanceId, "through-the-root");
  EXPECT_GT(core.instanceFetches(), fetches);
  // Lets work still queued on the global queue finish before the delegate and fixture are
  // destroyed.
  waitForGlobalQueue();
}

TEST_F(AppDelegateCompositionTest, TheWindowsSettingsPageRevealsTheDelegatesLog) {
  // Records reveal and activation-policy calls instead of reaching the desktop.
  testing::FakePlatform platform;
  AppDelegate delegate(core, logger);
  // If both loggers named one file, the reveal check below would pass even when the page used the
  // shared logger.
  ASSERT_NE(logger.logFileURL(), BridgeLogger::shared().logFileURL());
  delegate.mainWindowController().contentViewController()->settingsViewController()->revealLogFile();
  EXPECT_EQ(platform.fileRevealer.revealed, QStringList{logger.logFileURL()});
}

TEST_F(AppDelegateCompositionTest, ClosingTheWindowBeforeLaunchLeavesTheActivationPolicyAlone) {
  testing::FakePlatform platform;
  AppDelegate delegate(core, logger);
  QWidget& window = delegate.mainWindowController();
  // Show then close runs the window's close path while launch has not run, so no activation-policy
  // call may be recorded.
  window.show();
  window.close();
  EXPECT_TRUE(platform.activationPolicy.calls().isEmpty());
  EXPECT_FALSE(window.isVisible());
}

}  // namespace
}  // namespace orvanta
