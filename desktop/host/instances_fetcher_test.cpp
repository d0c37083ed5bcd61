// The instance fetcher a page's background fetch holds: it reaches the
// manager while the manager lives, a manager that goes waits for the fetch
// that runs, and a fetch after that finds no instance.

#include "host/instances_fetcher.hpp"

#include "host/testing/fake_core.hpp"

#include <gtest/gtest.h>

#include <QList>

#include <chrono>
#include <memory>
#include <thread>

namespace orvanta {
namespace {

using namespace std::chrono_literals;
using InstanceSnapshot = TarnlinkCoreManager::InstanceSnapshot;

// One instance whose instanceId is "a", which the first and third tests count and check.
const QByteArray oneInstance = R"([{"clientName":"wrenfold","instanceId":"a","clientVersion":"1.2",)"
                               R"("capabilities":[],"connectedAt":"2026-03-01T14:05:09Z",)"
                               R"("lastSeenAt":"2026-03-01T14:06:00Z","isTemporary":false}])";

class InstancesFetcherTest : public ::testing::Test {
protected:
  InstancesFetcherTest() { core.setInstancesJSON(oneInstance); }

  testing::GatedCore core;
  // Built fresh for each test; the tests reset it to make the manager go, which cuts the fetcher.
  std::unique_ptr<TarnlinkCoreManager> manager =
      std::make_unique<TarnlinkCoreManager>(core, [](const QStringList&) {});
};

TEST_F(InstancesFetcherTest, FetchesThroughTheManagerWhileItLives) {
  const std::shared_ptr<InstancesFetcher> fetcher = manager->instancesFetcher();
  EXPECT_EQ(fetcher, manager->instancesFetcher()) << "one fetcher per manager";
  const QList<InstanceSnapshot> instances = fetcher->connectedInstances();
  ASSERT_EQ(instances.size(), 1);
  EXPECT_EQ(instances[0].instanceId, "a");
}

TEST_F(InstancesFetcherTest, AfterTheManagerHasGoneAFetchFindsNothingAndAsksNoCore) {
  const std::shared_ptr<InstancesFetcher> fetcher = manager->instancesFetcher();
  manager.reset();
  EXPECT_TRUE(fetcher->connectedInstances().isEmpty());
  // A zero count shows that the nulled pointer kept the fetch from ever reaching the core.
  EXPECT_EQ(core.fetchesBegun(), 0);
}

TEST_F(InstancesFetcherTest, AManagerThatGoesWaitsForTheFetchThatRuns) {
  const std::shared_ptr<InstancesFetcher> fetcher = manager->instancesFetcher();
  // Closing the gate holds the fetch inside the core, so its shared lock stays taken.
  core.closeGate();
  QList<InstanceSnapshot> fetched;
  std::thread fetch([&fetched, fetcher] { fetched = fetcher->connectedInstances(); });
  while (core.fetchesBegun() == 0) std::this_thread::sleep_for(1ms);
  // Opens the gate later from another thread, since the reset below blocks until the held fetch
  // returns.
  std::thread opener([this] {
    std::this_thread::sleep_for(50ms);
    core.openGate();
  });
  manager.reset();
  // Checked right after reset: the fetch ended before reset returned, not after.
  EXPECT_EQ(core.fetchesEnded(), 1) << "the held fetch had returned before the manager was gone";
  opener.join();
  fetch.join();
  // The fetch that ran while the manager went still got the one instance.
  EXPECT_EQ(fetched.size(), 1);
  EXPECT_TRUE(fetcher->connectedInstances().isEmpty());
}

}  // namespace
}  // namespace orvanta
