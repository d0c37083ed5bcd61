#pragma once
// The consoles' tests' environment: a throw-away home, the build's bundle as
// the place of the description files, and an application delegate whose
// service manager (handed to the consoles a test builds) talks to a stand-in
// core that lists the instances a test sets. It builds the composition root,
// so it lives with the helpers that see the whole front end.

#include "app/app_delegate.hpp"
#include "consoles/testing/console_test_support.hpp"
#include "host/bridge_logger.hpp"
#include "host/instances_fetcher.hpp"
#include "host/testing/fake_core.hpp"
#include "platform/folders.hpp"
#include "platform/global_queue.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace orvanta::testing {

class ConsoleEnvironment : public ::testing::Test {
protected:
  ConsoleEnvironment() {
    core.setInstancesJSON(instancesJson({}));
  }

  ~ConsoleEnvironment() override {
    // Fetches still running read the stand-in core.
    core.openGate();
    waitForGlobalQueue();
  }

  // What the composition root hands a console: the service manager's
  // instance fetcher.
  std::shared_ptr<InstancesFetcher> instances() { return delegate.coreServer().instancesFetcher(); }

  TempHome home;
  folders::BundleOverride bundle{QStringLiteral(ORVANTA_BUNDLE_DIR)};
  GatedCore core;
  BridgeLogger logger{home.dataHome(), QStringLiteral("/opt/Orvanta.app")};
  AppDelegate delegate{core, logger};
};

}  // namespace orvanta::testing
