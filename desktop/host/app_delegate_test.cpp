// The shared application delegate: published at launch, read from any
// thread, gone with the delegate.

#include "host/app_delegate.hpp"

#include "host/bridge_logger.hpp"
#include "host/testing/fake_core.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace orvanta {
namespace {

// Each test gets its own home folder, fake core and logger, and its delegates drive that core and
// log through that logger.
class SharedAppDelegateTest : public ::testing::Test {
protected:
  testing::TempHome home;
  testing::FakeCore core;
  BridgeLogger logger{home.dataHome(), QStringLiteral("/opt/Orvanta.app")};
};

TEST_F(SharedAppDelegateTest, SharedIsEmptyUntilPublishedAndLeavesWithTheDelegate) {
  // Relies on earlier tests leaving nothing published: their delegates are destroyed before they
  // end, which clears the pointer.
  EXPECT_EQ(AppDelegate::shared(), nullptr);
  auto delegate = std::make_unique<AppDelegate>(core, logger);
  EXPECT_EQ(AppDelegate::shared(), nullptr) << "creation alone publishes nothing";
  EXPECT_EQ(delegate->statusItem(), nullptr);
  EXPECT_EQ(delegate->logMaintenanceTimer(), nullptr);
  EXPECT_FALSE(delegate->hasMainWindowController());
  EXPECT_EQ(delegate->coreServer().logPollTimer(), nullptr) << "nothing is started";
  EXPECT_EQ(core.starts(), 0);

  AppDelegate::setShared(delegate.get());
  AppDelegate* seenByPanel = nullptr;
  // Reads from another thread; the join orders that read before the check.
  std::thread panel([&] { seenByPanel = AppDelegate::shared(); });
  panel.join();
  EXPECT_EQ(seenByPanel, delegate.get());
  // An empty JSON array from the core should give no connected instances through the shared
  // delegate's service manager.
  core.setInstancesJSON(QByteArray("[]"));
  EXPECT_TRUE(AppDelegate::shared()->coreServer().getConnectedInstances().isEmpty());

  delegate.reset();
  EXPECT_EQ(AppDelegate::shared(), nullptr);
}

TEST_F(SharedAppDelegateTest, DestroyingAnotherDelegateKeepsThePublishedOne) {
  AppDelegate published(core, logger);
  AppDelegate::setShared(&published);
  // A delegate that was never published is built and destroyed at once; its destructor must not
  // clear the published one.
  std::make_unique<AppDelegate>(core, logger).reset();
  EXPECT_EQ(AppDelegate::shared(), &published);
}

}  // namespace
}  // namespace orvanta
