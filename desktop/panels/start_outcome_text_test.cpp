// Which of the settings page's services a start that could not bind every
// address failed for, by the core's own lines.

#include "panels/start_outcome_text.hpp"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

TEST(StartOutcomeTextTest, TheFailingServicesAreThoseWhoseAddressesTheCoreNamed) {
  const BridgeConfig config{ServiceConfig{{{"127.0.0.1", 25086, true}, {"10.0.0.7", 25086, true}}},
                            ServiceConfig{{{"127.0.0.1", 25087, true}, {"127.0.0.1", 25099, false}}},
                            ServiceConfig{{{"127.0.0.1", 25088, true}}}};
  const QString bindError = ": bind: Address already in use";
  struct Case {
    const char* name;
    bool configFileWritten;
    int startResult;
    QStringList lines;
    QStringList expected;
  };
  const Case cases[] = {
      {"everything bound", true, 0, {}, {}},
      {"a Wrenfold address", true, -1,
       {"[WS] address 10.0.0.7:25086 error: listen tcp 10.0.0.7:25086" + bindError}, {"wrenfold"}},
      {"a Cobaltfin address", true, -1,
       {"[WS] address 127.0.0.1:25087 error: listen tcp 127.0.0.1:25087" + bindError}, {"cobaltfin"}},
      {"the REST address", true, -1, {"[REST] error: listen tcp 127.0.0.1:25088" + bindError}, {"restAPI"}},
      {"all three", true, -1,
       {"[WS] address 127.0.0.1:25086 error: listen tcp 127.0.0.1:25086" + bindError,
        "[WS] address 127.0.0.1:25087 error: listen tcp 127.0.0.1:25087" + bindError,
        "[REST] error: listen tcp 127.0.0.1:25088" + bindError},
       {"wrenfold", "cobaltfin", "restAPI"}},
      {"a hub address in neither list counts for both hubs", true, -1,
       {"[WS] address 127.0.0.1:25099 error: listen tcp 127.0.0.1:25099" + bindError}, {"cobaltfin", "wrenfold"}},
      {"a code without lines", true, -1, {}, {"cobaltfin", "wrenfold", "restAPI"}},
      {"the configuration file not written", false, 0, {}, {"cobaltfin", "wrenfold", "restAPI"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TarnlinkCoreManager::StartOutcome outcome{.configFileWritten = c.configFileWritten,
                                                    .configFileError = {},
                                                    .startResult = c.startResult,
                                                    .failedAddressLines = c.lines};
    EXPECT_EQ(failingServices(outcome, config), c.expected);
  }
}

}  // namespace
}  // namespace orvanta
