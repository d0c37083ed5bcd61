// Which of the settings page's services a start that could not bind every
// address failed for, by the core's own lines; what the dialog of a Save
// that stored nothing says.

#include "panels/start_outcome_text.hpp"

#include "platform/settings_store.hpp"
#include "testing/appearance_scope.hpp"
#include "testing/temp_home.hpp"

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

// The addresses the core serves after a start that wrote its file: each
// enabled one once, hub before REST, without those it could not bind; after
// one that did not, the core's own lines.
TEST(StartOutcomeTextTest, TheServedAddressesAreTheCoresLinesOrThoseOfTheFileItRan) {
  const BridgeConfig config{ServiceConfig{{{"127.0.0.1", 25086, true}, {"127.0.0.1", 25090, false}}},
                            ServiceConfig{{{"127.0.0.1", 25086, true}, {"127.0.0.1", 25087, true}}},
                            ServiceConfig{{{"127.0.0.1", 25088, true}}}};
  TarnlinkCoreManager::StartOutcome written{.configFileWritten = true, .servedConfig = config, .startResult = -1,
                                            .failedAddressLines = {"[REST] error: listen tcp 127.0.0.1:25088: bind"}};
  EXPECT_EQ(servedListeningLines(written),
            (QStringList{"[WS] listening on 127.0.0.1:25086", "[WS] listening on 127.0.0.1:25087"}));
  const TarnlinkCoreManager::StartOutcome notWritten{.configFileWritten = false,
                                                     .servedConfig = config,
                                                     .listeningLines = {"[REST] listening on 127.0.0.1:10088"}};
  EXPECT_EQ(servedListeningLines(notWritten), QStringList{"[REST] listening on 127.0.0.1:10088"});
}

TEST(StartOutcomeTextTest, AFailedStoreSaysWhyAndWhichFileHoldsWhat) {
  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::dark, LanguageManager::Language::english};
  const TarnlinkCoreManager::StartOutcome lastStart{.configFileWritten = true,
                                                    .servedConfig = BridgeConfig{ServiceConfig{{{"127.0.0.1", 25001, true}}},
                                                                                 ServiceConfig{{{"127.0.0.1", 25002, true}}},
                                                                                 ServiceConfig{{{"127.0.0.1", 25003, true}}}}};
  const QString notStored =
      "The settings could not be stored, so nothing was changed: the service keeps its earlier addresses.";
  const QString listening = "The service listens on:\n[WS] listening on 127.0.0.1:25001\n"
                            "[WS] listening on 127.0.0.1:25002\n[REST] listening on 127.0.0.1:25003";
  const QString settingsFile = SettingsStore::fileName();
  const QString coreFile = TarnlinkCoreManager::coreConfigFilePath();
  const struct {
    const char* what;
    TarnlinkCoreManager::StoreOutcome outcome;
    QString expected;
  } cases[] = {
      {"the settings", {}, notStored + "\n" + listening},
      {"the settings file unusable", {.settingsFileProblem = "it is a FIFO"},
       notStored + "\nThe settings file cannot be used: it is a FIFO\n" + listening},
      {"the core's file", {.configFileError = "it is a folder"},
       notStored + "\nThe service configuration file could not be written: it is a folder\n" + listening},
      {"the core's file, then the rollback", {.configFileError = "disk full", .rollbackFailed = true},
       "The earlier settings could not be put back: " + settingsFile +
           " may hold the new addresses, which the next launch would use, while " + coreFile +
           " and the running service keep the earlier ones.\n"
           "The service configuration file could not be written: disk full\n" + listening},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(storeFailureText(c.outcome, &lastStart), c.expected);
  }
  EXPECT_EQ(storeFailureText({}, nullptr), notStored) << "without a core, no addresses";
}

}  // namespace
}  // namespace orvanta
