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

using Listener = TarnlinkCoreManager::Listener;

// The tail that every bind failure built below ends with; the expected dialog lines append it
// again to rebuild the core's whole message.
const QString inUse = QStringLiteral(": bind: Address already in use");

// A listener with no message of its own, which every test here treats as bound.
Listener listening(const char* tag, const QString& address) { return {QString::fromLatin1(tag), address, {}}; }

// A listener the core could not bind, with its own message for it.
Listener failed(const char* tag, const QString& address) {
  const QString hub = QStringLiteral("[WS] address ") + address + QStringLiteral(" error: listen tcp ") + address + inUse;
  // The REST message names the address only after "listen tcp", with no "address" part.
  const QString rest = QStringLiteral("[REST] error: listen tcp ") + address + inUse;
  // Any tag other than exactly "[WS]" gets the REST form of the message.
  return {QString::fromLatin1(tag), address, QString::fromLatin1(tag) == QStringLiteral("[WS]") ? hub : rest};
}

TEST(StartOutcomeTextTest, TheFailingServicesAreThoseWhoseAddressesTheCoreCouldNotBind) {
  const BridgeConfig config{ServiceConfig{{{"127.0.0.1", 25086, true}, {"10.0.0.7", 25086, true}}},
                            ServiceConfig{{{"127.0.0.1", 25087, true}, {"127.0.0.1", 25099, false}}},
                            ServiceConfig{{{"127.0.0.1", 25088, true}}}};
  // One start: its two outcome fields, the core's listeners, and the service names failingServices
  // must return, in order.
  struct Case {
    const char* name;
    bool configFileWritten;
    int startResult;
    QList<Listener> listeners;
    QStringList expected;
  };
  const Case cases[] = {
      {"everything bound", true, 0, {}, {}},
      {"a Wrenfold address", true, -1,
       {listening("[WS]", "127.0.0.1:25086"), failed("[WS]", "10.0.0.7:25086"), listening("[WS]", "127.0.0.1:25087"),
        listening("[REST]", "127.0.0.1:25088")},
       {"wrenfold"}},
      {"a Cobaltfin address", true, -1, {failed("[WS]", "127.0.0.1:25087")}, {"cobaltfin"}},
      {"the REST address", true, -1, {failed("[REST]", "127.0.0.1:25088")}, {"restAPI"}},
      {"all three", true, -1,
       {failed("[WS]", "127.0.0.1:25086"), failed("[WS]", "127.0.0.1:25087"), failed("[REST]", "127.0.0.1:25088")},
       {"wrenfold", "cobaltfin", "restAPI"}},
      {"a hub address in neither list counts for both hubs", true, -1, {failed("[WS]", "127.0.0.1:25099")},
       {"cobaltfin", "wrenfold"}},
      {"a code without a failed listener", true, -1, {listening("[WS]", "127.0.0.1:25086")},
       {"cobaltfin", "wrenfold", "restAPI"}},
      {"the configuration file not written", false, 0, {}, {"cobaltfin", "wrenfold", "restAPI"}},
  };
  // QStringList equality is ordered, so each expected list fixes the order. Matched failures
  // follow the listeners' own order ("all three"); in the fallback cases cobaltfin comes before
  // wrenfold.
  for (const Case& c : cases) {
    // Adds the case name to any failure reported in this iteration.
    SCOPED_TRACE(c.name);
    // Designated initializers must follow the declaration order of StartOutcome's fields; the
    // fields left out take their default values.
    const TarnlinkCoreManager::StartOutcome outcome{.configFileWritten = c.configFileWritten,
                                                    .configFileError = {},
                                                    .startResult = c.startResult,
                                                    .listeners = c.listeners};
    EXPECT_EQ(failingServices(outcome, config), c.expected);
  }
}

// The addresses the core serves after a start that wrote its file and bound
// everything: each enabled one once, hub before REST; after any other
// start, those of the core's own lines it did not report as failed.
TEST(StartOutcomeTextTest, TheServedAddressesAreThoseOfTheFileItRanOrTheCoresLines) {
  const BridgeConfig config{ServiceConfig{{{"127.0.0.1", 25086, true}, {"127.0.0.1", 25090, false}}},
                            ServiceConfig{{{"127.0.0.1", 25086, true}, {"127.0.0.1", 25087, true}}},
                            ServiceConfig{{{"127.0.0.1", 25088, true}}}};
  // With only the file flag and the configuration set, the outcome counts as a full start, so the
  // lines come from servedConfig.
  const TarnlinkCoreManager::StartOutcome started{.configFileWritten = true, .servedConfig = config};
  // Braces holding commas inside a macro argument need the extra parentheses; the one-element list
  // in the last check does not.
  EXPECT_EQ(servedListeningLines(started),
            (QStringList{"[WS] listening on 127.0.0.1:25086", "[WS] listening on 127.0.0.1:25087",
                         "[REST] listening on 127.0.0.1:25088"}));
  // Same configuration, but a failed start: the lines now follow the listeners. The failed REST
  // address 25088 drops out even though servedConfig enables it.
  const TarnlinkCoreManager::StartOutcome failedStart{
      .configFileWritten = true,
      .servedConfig = config,
      .startResult = -1,
      .listeners = {listening("[WS]", "127.0.0.1:25086"), listening("[WS]", "127.0.0.1:25087"),
                    failed("[REST]", "127.0.0.1:25088")}};
  EXPECT_EQ(servedListeningLines(failedStart),
            (QStringList{"[WS] listening on 127.0.0.1:25086", "[WS] listening on 127.0.0.1:25087"}));
  // A start that did not write the file ignores servedConfig: 10088 comes only from the listener,
  // while the configuration holds 25088.
  const TarnlinkCoreManager::StartOutcome notWritten{.configFileWritten = false,
                                                     .servedConfig = config,
                                                     .listeners = {listening("[REST]", "127.0.0.1:10088")}};
  EXPECT_EQ(servedListeningLines(notWritten), QStringList{"[REST] listening on 127.0.0.1:10088"});
}

// How far a start got, and the error dialog's title and lines for it, at
// launch and after a Save: the same three outcomes, from the same rule. "Not
// started" only when nothing listens; every failed address is named, with
// what it holds written visibly, even where the core's reason does not name
// it whole.
TEST(StartOutcomeTextTest, TheThreeOutcomesHaveTheirTitlesAndNameEveryFailedAddress) {
  testing::TempHome home;
  // The address holds a line feed, and the message does not contain that address whole. So the
  // dialog must add the address itself, with the line feed shown as a backslash followed by n.
  const Listener restLookup{"[REST]", "127.0.0.1\n:10088", "[REST] error: listen tcp: lookup 127.0.0.1\n: no such host"};
  const TarnlinkCoreManager::StartOutcome oneRefused{
      .configFileWritten = true,
      .startResult = -1,
      .listeners = {listening("[WS]", "127.0.0.1:10086"), listening("[WS]", "127.0.0.1:10087"),
                    failed("[REST]", "127.0.0.1:10088")}};
  const TarnlinkCoreManager::StartOutcome allRefused{
      .configFileWritten = true,
      .startResult = -1,
      .listeners = {failed("[WS]", "127.0.0.1:10086"), failed("[WS]", "127.0.0.1:10087"),
                    failed("[REST]", "127.0.0.1:10088")}};
  const TarnlinkCoreManager::StartOutcome lineFeed{
      .configFileWritten = true,
      .startResult = -1,
      .listeners = {listening("[WS]", "127.0.0.1:10086"), listening("[WS]", "127.0.0.1:10087"), restLookup}};
  // A failure code with no listener reports at all.
  const TarnlinkCoreManager::StartOutcome unknown{.configFileWritten = true, .startResult = -1};
  // A written file with no failure code and no listeners reaches everywhere. One failed address
  // among bound ones is inPart; all of them failed is nowhere.
  EXPECT_EQ(serviceReach({.configFileWritten = true}), ServiceReach::everywhere);
  EXPECT_EQ(serviceReach(oneRefused), ServiceReach::inPart);
  EXPECT_EQ(serviceReach(lineFeed), ServiceReach::inPart);
  EXPECT_EQ(serviceReach(allRefused), ServiceReach::nowhere);
  EXPECT_EQ(serviceReach(unknown), ServiceReach::inPart) << "not everywhere is all that is known";

  // Per language: the three titles at launch and after a Save, indexed in the order of reaches
  // below, and the texts the dialog entries open with.
  const struct {
    Language language;
    QString launch[3];
    QString save[3];
    QString couldNot;
    QString listensOn;
    QString code;
  } languages[] = {
      {Language::english,
       {"Service Started With Problems", "Service Not Listening Everywhere", "Service Not Started"},
       {"Settings Saved", "Saved, Not Listening Everywhere", "Saved, Service Not Started"},
       "The service could not listen on:", "The service listens on:",
       "The service did not start every listener (code -1)."},
      {Language::chinese,
       {QString::fromUtf8("服务已启动，但存在问题"), QString::fromUtf8("服务未能全部监听"), QString::fromUtf8("服务未启动")},
       {QString::fromUtf8("设置已保存"), QString::fromUtf8("已保存，但未能全部监听"), QString::fromUtf8("已保存，但服务未启动")},
       QString::fromUtf8("服务无法监听以下地址："), QString::fromUtf8("服务正在监听以下地址："),
       QString::fromUtf8("服务未能启动全部监听（代码 -1）。")},
  };
  // The two bound hub listeners of oneRefused and lineFeed, as the dialog lists them under
  // listensOn.
  const QString hubs = "[WS] listening on 127.0.0.1:10086\n[WS] listening on 127.0.0.1:10087";
  for (const auto& l : languages) {
    // Makes the texts under test come in l.language for this iteration.
    const testing::AppearanceScope appearance{AppTheme::dark, l.language};
    const ServiceReach reaches[] = {ServiceReach::everywhere, ServiceReach::inPart, ServiceReach::nowhere};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(startOutcomeTitle(reaches[i], StartOccasion::launch), l.launch[i]);
      EXPECT_EQ(startOutcomeTitle(reaches[i], StartOccasion::save), l.save[i]);
    }
    // A failure whose message already names its address is shown as the core wrote it, in the
    // first entry; the bound addresses follow as a second entry.
    EXPECT_EQ(startOutcomeLines(oneRefused),
              (QStringList{l.couldNot + "\n[REST] error: listen tcp 127.0.0.1:10088" + inUse, l.listensOn + "\n" + hubs}));
    // With no bound listener there is no listensOn entry, only the list of failures.
    EXPECT_EQ(startOutcomeLines(allRefused),
              (QStringList{l.couldNot + "\n[WS] address 127.0.0.1:10086 error: listen tcp 127.0.0.1:10086" + inUse +
                           "\n[WS] address 127.0.0.1:10087 error: listen tcp 127.0.0.1:10087" + inUse +
                           "\n[REST] error: listen tcp 127.0.0.1:10088" + inUse}))
        << "nothing listens";
    // The address is inserted after the tag, and the line feeds of both the address and the
    // message appear escaped, so each failure stays on one line.
    EXPECT_EQ(startOutcomeLines(lineFeed),
              (QStringList{l.couldNot +
                               "\n[REST] address 127.0.0.1\\n:10088 error: listen tcp: lookup 127.0.0.1\\n: no such host",
                           l.listensOn + "\n" + hubs}));
    // With no listener to name, the dialog falls back to the start code.
    EXPECT_EQ(startOutcomeLines(unknown), QStringList{l.code});
    // A full start has nothing to report.
    EXPECT_TRUE(startOutcomeLines({.configFileWritten = true}).isEmpty());
  }
}

// A start that did not write the core's file says where the addresses it
// serves come from: the file's last saved ones, or the defaults when there
// was nothing to read.
TEST(StartOutcomeTextTest, AStartThatDidNotWriteTheFileSaysWhereTheServedAddressesComeFrom) {
  testing::TempHome home;
  // The core's file lies under the temporary home, so every expected text embeds this path.
  const QString coreFile = home.file(".config/tarnlink/config.json");
  const QList<Listener> listening{{"[WS]", "127.0.0.1:10086", {}}, {"[REST]", "127.0.0.1:10088", {}}};
  const QString listeningLines = "[WS] listening on 127.0.0.1:10086\n[REST] listening on 127.0.0.1:10088";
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
    // Kept rather than written, and running defaults: the only problem is the defaults line, and
    // the dialog lines add the listening addresses after it.
    TarnlinkCoreManager::StartOutcome kept{.configFileKept = true, .servedDefaults = true, .listeners = listening};
    EXPECT_EQ(startOutcomeProblems(kept), QStringList{l.defaults});
    EXPECT_EQ(startOutcomeLines(kept), (QStringList{l.defaults, l.listensOn + "\n" + listeningLines}));
    // Flipping only servedDefaults switches the first problem to the last-saved line.
    kept.servedDefaults = false;
    // value() gives an empty string for a missing index, so a shorter list fails the comparison
    // rather than crashing.
    EXPECT_EQ(startOutcomeProblems(kept).value(0), l.lastSaved);
    const TarnlinkCoreManager::StartOutcome failed{
        .configFileError = "it is a FIFO", .servedDefaults = true, .listeners = listening};
    EXPECT_EQ(startOutcomeProblems(failed).value(1), l.defaults);
  }
}

TEST(StartOutcomeTextTest, AFailedStoreSaysWhyAndWhichFileHoldsWhat) {
  testing::TempHome home;
  testing::AppearanceScope appearance{AppTheme::dark, LanguageManager::Language::english};
  // A last start that bound everything; its served addresses close each expected text.
  const TarnlinkCoreManager::StartOutcome lastStart{.configFileWritten = true,
                                                    .servedConfig = BridgeConfig{ServiceConfig{{{"127.0.0.1", 25001, true}}},
                                                                                 ServiceConfig{{{"127.0.0.1", 25002, true}}},
                                                                                 ServiceConfig{{{"127.0.0.1", 25003, true}}}}};
  const QString listening = "The service listens on:\n[WS] listening on 127.0.0.1:25001\n"
                            "[WS] listening on 127.0.0.1:25002\n[REST] listening on 127.0.0.1:25003";
  const QString settingsFile = SettingsStore::fileName();
  const QString coreFile = home.file(".config/tarnlink/config.json");
  // The opening every case shares unless the rollback also failed. An empty StoreOutcome yields it
  // with nothing between it and the listening addresses.
  const QString notStored = "The settings could not be stored, so nothing was changed: " + settingsFile +
                            " holds what it held before, " + coreFile +
                            " was not written, and the service keeps listening where it did.";
  // Each store outcome with its full expected text. Extra reasons go between the opening and the
  // listening addresses, and a failed rollback replaces the opening with a warning that the two
  // files now disagree.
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
    // The last start is passed by pointer; its served addresses close every text.
    EXPECT_EQ(storeFailureText(c.outcome, &lastStart), c.expected);
  }
  // A null last start leaves the listening part out, so the text ends after the opening.
  EXPECT_EQ(storeFailureText({}, nullptr), notStored) << "without a core, no addresses";
}

}  // namespace
}  // namespace orvanta
