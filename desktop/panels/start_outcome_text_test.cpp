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

using Language = LanguageManager::Language;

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

// A served address that begins like a failed one (":1008" beside ":10088")
// is still served: the addresses the failures name are compared whole.
TEST(StartOutcomeTextTest, TheServedAddressesLeaveOutOnlyThoseTheFailuresNameWhole) {
  const BridgeConfig config{ServiceConfig{{{"127.0.0.1", 1008, true}, {"127.0.0.1", 10088, true}}},
                            ServiceConfig{{{"127.0.0.1", 2008, true}}}, ServiceConfig{{{"127.0.0.1", 20088, true}}}};
  const TarnlinkCoreManager::StartOutcome outcome{
      .configFileWritten = true,
      .servedConfig = config,
      .startResult = -1,
      .failedAddressLines = {"[WS] address 127.0.0.1:10088 error: listen tcp 127.0.0.1:10088: bind: Address in use",
                             "[REST] error: listen tcp 127.0.0.1:20088: bind: Address in use"}};
  EXPECT_EQ(servedListeningLines(outcome),
            (QStringList{"[WS] listening on 127.0.0.1:1008", "[WS] listening on 127.0.0.1:2008"}));
  EXPECT_EQ(failingServices(outcome, config), (QStringList{"wrenfold", "restAPI"}));
}

// A start that did not write the core's file says where the addresses it
// serves come from: the file's last saved ones, or the defaults when there
// was nothing to read.
TEST(StartOutcomeTextTest, AStartThatDidNotWriteTheFileSaysWhereTheServedAddressesComeFrom) {
  testing::TempHome home;
  const QString coreFile = home.file(".config/tarnlink/config.json");
  const QStringList listening{"[WS] listening on 127.0.0.1:10086", "[REST] listening on 127.0.0.1:10088"};
  const struct {
    Language language;
    QString defaults;
    QString lastSaved;
    QString listensOn;
  } languages[] = {
      {Language::english, "The service runs its default addresses, since there were none to read in " + coreFile + ".",
       "The service runs the addresses last saved in " + coreFile + ".", "The service listens on:"},
      {Language::chinese, QString::fromUtf8("服务使用默认地址，因为 ") + coreFile + QString::fromUtf8(" 中没有可读取的地址。"),
       QString::fromUtf8("服务使用上次保存在 ") + coreFile + QString::fromUtf8(" 中的地址。"),
       QString::fromUtf8("服务正在监听以下地址：")},
  };
  for (const auto& l : languages) {
    const testing::AppearanceScope appearance{AppTheme::dark, l.language};
    TarnlinkCoreManager::StartOutcome kept{.configFileKept = true, .servedDefaults = true, .listeningLines = listening};
    EXPECT_EQ(startOutcomeProblems(kept), (QStringList{l.defaults, l.listensOn + "\n" + listening.join('\n')}));
    kept.servedDefaults = false;
    EXPECT_EQ(startOutcomeProblems(kept).value(0), l.lastSaved);
    const TarnlinkCoreManager::StartOutcome failed{
        .configFileError = "it is a FIFO", .servedDefaults = true, .listeningLines = listening};
    EXPECT_EQ(startOutcomeProblems(failed).value(1), l.defaults);
  }
}

TEST(StartOutcomeTextTest, AFailedStoreSaysWhyAndWhichFileHoldsWhat) {
  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::dark, LanguageManager::Language::english};
  const TarnlinkCoreManager::StartOutcome lastStart{.configFileWritten = true,
                                                    .servedConfig = BridgeConfig{ServiceConfig{{{"127.0.0.1", 25001, true}}},
                                                                                 ServiceConfig{{{"127.0.0.1", 25002, true}}},
                                                                                 ServiceConfig{{{"127.0.0.1", 25003, true}}}}};
  const QString listening = "The service listens on:\n[WS] listening on 127.0.0.1:25001\n"
                            "[WS] listening on 127.0.0.1:25002\n[REST] listening on 127.0.0.1:25003";
  const QString settingsFile = SettingsStore::fileName();
  const QString coreFile = home.file(".config/tarnlink/config.json");
  const QString notStored = "The settings could not be stored, so nothing was changed: " + settingsFile +
                            " holds what it held before, " + coreFile +
                            " was not written, and the service keeps listening where it did.";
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
