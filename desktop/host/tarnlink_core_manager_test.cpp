// The service manager against a stand-in for the core's C interface: the log
// diff of every poll, the poll's threading, the instance list and its notice,
// start, stop, clear and the configuration file.

#include "host/tarnlink_core_manager.hpp"

#include "host/bridge_logger.hpp"
#include "host/testing/batch_log.hpp"
#include "host/testing/fake_core.hpp"
#include "platform/main_queue.hpp"
#include "platform/settings_store.hpp"
#include "ui/grapheme_text.hpp"
#include "testing/event_loop.hpp"
#include "testing/temp_home.hpp"
#include "testing/read_only_folder.hpp"
#include "testing/unreadable_file.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTimeZone>

#include <sys/stat.h>

#include <functional>
#include <optional>

#include <thread>

namespace orvanta {
namespace {

using testing::BatchLog;
using testing::drainEvents;
using testing::FakeCore;
using testing::spinUntil;
using InstanceSnapshot = TarnlinkCoreManager::InstanceSnapshot;

// The prefix the manager puts on each copied core line; expected batches are built with it.
const QString tag = TarnlinkCoreManager::coreLogTag;

// Core log lines as the core writes them: each with its own microsecond.
QStringList coreLines(int from, int to, const QString& word = QStringLiteral("event")) {
  // Lines from..to-1, each with the same date and a six-digit fraction equal to its index.
  // coreLines(10, 12) gives "2025/01/02 03:04:05.000010 [WS] event 10" and "...000011 [WS] event
  // 11". The lines are all distinct, and a list built with another word shares no line with these.
  QStringList lines;
  for (int i = from; i < to; ++i) {
    lines.append(QStringLiteral("2025/01/02 03:04:05.%1 [WS] %2 %3").arg(i, 6, 10, QLatin1Char('0')).arg(word).arg(i));
  }
  return lines;
}

// Each line with the manager's prefix, as the log receives copied core lines.
QStringList tagged(const QStringList& lines) {
  QStringList result;
  for (const QString& line : lines) result.append(tag + line);
  return result;
}

// The copy rule's rebase notices; each arrives as a batch of its own, ahead of the lines it
// introduces.
const QString resetLine = tag + "log snapshot reset detected, rebasing to recent tail";
const QString discontinuityLine = tag + "log snapshot discontinuity detected, rebasing to recent tail";

// Ticks once and waits until that poll, and the notices it queued, are done.
// A tick while another poll runs is skipped, so a running one is waited for
// first.
void pollOnce(TarnlinkCoreManager& manager) {
  // Waits out a running poll first, since a tick during it is skipped and would leave this call's
  // lines unread.
  ASSERT_TRUE(spinUntil([&] { return !manager.isPollingLogs(); }));
  manager.pollCoreLogsAsync();
  ASSERT_TRUE(spinUntil([&] { return !manager.isPollingLogs(); }));
  // Runs the notices the poll queued for the main thread, so notices is current on return.
  drainEvents();
}

// Starts the manager and waits until its catch-up after the start, and the
// notice it queued, are done (a poll queued behind it has run: it finds
// nothing new).
void startAndCatchUp(TarnlinkCoreManager& manager, FakeCore& core) {
  // The catch-up after a start reads the instance list, so a new fetch shows it has begun. The
  // poll queued after it on the same serial queue then runs only once the catch-up is done.
  const int fetchesBefore = core.instanceFetches();
  manager.start();
  ASSERT_TRUE(spinUntil([&] { return core.instanceFetches() > fetchesBefore; }));
  pollOnce(manager);
}

// Each test drives a manager on a FakeCore in a temporary home, recording batches in a BatchLog
// and notices in notices.
class CoreManagerTest : public ::testing::Test {
protected:
  void SetUp() override {
    NotificationCenter::defaultCenter().addObserver(
        &observer_, TarnlinkCoreManager::instancesDidChangeNotification, [this](const Notification& notice) {
          // Notices are posted on the main thread, with the manager as their object.
          EXPECT_TRUE(isMainThread());
          EXPECT_EQ(notice.object, manager.get());
          notices.push_back(notice.userInfo.value("instances").value<QList<InstanceSnapshot>>());
        });
  }

  void TearDown() override {
    // The manager goes first, so its queued work is done or dropped before the core's counts are
    // checked. Every string the core returned must have been released exactly once.
    manager.reset();
    EXPECT_EQ(core.outstandingStrings(), 0u) << "every string the core returns is released";
    EXPECT_EQ(core.badReleases(), 0);
  }

  testing::TempHome home;
  FakeCore core;
  BatchLog log;
  // Declared after core and log, so it is destroyed before them; TearDown resets it even earlier.
  std::unique_ptr<TarnlinkCoreManager> manager = std::make_unique<TarnlinkCoreManager>(core, log.appender());
  std::vector<QList<InstanceSnapshot>> notices;

private:
  QObject observer_;
};

// ---- the log diff ------------------------------------------------------------------

TEST_F(CoreManagerTest, EachPollCopiesWhatTheRuleSays) {
  // atBaseline is what the catch-up reads. Each entry of polls is one list set before one poll,
  // and expectedBatches lists the batches in order.
  struct Case {
    const char* name;
    QStringList atBaseline;  // what the core holds when it has started
    bool clearAfterBaseline;
    std::vector<QStringList> polls;
    std::vector<QStringList> expectedBatches;
  };
  // Worked cases. 0..2000 then 7..2007 overlap in 1993 lines, so 2000..2006 are copied. 0..2000
  // then 2500..4500 share nothing, so only the newest 1000 are copied after a discontinuity
  // notice. A shrink to 1500 fresh lines copies the newest 1000 after a reset notice. After an
  // empty list, the next list only serves as the baseline.
  const Case cases[] = {
      {"growth from 10 to 15", coreLines(0, 10), false, {coreLines(0, 15)}, {tagged(coreLines(10, 15))}},
      {"nothing new", coreLines(0, 10), false, {coreLines(0, 10), coreLines(0, 10)}, {}},
      {"full list drops its 7 oldest", coreLines(0, 2000), false, {coreLines(7, 2007)},
       {tagged(coreLines(2000, 2007))}},
      {"more than 2000 new lines", coreLines(0, 2000), false, {coreLines(2500, 4500)},
       {{discontinuityLine}, tagged(coreLines(3500, 4500))}},
      {"unrelated longer list", coreLines(0, 10), false, {coreLines(0, 50, "other")},
       {{discontinuityLine}, tagged(coreLines(0, 50, "other"))}},
      {"list shrinks from 300 to 20", coreLines(0, 300), false, {coreLines(0, 20, "fresh")},
       {{resetLine}, tagged(coreLines(0, 20, "fresh"))}},
      {"shrink keeps only the newest 1000", coreLines(0, 2000), false, {coreLines(0, 1500, "fresh")},
       {{resetLine}, tagged(coreLines(500, 1500, "fresh"))}},
      {"a clear drops no line", coreLines(0, 2000), true, {coreLines(3, 2003), coreLines(8, 2008)},
       {tagged(coreLines(2000, 2003)), tagged(coreLines(2003, 2008))}},
      {"after a clear the core list shrinks", coreLines(0, 2000), true,
       {coreLines(0, 2000), coreLines(0, 5, "fresh"), coreLines(0, 8, "fresh")},
       {{resetLine}, tagged(coreLines(0, 5, "fresh")), tagged(coreLines(5, 8, "fresh"))}},
      {"nothing logged before the start", {}, false, {coreLines(0, 10), coreLines(0, 12)},
       {tagged(coreLines(0, 10)), tagged(coreLines(10, 12))}},
      {"an empty fetch", coreLines(0, 10), false, {{}, coreLines(0, 11), coreLines(0, 13)},
       {tagged(coreLines(11, 13))}},
  };
  for (const Case& c : cases) {
    // A fresh core, log and manager for each case, so no state carries over between cases.
    FakeCore caseCore;
    BatchLog caseLog;
    TarnlinkCoreManager caseManager(caseCore, caseLog.appender());
    caseCore.setLogLines(c.atBaseline);
    startAndCatchUp(caseManager, caseCore);
    // The catch-up after the start copies the whole list, since nothing was copied from the core
    // before.
    EXPECT_EQ(caseLog.copiedLines(), tagged(c.atBaseline)) << c.name << ": nothing was copied before the start";
    // Only the polls' batches are compared below.
    caseLog.clear();
    // The clear comes between the catch-up and the first poll.
    if (c.clearAfterBaseline) caseManager.clearDisplayedLogs();
    for (const QStringList& lines : c.polls) {
      caseCore.setLogLines(lines);
      pollOnce(caseManager);
    }
    // Batches are compared, not just lines, so a rebase notice must arrive alone and before its
    // lines.
    EXPECT_EQ(caseLog.copiedBatches(), c.expectedBatches) << c.name;
  }
}

TEST_F(CoreManagerTest, UnreadableLogAnswersCountAsAnEmptyList) {
  core.setLogLines(coreLines(0, 10));
  startAndCatchUp(*manager, core);
  log.clear();
  // A missing answer, text that is not JSON, an array holding a non-string, and an object: each
  // reads as an empty list.
  const std::optional<QByteArray> unreadable[] = {std::nullopt, QByteArray("not json"), QByteArray("[\"a\", 2]"),
                                                  QByteArray("{\"a\":1}")};
  for (const auto& answer : unreadable) {
    core.setLogsJSON(answer);
    pollOnce(*manager);
  }
  // After the empty lists this list only serves as the new baseline, so none of it is copied.
  core.setLogLines(coreLines(0, 12));
  pollOnce(*manager);
  core.setLogLines(coreLines(0, 13));
  pollOnce(*manager);

  // Only the line logged after that baseline is copied.
  EXPECT_EQ(log.copiedLines(), tagged(coreLines(12, 13)));
}

TEST_F(CoreManagerTest, DecideCoreLogCopyTakesTheLargestOverlap) {
  struct Case {
    QStringList last, current, copied;
  };
  // "a a" then "a a b" overlap in two lines and copy "b"; an overlap of one would copy "a b". "x a
  // b a" then "a b a c" overlap in three and copy "c". "a b" then "b a b c" overlap only in "b",
  // because the end of the last list is matched against the start of the current one, so "a b c"
  // is copied.
  const Case cases[] = {
      {{"a", "a"}, {"a", "a", "b"}, {"b"}},
      {{"x", "a", "b", "a"}, {"a", "b", "a", "c"}, {"c"}},
      {{"a", "b"}, {"b", "a", "b", "c"}, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    // There is no post-clear baseline, so the plain overlap rule applies and no rebase line is
    // expected.
    const auto copy = TarnlinkCoreManager::decideCoreLogCopy(c.current, c.last, std::nullopt);
    EXPECT_FALSE(copy.rebaseLine.has_value());
    EXPECT_EQ(copy.lines, c.copied) << c.current.join(' ').toStdString();
  }
}

// ---- the poll's threading ------------------------------------------------------------

TEST_F(CoreManagerTest, TickWhilePollRunsIsSkipped) {
  core.setLogLines(coreLines(0, 3));
  startAndCatchUp(*manager, core);
  const int fetchesBefore = core.logFetches();
  // Log fetches now block until release, so the poll below stays running.
  core.holdLogFetches();
  manager->pollCoreLogsAsync();
  ASSERT_TRUE(core.waitUntilAFetchIsHeld());

  EXPECT_TRUE(manager->isPollingLogs());
  // Both ticks arrive while the poll runs and are dropped rather than queued.
  manager->pollCoreLogsAsync();
  manager->pollCoreLogsAsync();
  core.release();
  ASSERT_TRUE(spinUntil([&] { return !manager->isPollingLogs(); }));
  // Three ticks produced exactly one fetch.
  EXPECT_EQ(core.logFetches(), fetchesBefore + 1) << "one poll";

  // Once the poll has finished, a tick runs a poll again.
  pollOnce(*manager);
  EXPECT_EQ(core.logFetches(), fetchesBefore + 2);
}

TEST_F(CoreManagerTest, ClearWaitsForTheRunningPoll) {
  core.setLogLines(coreLines(0, 10));
  // The core offers its clear entry here, so a clear does empty its buffer.
  core.offerClearLogs(true);
  const int clearsBefore = FakeCore::clearCalls();
  startAndCatchUp(*manager, core);
  log.clear();
  core.holdLogFetches();
  core.setLogLines(coreLines(0, 12));
  manager->pollCoreLogsAsync();
  ASSERT_TRUE(core.waitUntilAFetchIsHeld());
  // The clear is asked for while the poll is held. It must wait for that poll and copy what the
  // core holds before clearing.
  manager->clearDisplayedLogs();
  // This line is logged after the held poll read its list but before the clear ran, so the clear's
  // own copy must take it.
  core.setLogLines(coreLines(0, 13));  // logged after the poll read the list, before the clear
  core.release();
  // Waits until the poll is done and the core's clear has been called.
  ASSERT_TRUE(spinUntil([&] { return !manager->isPollingLogs() && FakeCore::clearCalls() > clearsBefore; }));

  // The core's buffer after its clear holds only what it logged since.
  core.setLogLines(coreLines(20, 22, "after"));
  pollOnce(*manager);
  core.setLogLines(coreLines(20, 23, "after"));
  pollOnce(*manager);

  EXPECT_EQ(FakeCore::clearCalls(), clearsBefore + 1);
  EXPECT_EQ(log.copiedLines(), tagged(coreLines(10, 13) + coreLines(20, 23, "after")))
      << "the lines before the core's clear are copied first; none is lost";
}

// Without the core's clear entry nothing is cleared in the core, and its lists keep growing as
// before.
TEST_F(CoreManagerTest, ClearWithoutTheCoresEntryDropsNoLine) {
  core.setLogLines(coreLines(0, 10));
  const int clearsBefore = FakeCore::clearCalls();
  startAndCatchUp(*manager, core);
  log.clear();
  core.setLogLines(coreLines(0, 11));  // logged before the clear, not polled yet
  manager->clearDisplayedLogs();
  core.setLogLines(coreLines(0, 12));  // logged just after it
  pollOnce(*manager);
  // The core's clear was never called.
  EXPECT_EQ(FakeCore::clearCalls(), clearsBefore);
  // Both lines, the one before the clear and the one after it, are copied once.
  EXPECT_EQ(log.copiedLines(), tagged(coreLines(10, 12)));
}

TEST_F(CoreManagerTest, AStartCopiesTheLinesOfTheStopAndOfTheStartOnce) {
  core.setLogLines(coreLines(0, 10));
  startAndCatchUp(*manager, core);
  // A poll first, so the lines set below are the only new ones.
  pollOnce(*manager);
  core.setLogLines(coreLines(0, 12));  // logged just before the stop, not polled yet
  // stop ends polling; the line logged before it is left for the next start's catch-up.
  manager->stop();
  core.setLogLines(coreLines(0, 13) + coreLines(13, 15, "listening"));  // the stop's and the start's lines
  startAndCatchUp(*manager, core);
  pollOnce(*manager);

  // 0..9 come from the first catch-up; 10..12 and the two listening lines come from the second;
  // each is copied once.
  EXPECT_EQ(log.copiedLines(), tagged(coreLines(0, 13) + coreLines(13, 15, "listening")));
}

TEST_F(CoreManagerTest, HugeCoreLinesAreCutToABoundedLength) {
  // A 100000-character ASCII line, and below it a line of 30000 three-byte UTF-8 characters: both
  // far over the logger's bound.
  const QString huge = "2025/01/02 03:04:05.000001 [REST] bridge resolve failed instanceId=" + QString(100000, 'i');
  const QString wide = "2025/01/02 03:04:05.000002 [WS] hello: name=" + QString(30000, QChar(0x65E5));
  core.setLogLines({huge, wide});
  startAndCatchUp(*manager, core);

  const QStringList copied = log.copiedLines();
  ASSERT_EQ(copied.size(), 2);
  const QString marks[] = {QString::fromUtf8("\u2026(%1 bytes)").arg(huge.toUtf8().size()),
                           QString::fromUtf8("\u2026(%1 bytes)").arg(wide.toUtf8().size())};
  for (qsizetype i = 0; i < copied.size(); ++i) {
    // Each copied line fits maxMessageBytes, the tag included.
    EXPECT_LE(copied[i].toUtf8().size(), BridgeLogger::maxMessageBytes) << i;
    // A cut line ends with an ellipsis and the UTF-8 size of the whole original line.
    EXPECT_TRUE(copied[i].endsWith(marks[i])) << copied[i].right(40).toStdString();
    // The head of the original line survives after the tag.
    EXPECT_TRUE(copied[i].startsWith(tag + (i == 0 ? huge : wide).left(60))) << i;
  }
}

TEST_F(CoreManagerTest, TheTimerTicksEveryTwoSeconds) {
  manager->start();
  ASSERT_NE(manager->logPollTimer(), nullptr);
  EXPECT_EQ(manager->logPollTimer()->interval(), 2000);
  EXPECT_TRUE(manager->logPollTimer()->isActive());
  // The catch-up makes the first fetch and two ticks make two more; 15 seconds leaves slack over
  // the 2-second interval.
  EXPECT_TRUE(spinUntil([&] { return core.logFetches() >= 3; }, 15000)) << "baseline and two ticks";
}

// ---- start, stop and the configuration file -------------------------------------------

TEST_F(CoreManagerTest, StartWritesTheConfigurationThenStartsTheCore) {
  BridgeConfig config = BridgeConfig::defaults();
  // A disabled address on another ip: disabled entries are written too.
  config.restAPI.addresses.append({"192.168.1.7", 9000, false});
  config.save();
  manager->start();

  const QString path = home.file(".config/tarnlink/config.json");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_EQ(QJsonDocument::fromJson(text).object(), config.toJson());
  // The output is indented, four spaces deep inside the top object.
  EXPECT_TRUE(text.contains("\n    ")) << "pretty-printed";
  // Keys appear in sorted order, services and fields alike, as QJsonObject keeps them.
  EXPECT_LT(text.indexOf("\"cobaltfinWS\""), text.indexOf("\"restAPI\""));
  EXPECT_LT(text.indexOf("\"restAPI\""), text.indexOf("\"wrenfoldWS\""));
  EXPECT_LT(text.indexOf("\"enabled\""), text.indexOf("\"ip\""));
  EXPECT_LT(text.indexOf("\"ip\""), text.indexOf("\"port\""));
  // Only config.json is in the folder; no temporary or backup file remains.
  EXPECT_EQ(QDir(home.file(".config/tarnlink")).entryList(QDir::Files | QDir::Hidden), QStringList{"config.json"});

  EXPECT_EQ(core.starts(), 1);
  // The first message is the manager's save line, naming the path.
  EXPECT_EQ(log.messages().value(0), "[TarnlinkMac] Config saved to " + path);
  ASSERT_NE(manager->logPollTimer(), nullptr);
}

TEST_F(CoreManagerTest, StartReplacesAnEarlierConfigurationFile) {
  QDir().mkpath(home.file(".config/tarnlink"));
  QFile old(home.file(".config/tarnlink/config.json"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // The earlier file is longer than the new one, so a write that did not truncate would leave
  // trailing text and fail to parse.
  old.write(QByteArray(5000, ' ') + "{\"old\": true}");
  old.close();

  manager->start();
  QFile file(home.file(".config/tarnlink/config.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // No settings were saved in this test, so the defaults are written.
  EXPECT_EQ(QJsonDocument::fromJson(file.readAll()).object(), BridgeConfig::defaults().toJson());
}

TEST_F(CoreManagerTest, FailedStartIsLoggedAndPollingStartsAnyway) {
  core.setStartResult(-1);
  manager->start();
  const QStringList messages = log.messages();
  // The save and the failure are the only messages.
  ASSERT_EQ(messages.size(), 2);
  EXPECT_TRUE(messages[0].startsWith("[TarnlinkMac] Config saved to "));
  EXPECT_EQ(messages[1], "[TarnlinkMac] TarnlinkStart failed with code -1");
  ASSERT_NE(manager->logPollTimer(), nullptr);
  // A failed start still arms the timer.
  EXPECT_TRUE(manager->logPollTimer()->isActive());
}

TEST_F(CoreManagerTest, ConfigurationFolderThatCannotBeMadeIsLoggedAndTheCoreStillStarts) {
  // The settings live elsewhere (as on macOS), so that they stay usable.
  ASSERT_TRUE(qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.file("settings"))));
  // .config is replaced by a plain file, so the tarnlink folder beneath it cannot be made.
  ASSERT_TRUE(QDir(home.file(".config")).removeRecursively());
  QFile plain(home.file(".config"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();

  manager->start();
  const QStringList messages = log.messages();
  ASSERT_FALSE(messages.isEmpty());
  EXPECT_TRUE(messages[0].startsWith("[TarnlinkMac] Failed to save config: ")) << messages[0].toStdString();
  // The failure text after the prefix is not empty.
  EXPECT_GT(messages[0].size(), QString("[TarnlinkMac] Failed to save config: ").size());
  EXPECT_EQ(core.starts(), 1);

  const TarnlinkCoreManager::StartOutcome& outcome = manager->lastStartOutcome();
  EXPECT_FALSE(outcome.configFileWritten);
  // The outcome carries the same text the log shows.
  EXPECT_EQ("[TarnlinkMac] Failed to save config: " + outcome.configFileError, messages[0]);
  EXPECT_EQ(outcome.startResult, 0);
  // succeeded needs the file written or kept, so the core starting with result 0 alone is not
  // success.
  EXPECT_FALSE(outcome.succeeded());
}

// The configuration file is replaced only where it is a regular file, or
// through a link to one (the link keeps working); a device, a FIFO or a
// folder in its place, or a link to one, is left alone and the write fails.
// The outcome then tells what the core runs: the defaults, since it reads
// only a regular file, and the addresses its own lines say it listens on.
TEST_F(CoreManagerTest, OnlyARegularConfigurationFileOrALinkToOneIsReplaced) {
  // The user's addresses, saved so that a written file would hold them rather than the defaults.
  const BridgeConfig users{ServiceConfig{{{"127.0.0.1", 25011, true}}}, ServiceConfig{{{"127.0.0.1", 25012, true}}},
                           ServiceConfig{{{"127.0.0.1", 25013, true}}}};
  ASSERT_TRUE(users.save());
  // What the core logs for each start. When the file is not written, these come back as the
  // outcome's listeners.
  const QStringList listening{"[WS] listening on 127.0.0.1:10086", "[WS] listening on 127.0.0.1:10087",
                              "[REST] listening on 127.0.0.1:10088"};
  const QString folder = home.file(".config/tarnlink");
  const QString path = folder + "/config.json";
  const QString elsewhere = home.file("dotfiles/config.json");
  ASSERT_TRUE(QDir().mkpath(folder));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(elsewhere).path()));
  const QByteArray pathName = QFile::encodeName(path);
  // lstat describes the entry itself, not a link's target; it gives 0 when nothing is there.
  const auto kindOf = [](const QString& file) {
    struct stat entry {};
    return ::lstat(QFile::encodeName(file).constData(), &entry) == 0 ? entry.st_mode & S_IFMT : mode_t(0);
  };
  const struct {
    const char* what;
    std::function<bool()> make;
    bool written;
    const char* problem;  // how the failure names the file
  } cases[] = {
      {"a link to a regular file",
       [&] {
         QFile target(elsewhere);
         // The target exists with two bytes, so the link leads to a regular file.
         return target.open(QIODevice::WriteOnly) && target.write("{}") == 2 && QFile::link(elsewhere, path);
       },
       true, ""},
      {"a link to a character device", [&] { return QFile::link("/dev/null", path); }, false,
       " is a link to a character device"},
      {"a FIFO", [&] { return ::mkfifo(pathName.constData(), 0600) == 0; }, false, " is a FIFO, not a regular file"},
      {"a link to a FIFO",
       [&] { return ::mkfifo(QFile::encodeName(elsewhere).constData(), 0600) == 0 && QFile::link(elsewhere, path); },
       false, " is a link to a FIFO"},
      {"a folder", [&] { return QDir().mkdir(path); }, false, " is a folder, not a regular file"},
      {"a link that leads nowhere", [&] { return QFile::link(home.file("gone/config.json"), path); }, false,
       " is a link that leads nowhere: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.make());
    // The entry's kind, /dev/null's kind and the link target are taken before the start, to check
    // that the start changed none of them.
    const mode_t kind = kindOf(path);
    const mode_t devNull = kindOf("/dev/null");
    const QString linkTarget = QFileInfo(path).symLinkTarget();
    const int startsBefore = core.starts();
    // Each start logs lines of its own, after the catch-up of the one
    // before has read the lines it logged.
    pollOnce(*manager);
    log.clear();
    // Seconds equal to the number of starts so far make each start's lines differ from the last
    // start's. With two starts before, the lines begin "2025/01/02 03:04:02.000001".
    const QString time = QStringLiteral("2025/01/02 03:04:%1.00000").arg(startsBefore, 2, 10, QLatin1Char('0'));
    core.setLogLines({time + "1 " + listening[0], time + "2 " + listening[1], time + "3 " + listening[2]});

    manager->start();
    const TarnlinkCoreManager::StartOutcome& outcome = manager->lastStartOutcome();
    EXPECT_EQ(outcome.configFileWritten, c.written) << outcome.configFileError.toStdString();
    // The start changes neither the entry's kind nor the link's target.
    EXPECT_EQ(kindOf(path), kind) << "the entry itself is left as it was";
    EXPECT_EQ(QFileInfo(path).symLinkTarget(), linkTarget);
    EXPECT_EQ(kindOf("/dev/null"), devNull) << "the device stays a device";
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"config.json"})
        << "no temporary file is left behind";
    // When written, the link's target holds the configuration, and the outcome reads no listeners.
    if (c.written) {
      QFile target(elsewhere);
      ASSERT_TRUE(target.open(QIODevice::ReadOnly));
      EXPECT_EQ(QJsonDocument::fromJson(target.readAll()).object(), users.toJson())
          << "the link's target holds the configuration";
      EXPECT_EQ(log.messages().value(0), "[TarnlinkMac] Config saved to " + path);
      EXPECT_EQ(outcome.servedConfig, users);
      EXPECT_TRUE(outcome.listeners.isEmpty()) << "the file written is what listens";
    } else {
      // The failure names the path, what stands there, and that it was left alone.
      EXPECT_EQ(outcome.configFileError, path + c.problem + "; it was left alone");
      EXPECT_EQ(log.messages().value(0), "[TarnlinkMac] Failed to save config: " + outcome.configFileError);
      // The core reads only a regular file, so with none in place it runs the defaults.
      EXPECT_EQ(outcome.servedConfig, BridgeConfig::defaults()) << "what the core reads in its place";
      QStringList began;
      // The listeners, turned back into lines, must match what the core logged.
      for (const TarnlinkCoreManager::Listener& listener : outcome.listeners) began.append(listener.listeningLine());
      EXPECT_EQ(began, listening) << "what the core says it listens on";
    }
    EXPECT_EQ(core.starts(), startsBefore + 1) << "the core starts in any case";
    // Stops the core and clears the entry so the next case can make its own.
    manager->stop();
    // A real folder needs removeRecursively; a file, a FIFO or a link is removed with
    // QFile::remove, which removes the link and not its target.
    ASSERT_TRUE(QFileInfo(path).isDir() && !QFileInfo(path).isSymLink() ? QDir(path).removeRecursively()
                                                                         : QFile::remove(path));
    // Removes the target file or FIFO the case made.
    QFile::remove(elsewhere);
  }
}

// A settings file that cannot be read (here one this thread may not read,
// as a mode of 000 makes it for a user) reads as the defaults: the core's
// file, which holds the addresses last saved, is left as it is and the
// core runs those.
TEST_F(CoreManagerTest, AnUnreadableSettingsFileLeavesTheConfigurationFileAsItIs) {
  const BridgeConfig users{ServiceConfig{{{"127.0.0.1", 25021, true}}}, ServiceConfig{{{"127.0.0.1", 25022, true}}},
                           ServiceConfig{{{"127.0.0.1", 25023, true}}}};
  ASSERT_TRUE(users.save());
  // A first start and stop write users into the core's file; those bytes are kept below.
  manager->start();
  manager->stop();
  const QString path = home.file(".config/tarnlink/config.json");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray saved = file.readAll();
  file.close();
  log.clear();

  // While this object is in force, the settings file cannot be read.
  testing::UnreadableFile unreadable(SettingsStore::fileName());
  ASSERT_TRUE(unreadable.inForce());
  manager->start();
  const TarnlinkCoreManager::StartOutcome& outcome = manager->lastStartOutcome();
  // The file is kept rather than written, and the outcome still tells what it holds.
  EXPECT_TRUE(outcome.configFileKept);
  EXPECT_FALSE(outcome.configFileWritten);
  EXPECT_EQ(outcome.settingsFileProblem, SettingsStore::fileName() + " cannot be opened: Permission denied");
  EXPECT_EQ(outcome.servedConfig, users);
  // A kept file with a start result of 0 counts as success.
  EXPECT_TRUE(outcome.succeeded());
  EXPECT_EQ(log.messages().value(0), "[TarnlinkMac] Config file left as it is, the settings file was not read: " +
                                         outcome.settingsFileProblem);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // The file is byte for byte as before.
  EXPECT_EQ(file.readAll(), saved) << "not written over with the defaults";
  // Both starts reached the core.
  EXPECT_EQ(core.starts(), 2);
}

// A Save writes the core's file once: the start that follows runs it
// without writing it again.
TEST_F(CoreManagerTest, AStoreWritesTheConfigurationFileOnceForTheStartThatFollows) {
  // A first start writes the file; the log is then cleared so that only the store and the next
  // start count.
  manager->start();
  manager->stop();
  log.clear();
  const BridgeConfig edited{ServiceConfig{{{"127.0.0.1", 25031, true}}}, BridgeConfig::defaults().cobaltfinWS,
                            BridgeConfig::defaults().restAPI};
  // Writes the settings and the core's file, and remembers the configuration as just stored.
  const TarnlinkCoreManager::StoreOutcome stored = manager->storeConfiguration(edited);
  ASSERT_TRUE(stored.stored);
  manager->start();

  const QString savedLine = "[TarnlinkMac] Config saved to " + home.file(".config/tarnlink/config.json");
  // There is one save line in all, the store's; the start ran the stored file without writing it.
  EXPECT_EQ(log.messages().count(savedLine), 1) << log.messages().join('\n').toStdString();
  // The outcome counts the file as written, by the store.
  EXPECT_TRUE(manager->lastStartOutcome().configFileWritten);
  EXPECT_EQ(manager->lastStartOutcome().servedConfig, edited);
  EXPECT_EQ(readCoreConfigFile(), edited);

  manager->stop();
  log.clear();
  // The stored configuration served one start only; this start writes the file itself.
  manager->start();
  EXPECT_EQ(log.messages().count(savedLine), 1) << "a start of its own writes the file again";
}

// A store whose settings cannot be used once written (here a configuration
// so large that the settings file, written with it, is no longer one the
// program reads) puts back the file's earlier bytes.
TEST_F(CoreManagerTest, AStoreTheSettingsCannotKeepPutsBackTheirEarlierBytes) {
  const BridgeConfig previous{ServiceConfig{{{"127.0.0.1", 25041, true}}}, BridgeConfig::defaults().cobaltfinWS,
                              BridgeConfig::defaults().restAPI};
  ASSERT_TRUE(previous.save());
  manager->start();
  log.clear();
  const std::optional<SettingsStore::FileContent> before = SettingsStore::fileContent();
  ASSERT_TRUE(before && before->exists);
  BridgeConfig huge = previous;
  // 40000 disabled addresses, enough that the settings file written with them is not one the
  // program reads back.
  for (int i = 0; i < 40000; ++i) huge.restAPI.addresses.append({"127.0.0.1", 30000 + i % 1000, false});

  const TarnlinkCoreManager::StoreOutcome outcome = manager->storeConfiguration(huge);
  EXPECT_FALSE(outcome.stored);
  EXPECT_FALSE(outcome.rollbackFailed);
  const std::optional<SettingsStore::FileContent> after = SettingsStore::fileContent();
  ASSERT_TRUE(after.has_value());
  // The same bytes and the same modification time: the settings file is exactly as it was before
  // the store.
  EXPECT_EQ(after->bytes, before->bytes);
  EXPECT_EQ(after->modified, before->modified);
  EXPECT_EQ(BridgeConfig::load(), previous);
  // The core's file was never written, so it keeps the earlier addresses.
  EXPECT_EQ(readCoreConfigFile(), previous);
  // This failure logs nothing; only a rollback that fails is logged.
  EXPECT_TRUE(log.messages().isEmpty()) << log.messages().join('\n').toStdString();
}

// A store whose settings cannot be put back after the core's file failed
// (the settings folder turned read-only in between) logs it and says which
// file holds what; the core's file keeps the earlier configuration.
TEST_F(CoreManagerTest, ARollbackThatFailsIsLoggedAndReported) {
  const BridgeConfig previous{ServiceConfig{{{"127.0.0.1", 25041, true}}}, BridgeConfig::defaults().cobaltfinWS,
                              BridgeConfig::defaults().restAPI};
  ASSERT_TRUE(previous.save());
  const BridgeConfig edited{previous.wrenfoldWS, previous.cobaltfinWS, ServiceConfig{{{"127.0.0.1", 25042, true}}}};
  std::optional<testing::ReadOnlyFolder> readOnly;
  // storeSettings with a writer that makes the settings folder read-only and then reports a
  // failure, so the rollback that follows cannot write.
  const TarnlinkCoreManager::StoreOutcome outcome =
      TarnlinkCoreManager::storeSettings(edited, log.appender(), [&](const BridgeConfig&) {
        readOnly.emplace(QFileInfo(SettingsStore::fileName()).path());
        return QStringLiteral("the disk is full");
      });
  // Where the folder cannot be made read-only, the rollback would succeed and there would be
  // nothing to check.
  if (!readOnly->inForce()) GTEST_SKIP() << "cannot make a folder read-only here";
  EXPECT_FALSE(outcome.stored);
  EXPECT_EQ(outcome.configFileError, "the disk is full");
  EXPECT_TRUE(outcome.rollbackFailed);
  // One message, naming both files and which one holds what.
  EXPECT_EQ(log.messages(),
            QStringList{"[TarnlinkMac] Failed to restore the settings after a failed save: " + SettingsStore::fileName() +
                        " may hold the new addresses, while " + home.file(".config/tarnlink/config.json") +
                        " and the running service keep the earlier ones"});
  // The settings file keeps the new configuration.
  EXPECT_EQ(BridgeConfig::load(), edited) << "it holds the new one";
}

// Each failure goes with the listener whose line it follows: a served
// address that begins like a failed one (":1008" beside ":10088") is still
// served, and the hub keeps an address the REST API could not take from it.
// An address is the rest of its line, whatever it holds.
TEST(StartedListenersTest, EachFailureGoesWithTheListenerItFollows) {
  using Listener = TarnlinkCoreManager::Listener;
  // Each dated line's time differs only in its last digit.
  const QString time = "2025/01/02 03:04:05.00000";
  const QString inUse = ": bind: Address already in use";
  // The lines include an earlier start's failure ahead of any listener, ":1008" next to ":10088",
  // and a dateless REST error between a listener and its real failure. They also hold an address
  // with a line feed, a read error that is no listener's failure, hub and REST on one address, and
  // an address with a blank.
  const QStringList lines{
      time + "0 [WS] address 127.0.0.1:9 error: an earlier start's",
      time + "1 [WS] listening on 127.0.0.1:1008",
      time + "2 [WS] listening on 127.0.0.1:10088",
      time + "3 [WS] address 127.0.0.1:10088 error: listen tcp 127.0.0.1:10088" + inUse,
      time + "4 [REST] listening on 127.0.0.1:2008",
      time + "5 [REST] listening on 127.0.0.1:20088",
      "[REST] error: a line without the core's date",
      time + "6 [REST] error: listen tcp 127.0.0.1:20088" + inUse,
      time + "7 [REST] listening on 127.0.0.1\n:10088",
      time + "8 [WS] read error: remote=127.0.0.1:5 err=EOF",
      time + "9 [REST] error: listen tcp: lookup 127.0.0.1\n: no such host",
      "2025/01/02 03:04:06.000001 [WS] listening on 127.0.0.1:3008",
      "2025/01/02 03:04:06.000002 [REST] listening on 127.0.0.1:3008",
      "2025/01/02 03:04:06.000003 [REST] error: listen tcp 127.0.0.1:3008" + inUse,
      "2025/01/02 03:04:06.000004 [WS] listening on a b:4008",
      "2025/01/02 03:04:06.000005 [WS] address a b:4008 error: listen tcp: lookup a b: no such host",
  };
  // A listener with an empty failure listens. The dateless error and the read error belong to no
  // listener.
  const QList<Listener> expected{
      {"[WS]", "127.0.0.1:1008", {}},
      {"[WS]", "127.0.0.1:10088", "[WS] address 127.0.0.1:10088 error: listen tcp 127.0.0.1:10088" + inUse},
      {"[REST]", "127.0.0.1:2008", {}},
      {"[REST]", "127.0.0.1:20088", "[REST] error: listen tcp 127.0.0.1:20088" + inUse},
      {"[REST]", "127.0.0.1\n:10088", "[REST] error: listen tcp: lookup 127.0.0.1\n: no such host"},
      {"[WS]", "127.0.0.1:3008", {}},
      {"[REST]", "127.0.0.1:3008", "[REST] error: listen tcp 127.0.0.1:3008" + inUse},
      {"[WS]", "a b:4008", "[WS] address a b:4008 error: listen tcp: lookup a b: no such host"},
  };
  // With the first line as the line seen before, only the lines after it are read.
  EXPECT_EQ(TarnlinkCoreManager::startedListeners(lines, lines[0]), expected);
  EXPECT_EQ(TarnlinkCoreManager::startedListeners(lines, QString("a line the core dropped")), expected)
      << "the earlier start's failure follows no listener";
  EXPECT_EQ(TarnlinkCoreManager::startedListeners(lines, lines[5]).value(0),
            (Listener{"[REST]", "127.0.0.1\n:10088", "[REST] error: listen tcp: lookup 127.0.0.1\n: no such host"}))
      << "only the lines after the one seen before";
}

// ---- the outcome of a start ---------------------------------------------------------

TEST_F(CoreManagerTest, EveryStartIsCountedAndAnnouncedWithItsOutcome) {
  int announced = 0;
  // The slot checks the count inside the signal: a start is counted before didStart is emitted.
  QObject::connect(manager.get(), &TarnlinkCoreManager::didStart, [&] {
    ++announced;
    EXPECT_EQ(manager->startCount(), static_cast<quint64>(announced)) << "counted before it is announced";
  });
  EXPECT_EQ(manager->startCount(), 0u);

  manager->start();
  EXPECT_EQ(announced, 1);
  EXPECT_TRUE(manager->lastStartOutcome().configFileWritten);
  EXPECT_EQ(manager->lastStartOutcome().startResult, 0);
  // A start that wrote its file and succeeded reads no listeners.
  EXPECT_TRUE(manager->lastStartOutcome().listeners.isEmpty());
  EXPECT_TRUE(manager->lastStartOutcome().succeeded());

  // The next start gets -1 back from the core.
  core.setStartResult(-1);
  manager->stop();
  manager->start();
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(manager->lastStartOutcome().startResult, -1);
  EXPECT_FALSE(manager->lastStartOutcome().succeeded());
}

TEST_F(CoreManagerTest, AFailedStartKeepsTheCoresLinesForTheAddressesItCouldNotBind) {
  const QStringList earlier{"2025/01/02 03:04:05.000001 [WS] listening on 127.0.0.1:7001",
                            "2025/01/02 03:04:05.000002 [WS] address 127.0.0.1:7001 error: listen tcp 127.0.0.1:7001: "
                            "bind: Address already in use"};
  core.setLogLines(earlier);
  // The catch-up reads the earlier start's lines, so the manager notes the newest of them.
  startAndCatchUp(*manager, core);
  manager->stop();
  // Waits for any poll, so the lines read before the stop are settled.
  ASSERT_TRUE(spinUntil([&] { return !manager->isPollingLogs(); }));

  const QStringList thisStart{
      "2025/01/02 03:04:06.000001 [WS] listening on 127.0.0.1:7002",
      "2025/01/02 03:04:06.000002 [WS] address 127.0.0.1:7002 error: listen tcp 127.0.0.1:7002: bind: Address "
      "already in use",
      "2025/01/02 03:04:06.000003 [WS] listening on 127.0.0.1:7003",
      "2025/01/02 03:04:06.000004 [REST] listening on 127.0.0.1:7004",
      "2025/01/02 03:04:06.000005 [REST] error: listen tcp 127.0.0.1:7004: bind: Address already in use"};
  // The earlier lines stay in the buffer; only those after the newest noted line belong to this
  // start.
  core.setLogLines(earlier + thisStart);
  core.setStartResult(-1);
  manager->start();

  using Listener = TarnlinkCoreManager::Listener;
  // The 7003 listener that bound is included, and each failure stays with its own address.
  EXPECT_EQ(manager->lastStartOutcome().listeners,
            (QList<Listener>{
                {"[WS]", "127.0.0.1:7002",
                 "[WS] address 127.0.0.1:7002 error: listen tcp 127.0.0.1:7002: bind: Address already in use"},
                {"[WS]", "127.0.0.1:7003", {}},
                {"[REST]", "127.0.0.1:7004", "[REST] error: listen tcp 127.0.0.1:7004: bind: Address already in use"}}))
      << "this start's listeners only";
}

TEST_F(CoreManagerTest, StopEndsPollingStopsTheCoreAndCompletesLater) {
  manager->start();
  bool completed = false;
  manager->stop([&] {
    EXPECT_TRUE(isMainThread());
    completed = true;
  });
  // The timer is torn down at once.
  EXPECT_EQ(manager->logPollTimer(), nullptr);
  // The core has stopped before stop returns.
  EXPECT_EQ(core.stops(), 1);
  EXPECT_FALSE(completed) << "the completion runs on a later turn";
  EXPECT_TRUE(spinUntil([&] { return completed; }));

  // A stop with no completion still stops the core.
  manager->stop();  // without a completion
  EXPECT_EQ(core.stops(), 2);
  drainEvents();
}

// ---- the instance list and its notice ---------------------------------------------------

const QByteArray oneInstance = R"([{"clientName":"wrenfold","instanceId":"a","instanceName":"Profile","clientVersion":"1.2",)"
                               R"("capabilities":["tabs","x"],"connectedAt":"2026-03-01T14:05:09.123+08:00",)"
                               R"("lastSeenAt":"2026-03-01T14:06:00Z","isTemporary":false,"extra":{"ignored":1}}])";

TEST_F(CoreManagerTest, InstanceListDecodes) {
  core.setInstancesJSON(oneInstance);
  const QList<InstanceSnapshot> instances = manager->getConnectedInstances();
  ASSERT_EQ(instances.size(), 1);
  const InstanceSnapshot& one = instances[0];
  EXPECT_EQ(one.clientName, "wrenfold");
  EXPECT_EQ(one.instanceId, "a");
  EXPECT_EQ(one.instanceName, QString("Profile"));
  EXPECT_EQ(one.clientVersion, "1.2");
  EXPECT_EQ(one.capabilities, (QStringList{"tabs", "x"}));
  // The +08:00 offset is taken off, so 14:05:09.123 becomes 06:05:09.123 UTC; the unknown "extra"
  // field is ignored.
  EXPECT_EQ(one.connectedAt, QDateTime(QDate(2026, 3, 1), QTime(6, 5, 9, 123), QTimeZone::utc()));
  EXPECT_EQ(one.lastSeenAt, QDateTime(QDate(2026, 3, 1), QTime(14, 6, 0), QTimeZone::utc()));
  EXPECT_EQ(one.xScreenName, std::nullopt);
  EXPECT_FALSE(one.isTemporary);
  // A good answer logs nothing.
  EXPECT_TRUE(log.messages().isEmpty());
}

// The fields the pages only show are kept to one character more than is
// ever shown, so a list of megabyte names costs what can be seen of it while
// the pages still cut it with "…" where they would; the id stays whole.
TEST_F(CoreManagerTest, ShownFieldsAreKeptToTheirShownHeadAndTheIdWhole) {
  // Two million bytes of 'N' go into every shown field, and into the id with one more character.
  const QByteArray huge(2 * 1000 * 1000, 'N');
  // Each "e" with its combining accent is one shown character made of two code units, repeated ten
  // more times than are shown.
  const QByteArray accented = QStringLiteral("e\u0301").repeated(shownCharacters + 10).toUtf8();
  core.setInstancesJSON(R"([{"clientName":")" + huge + R"(","instanceId":")" + huge + R"(I","instanceName":")" +
                        accented + R"(","clientVersion":")" + huge + R"(","capabilities":["short",")" + huge +
                        R"("],"connectedAt":"2026-03-01T14:05:09Z","lastSeenAt":"2026-03-01T14:05:09Z",)"
                        R"("xScreenName":")" + huge + R"(","isTemporary":false}])");
  const QList<InstanceSnapshot> instances = manager->getConnectedInstances();
  ASSERT_EQ(instances.size(), 1);
  const InstanceSnapshot& one = instances[0];
  const QString shownHead(shownCharacters + 1, QLatin1Char('N'));
  // The id is kept whole: all of huge plus the "I".
  EXPECT_EQ(one.instanceId.size(), huge.size() + 1);
  // Shown fields keep shownCharacters + 1 characters, one more than the pages show, so a page can
  // still tell it must add the ellipsis.
  EXPECT_EQ(one.clientName, shownHead);
  EXPECT_EQ(one.clientVersion, shownHead);
  EXPECT_EQ(one.xScreenName, shownHead);
  EXPECT_EQ(one.capabilities, (QStringList{"short", shownHead}));
  // Whole characters: every accent stays with its letter.
  EXPECT_EQ(one.instanceName, QStringLiteral("e\u0301").repeated(shownCharacters + 1));
  // shownText then cuts it to shownCharacters letters followed by an ellipsis.
  EXPECT_EQ(shownText(*one.instanceName), QStringLiteral("e\u0301").repeated(shownCharacters) + QChar(0x2026));
}

TEST_F(CoreManagerTest, DatesAndOptionalNamesDecodeInEveryAcceptedForm) {
  struct Case {
    QString connectedAt;
    QDateTime expected;
  };
  // +08:00 gives 06:05:09 UTC. Nanoseconds are cut to 123 ms. 14:05:09.5 at -02:30 is 16:35:09.500
  // UTC. A leap day is a valid date.
  const Case cases[] = {
      {"2026-03-01T14:05:09+08:00", QDateTime(QDate(2026, 3, 1), QTime(6, 5, 9), QTimeZone::utc())},
      {"2026-03-01T14:05:09.123456789Z", QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9, 123), QTimeZone::utc())},
      {"2026-03-01T14:05:09.5-02:30", QDateTime(QDate(2026, 3, 1), QTime(16, 35, 9, 500), QTimeZone::utc())},
      {"2024-02-29T23:59:59Z", QDateTime(QDate(2024, 2, 29), QTime(23, 59, 59), QTimeZone::utc())},
  };
  for (const Case& c : cases) {
    const QString json =
        QStringLiteral(R"([{"clientName":"c","instanceId":"i","clientVersion":"1","capabilities":[],)"
                       R"("connectedAt":"%1","lastSeenAt":"%1","instanceName":null,"xScreenName":"me","isTemporary":true}])")
            .arg(c.connectedAt);
    core.setInstancesJSON(json.toUtf8());
    const QList<InstanceSnapshot> instances = manager->getConnectedInstances();
    ASSERT_EQ(instances.size(), 1) << c.connectedAt.toStdString();
    EXPECT_EQ(instances[0].connectedAt, c.expected) << c.connectedAt.toStdString();
    // A null instanceName decodes as no name.
    EXPECT_EQ(instances[0].instanceName, std::nullopt);
    EXPECT_EQ(instances[0].xScreenName, QString("me"));
    EXPECT_TRUE(instances[0].isTemporary);
  }
  EXPECT_TRUE(log.messages().isEmpty());
}

TEST_F(CoreManagerTest, AnyBadElementEmptiesTheWholeListAndLogsTheRawText) {
  const QString good = R"({"clientName":"c","instanceId":"i","clientVersion":"1","capabilities":[],)"
                       R"("connectedAt":"2026-03-01T14:05:09Z","lastSeenAt":"2026-03-01T14:05:09Z","isTemporary":false})";
  // Builds a two-element array whose second element is good with one replacement made.
  auto with = [&](const QString& from, const QString& to) { return "[" + good + "," + QString(good).replace(from, to) + "]"; };
  // Each case spoils one part of the answer. The cases cover null or mixed capabilities, a missing
  // or string isTemporary, a numeric name, and impossible or ill-formed dates (a word, Feb 30, no
  // zone, an empty fraction, hour 24, an offset without a colon, a number). Last come a non-object
  // element, an object in place of the array, and unterminated text.
  const QString bad[] = {
      with(R"("capabilities":[])", R"("capabilities":null)"),
      with(R"("capabilities":[])", R"("capabilities":["a",1])"),
      with(R"(,"isTemporary":false)", ""),
      with(R"("isTemporary":false)", R"("isTemporary":"false")"),
      with(R"("clientName":"c")", R"("clientName":7)"),
      with(R"("instanceId":"i",)", R"("instanceId":"i","instanceName":5,)"),
      with("2026-03-01T14:05:09Z\",\"last", "yesterday\",\"last"),
      with("2026-03-01T14:05:09Z\",\"last", "2026-02-30T00:00:00Z\",\"last"),
      with("2026-03-01T14:05:09Z\",\"last", "2026-03-01 14:05:09Z\",\"last"),
      with("2026-03-01T14:05:09Z\",\"last", "2026-03-01T14:05:09\",\"last"),
      with("2026-03-01T14:05:09Z\",\"last", "2026-03-01T14:05:09.Z\",\"last"),
      with("2026-03-01T14:05:09Z\",\"last", "2026-03-01T24:00:00Z\",\"last"),
      with("2026-03-01T14:05:09Z\",\"last", "2026-03-01T14:05:09+0800\",\"last"),
      with(R"("lastSeenAt":"2026-03-01T14:05:09Z")", R"("lastSeenAt":1772345109)"),
      "[" + good + ",42]",
      "{\"instances\":[]}",
      "[" + good,
  };
  for (const QString& text : bad) {
    log.clear();
    core.setInstancesJSON(text.toUtf8());
    // One bad element empties the whole list, the good element with it.
    EXPECT_TRUE(manager->getConnectedInstances().isEmpty()) << text.toStdString();
    const QStringList messages = log.messages();
    ASSERT_EQ(messages.size(), 1) << text.toStdString();
    EXPECT_TRUE(messages[0].startsWith("[TarnlinkMac] Failed to decode instances JSON: ")) << messages[0].toStdString();
    // The log ends with the raw answer text.
    EXPECT_TRUE(messages[0].endsWith(", raw=" + text)) << messages[0].toStdString();
  }
}

TEST_F(CoreManagerTest, AHugeAnswerIsLoggedCutWithItsLength) {
  // A 200000-byte clientName in an element that has none of the other fields, so decoding fails.
  const QByteArray raw = "[{\"clientName\":\"" + QByteArray(200000, 'n') + "\"}]";
  core.setInstancesJSON(raw);
  EXPECT_TRUE(manager->getConnectedInstances().isEmpty());
  const QStringList messages = log.messages();
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith("[TarnlinkMac] Failed to decode instances JSON: "));
  // The raw text is cut to its first 1024 bytes, then an ellipsis and the full size in bytes.
  EXPECT_TRUE(messages[0].endsWith(", raw=" + QString::fromUtf8(raw.left(1024)) + QString::fromUtf8("\u2026(") +
                                   QString::number(raw.size()) + " bytes)"))
      << messages[0].right(80).toStdString();
}

TEST_F(CoreManagerTest, MissingOrEmptyOrNonUtf8AnswersAreLogged) {
  core.setInstancesJSON(std::nullopt);
  EXPECT_TRUE(manager->getConnectedInstances().isEmpty());
  core.setInstancesJSON(QByteArray(""));
  EXPECT_TRUE(manager->getConnectedInstances().isEmpty());
  // 0xFF is not valid UTF-8, so the raw text is logged as "<non-utf8>".
  core.setInstancesJSON(QByteArray("[\"\xFF\"]"));
  EXPECT_TRUE(manager->getConnectedInstances().isEmpty());

  const QStringList messages = log.messages();
  ASSERT_EQ(messages.size(), 3);
  // A nil answer, an empty answer and an undecodable answer each log a message of their own.
  EXPECT_EQ(messages[0], "[TarnlinkMac] TarnlinkGetInstancesJSON returned nil pointer");
  EXPECT_EQ(messages[1], "[TarnlinkMac] TarnlinkGetInstancesJSON returned empty payload");
  EXPECT_TRUE(messages[2].startsWith("[TarnlinkMac] Failed to decode instances JSON: "));
  EXPECT_TRUE(messages[2].endsWith(", raw=<non-utf8>")) << messages[2].toStdString();
}

// Times are milliseconds since the epoch, in UTC; lastSeenMs defaults to 0.
InstanceSnapshot snapshot(const QString& id, qint64 connectedMs, qint64 lastSeenMs = 0) {
  InstanceSnapshot one;
  one.clientName = "wrenfold";
  one.instanceId = id;
  one.clientVersion = "1.0";
  one.connectedAt = QDateTime::fromMSecsSinceEpoch(connectedMs, QTimeZone::utc());
  one.lastSeenAt = QDateTime::fromMSecsSinceEpoch(lastSeenMs, QTimeZone::utc());
  return one;
}

TEST_F(CoreManagerTest, SignatureIgnoresOrderVersionCapabilitiesAndLastSeen) {
  InstanceSnapshot a = snapshot("a", 1772345109123);
  a.instanceName = "Profile";
  const InstanceSnapshot b = snapshot("b", 1772345109000);
  EXPECT_NE(TarnlinkCoreManager::makeInstancesSignature({a}), TarnlinkCoreManager::makeInstancesSignature({b}));
  EXPECT_NE(TarnlinkCoreManager::makeInstancesSignature({a, b}), TarnlinkCoreManager::makeInstancesSignature({a}));
  // An empty list differs from a list of one, and equals another empty list.
  EXPECT_NE(TarnlinkCoreManager::makeInstancesSignature({}), TarnlinkCoreManager::makeInstancesSignature({a}));
  EXPECT_EQ(TarnlinkCoreManager::makeInstancesSignature({}), TarnlinkCoreManager::makeInstancesSignature({}));
  // Texts that joined with a separator would read the same stay apart.
  InstanceSnapshot joined = snapshot("a|b", 1772345109123);
  InstanceSnapshot split = snapshot("a", 1772345109123);
  split.instanceName = "b";
  joined.instanceName = "";
  EXPECT_NE(TarnlinkCoreManager::makeInstancesSignature({joined}), TarnlinkCoreManager::makeInstancesSignature({split}));
  // The signature does not depend on order.
  EXPECT_EQ(TarnlinkCoreManager::makeInstancesSignature({a, b}), TarnlinkCoreManager::makeInstancesSignature({b, a}));

  InstanceSnapshot touched = a;
  touched.clientVersion = "2.0";
  touched.capabilities = {"more"};
  touched.lastSeenAt = touched.lastSeenAt.addSecs(30);
  EXPECT_EQ(TarnlinkCoreManager::makeInstancesSignature({touched}), TarnlinkCoreManager::makeInstancesSignature({a}));

  InstanceSnapshot reconnected = a;
  // connectedAt one millisecond later counts as a reconnect and changes the signature.
  reconnected.connectedAt = reconnected.connectedAt.addMSecs(1);
  EXPECT_NE(TarnlinkCoreManager::makeInstancesSignature({reconnected}), TarnlinkCoreManager::makeInstancesSignature({a}));
  InstanceSnapshot temporary = a;
  temporary.isTemporary = true;
  EXPECT_NE(TarnlinkCoreManager::makeInstancesSignature({temporary}), TarnlinkCoreManager::makeInstancesSignature({a}));
}

// A list in the core's JSON form with the given ids and times.
QByteArray instancesJSON(const QStringList& ids, const QString& connectedAt = "2026-03-01T14:05:09.1Z",
                         const QString& lastSeenAt = "2026-03-01T14:05:09.1Z") {
  QStringList objects;
  for (const QString& id : ids) {
    objects.append(QStringLiteral(R"({"clientName":"wrenfold","instanceId":"%1","clientVersion":"1",)"
                                  R"("capabilities":[],"connectedAt":"%2","lastSeenAt":"%3","isTemporary":false})")
                       .arg(id, connectedAt, lastSeenAt));
  }
  return ("[" + objects.join(",") + "]").toUtf8();
}

// Each change of the list comes with the hub's lines, as it does in the core.
TEST_F(CoreManagerTest, NoticeIsPostedOnlyWhenTheSignatureChanges) {
  core.setInstancesJSON(instancesJSON({"a", "b"}));
  startAndCatchUp(*manager, core);
  int hubLines = 0;
  // Each change comes with one more core line, since the list is read only after the core has
  // logged.
  const auto changeList = [&](std::optional<QByteArray> json) {
    core.setInstancesJSON(std::move(json));
    core.setLogLines(coreLines(0, ++hubLines));
  };

  changeList(instancesJSON({"a", "b"}));
  pollOnce(*manager);
  // The same list as the baseline gives no notice.
  EXPECT_TRUE(notices.empty()) << "same list as the baseline";
  changeList(instancesJSON({"b", "a"}));
  pollOnce(*manager);
  changeList(instancesJSON({"b", "a"}, "2026-03-01T14:05:09.1Z", "2026-03-01T14:07:00Z"));
  pollOnce(*manager);
  EXPECT_TRUE(notices.empty()) << "order and lastSeenAt alone change nothing";

  changeList(instancesJSON({"b", "a"}, "2026-03-01T14:08:00Z"));
  pollOnce(*manager);
  // Only connectedAt changed, which counts as a reconnect, so a notice carries both instances.
  ASSERT_EQ(notices.size(), 1u) << "a reconnect";
  ASSERT_EQ(notices[0].size(), 2);
  // The notice keeps the core's order.
  EXPECT_EQ(notices[0][0].instanceId, "b") << "in the core's order";

  // A nil answer is logged and reads as an empty list, which differs from the list shown.
  changeList(std::nullopt);
  pollOnce(*manager);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_TRUE(notices[1].isEmpty()) << "a failed fetch is an empty list";

  changeList(instancesJSON({"b", "a", "c"}, "2026-03-01T14:08:00Z"));
  pollOnce(*manager);
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[2].size(), 3);
  EXPECT_TRUE(log.messages().contains("[TarnlinkMac] TarnlinkGetInstancesJSON returned nil pointer"));
}

TEST_F(CoreManagerTest, AStartAnnouncesAListThatDiffersFromTheOneShown) {
  core.setInstancesJSON(instancesJSON({"a"}));
  // The first list after a start is only noted, not announced.
  startAndCatchUp(*manager, core);
  EXPECT_TRUE(notices.empty()) << "the first list is only noted";
  manager->stop();
  core.setInstancesJSON(instancesJSON({}));  // the restart closed the connection
  startAndCatchUp(*manager, core);
  // The restart's catch-up finds an empty list that differs from the one shown, and announces it.
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_TRUE(notices[0].isEmpty());

  manager->stop();
  // The third start finds the same empty list and stays quiet.
  startAndCatchUp(*manager, core);
  EXPECT_EQ(notices.size(), 1u) << "the same list again";
}

TEST_F(CoreManagerTest, FirstPollAfterAStartPostsWhenTheListDiffersFromTheBaseline) {
  startAndCatchUp(*manager, core);
  // The list and one core line both change after the baseline, so the poll reads the list and
  // announces it.
  core.setInstancesJSON(instancesJSON({"a"}));
  core.setLogLines(coreLines(0, 1));
  pollOnce(*manager);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].value(0).instanceId, "a");
}

// Who is connected changes only with the hub's lines (a hello, a closed
// session): while the core logs nothing the list is not asked for, so an
// idle poll does the same work whatever the instances' fields hold. A hello
// is logged just before its session is listed: the poll after the one that
// saw new lines reads the list once more.
TEST_F(CoreManagerTest, PollsReadTheInstanceListOnlyAfterTheCoreLogged) {
  // A two-million-character instanceName would make every idle poll costly if polls read the list.
  const QString giant(2'000'000, QLatin1Char('n'));
  QByteArray list = instancesJSON({"a"});
  list.replace("\"instanceId\":\"a\"", "\"instanceId\":\"a\",\"instanceName\":\"" + giant.toUtf8() + "\"");
  core.setInstancesJSON(list);
  core.setLogLines(coreLines(0, 3));
  startAndCatchUp(*manager, core);
  const int idle = core.instanceFetches();
  for (int poll = 0; poll < 5; ++poll) pollOnce(*manager);
  // Five idle polls made no fetch.
  EXPECT_EQ(core.instanceFetches(), idle) << "nothing logged, nothing read";

  core.setLogLines(coreLines(0, 4));  // a hello, its session not listed yet
  pollOnce(*manager);
  // The new line brings one read; the list has not changed yet, so no notice is posted.
  EXPECT_EQ(core.instanceFetches(), idle + 1);
  EXPECT_TRUE(notices.empty());
  core.setInstancesJSON(instancesJSON({"a", "b"}));
  pollOnce(*manager);
  // The poll after the one that saw new lines reads the list again and finds b.
  EXPECT_EQ(core.instanceFetches(), idle + 2) << "read once more after new lines";
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].size(), 2);
  for (int poll = 0; poll < 5; ++poll) pollOnce(*manager);
  // Idle again: no reads and no notices.
  EXPECT_EQ(core.instanceFetches(), idle + 2);
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(CoreManagerTest, InstancesAreFetchedFromManyThreadsWhilePollsRun) {
  core.setInstancesJSON(instancesJSON({"a", "b"}));
  core.setLogLines(coreLines(0, 50));
  startAndCatchUp(*manager, core);
  std::atomic<int> wrong{0};
  std::vector<std::thread> panels;
  // Four threads call getConnectedInstances 200 times each while the main thread polls twenty
  // times.
  for (int t = 0; t < 4; ++t) {
    panels.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (manager->getConnectedInstances().size() != 2) ++wrong;
      }
    });
  }
  for (int poll = 0; poll < 20; ++poll) {
    // Each poll adds one line, so every poll also reads the instance list.
    core.setLogLines(coreLines(0, 50 + poll));
    pollOnce(*manager);
  }
  for (auto& panel : panels) panel.join();
  // Every call, from every thread, got the full two-instance list.
  EXPECT_EQ(wrong, 0);
  // The baseline's 50 lines plus one per poll after the first give coreLines(0, 69), each line
  // copied once.
  EXPECT_EQ(log.copiedLines(), tagged(coreLines(0, 69)));
}

}  // namespace
}  // namespace orvanta
