#include "host/app_delegate.hpp"

#include "host/testing/batch_log.hpp"
#include "host/testing/fake_core.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace orvanta {
namespace {

TEST(AppDelegateTest, SharedIsEmptyUntilPublishedAndLeavesWithTheDelegate) {
  testing::TempHome home;
  testing::FakeCore core;
  testing::BatchLog log;
  EXPECT_EQ(AppDelegate::shared(), nullptr);
  {
    AppDelegate delegate(core, log.appender());
    EXPECT_EQ(AppDelegate::shared(), nullptr) << "creation alone publishes nothing";
    EXPECT_EQ(delegate.statusItem(), nullptr);
    EXPECT_EQ(delegate.logMaintenanceTimer(), nullptr);
    EXPECT_EQ(delegate.coreServer().logPollTimer(), nullptr) << "nothing is started";
    EXPECT_EQ(core.starts(), 0);

    AppDelegate::setShared(&delegate);
    AppDelegate* seenByPanel = nullptr;
    std::thread panel([&] { seenByPanel = AppDelegate::shared(); });
    panel.join();
    EXPECT_EQ(seenByPanel, &delegate);
    EXPECT_EQ(&AppDelegate::shared()->coreServer(), &delegate.coreServer());

    core.setInstancesJSON(QByteArray("[]"));
    EXPECT_TRUE(AppDelegate::shared()->coreServer().getConnectedInstances().isEmpty());
  }
  EXPECT_EQ(AppDelegate::shared(), nullptr);
}

TEST(AppDelegateTest, DestroyingAnotherDelegateKeepsThePublishedOne) {
  testing::FakeCore core;
  testing::BatchLog log;
  AppDelegate published(core, log.appender());
  AppDelegate::setShared(&published);
  std::make_unique<AppDelegate>(core, log.appender()).reset();
  EXPECT_EQ(AppDelegate::shared(), &published);
  AppDelegate::setShared(nullptr);
}

}  // namespace
}  // namespace orvanta
