// The service manager driving the real core (libtarnlink) on free ports in a
// temporary home, with an extension instance played by a small WebSocket
// client.

#include "host/tarnlink_core_manager.hpp"

#include "host/bridge_logger.hpp"
#include "host/testing/batch_log.hpp"
#include "host/testing/extension_client.hpp"
#include "platform/main_queue.hpp"
#include "testing/event_loop.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include "host/testing/ports.hpp"

#include <QFile>
#include <QJsonDocument>

#include <optional>

namespace orvanta {
namespace {

using testing::BatchLog;
using testing::drainEvents;
using testing::accepts;
using testing::ExtensionClient;
using testing::freePort;
using testing::spinUntil;
using InstanceSnapshot = TarnlinkCoreManager::InstanceSnapshot;

// The prefix the manager puts on every copied core line; the tests look for it, and for the core's
// own text after it, in the log lines.
const QString tag = TarnlinkCoreManager::coreLogTag;

// One enabled loopback address per service, in the aggregate's order wrenfoldWS, cobaltfinWS,
// restAPI, so each port can be checked on its own with accepts.
BridgeConfig localConfig(quint16 wrenfold, quint16 cobaltfin, quint16 rest) {
  return BridgeConfig{ServiceConfig{{ListenAddress{"127.0.0.1", wrenfold, true}}},
                      ServiceConfig{{ListenAddress{"127.0.0.1", cobaltfin, true}}},
                      ServiceConfig{{ListenAddress{"127.0.0.1", rest, true}}}};
}

// One poll of manager, waited for, and its lines written by logger.
void pollAndWrite(TarnlinkCoreManager& manager, BridgeLogger& logger) {
  // The first wait lets a poll the timer already queued finish. Without it, the tick below could
  // be skipped while that poll runs, and the file would be read before this call's poll.
  ASSERT_TRUE(spinUntil([&] { return !manager.isPollingLogs(); }));
  manager.pollCoreLogsAsync();
  ASSERT_TRUE(spinUntil([&] { return !manager.isPollingLogs(); }));
  // The logger writes in the background, so this wait makes the file read next hold the poll's
  // batch.
  logger.waitForPendingWrites();
}

// Reads the whole log file afresh on each call. A file that cannot be opened gives an empty list,
// so every lookup in it returns -1 and an ordering check fails rather than passes.
QStringList logFileLines(const BridgeLogger& logger) {
  QFile file(logger.logFileURL());
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                        : QStringList();
}

// Index of the first line holding part, or -1. Tests compare two such indexes to check the order
// in which lines reached the log.
qsizetype indexOfContaining(const QStringList& lines, const QString& part) {
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (lines[i].contains(part)) return i;
  }
  return -1;
}

// Each test gets a temporary home, so the settings and the core's config.json are written there,
// and a manager on the real linked core that reports to a BatchLog.
class CoreManagerWithCoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Every instancesDidChange notice appends the list it carries under "instances", so a test can
    // count the notices and inspect each list in the order it was posted.
    NotificationCenter::defaultCenter().addObserver(
        &observer_, TarnlinkCoreManager::instancesDidChangeNotification, [this](const Notification& notice) {
          notices.push_back(notice.userInfo.value("instances").value<QList<InstanceSnapshot>>());
        });
  }

  // Stops the core so its ports are released before the next test, then drains events so a stop
  // completion and queued notices run while the fixture is still alive.
  void TearDown() override {
    manager->stop();
    drainEvents();
  }

  // Saves a configuration on three free ports and returns it.
  BridgeConfig saveFreshConfig() {
    // Three separate free ports. save puts the configuration into the settings, which start reads
    // to write the core's file.
    const BridgeConfig config = localConfig(freePort(), freePort(), freePort());
    config.save();
    return config;
  }

  // The same with the REST API on a port taken by someone else.
  BridgeConfig saveFreshConfigWithRestOn(quint16 takenPort) {
    // Saved a second time so the settings hold the taken REST port and the next start writes it
    // into the core's file.
    BridgeConfig config = saveFreshConfig();
    config.restAPI.addresses[0].port = takenPort;
    config.save();
    return config;
  }

  // The port of a service's first address, the one localConfig and the save helpers set.
  static quint16 portOf(const ServiceConfig& service) { return static_cast<quint16>(service.addresses[0].port); }

  // Ticks once and waits for that poll (which runs after any baseline) and
  // the notices it queued. A poll already running (a tick of the timer) may
  // have read the core before the test's last step, and a tick while it runs
  // is skipped: it is waited for first.
  void pollOnce() {
    // Same wait, tick, wait as pollAndWrite, then the queued notices are run, so notices reflects
    // this poll.
    ASSERT_TRUE(spinUntil([&] { return !manager->isPollingLogs(); }));
    manager->pollCoreLogsAsync();
    ASSERT_TRUE(spinUntil([&] { return !manager->isPollingLogs(); }));
    drainEvents();
  }

  QJsonObject configFile() const {
    // The file the manager writes for the core under the temporary home. A missing or unreadable
    // file gives an empty object, which no configuration's toJson equals.
    QFile file(home.file(".config/tarnlink/config.json"));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
  }

  testing::TempHome home;
  BatchLog log;
  // Declared after home and log, so it is built after them and destroyed before them.
  std::unique_ptr<TarnlinkCoreManager> manager =
      std::make_unique<TarnlinkCoreManager>(TarnlinkCoreInterface::linked(), log.appender());
  std::vector<QList<InstanceSnapshot>> notices;

private:
  // The observer key for the notification center; it lives as long as the fixture does.
  QObject observer_;
};

TEST_F(CoreManagerWithCoreTest, TheCoreListensWhereTheWrittenFileSays) {
  BridgeConfig config = saveFreshConfig();
  const quint16 disabledPort = freePort();
  // A disabled address on a fourth free port: it must be written to the file yet never bound.
  config.cobaltfinWS.addresses.append({"127.0.0.1", disabledPort, false});
  config.save();

  manager->start();
  // The file holds the whole saved configuration, the disabled address included.
  EXPECT_EQ(configFile(), config.toJson());
  EXPECT_TRUE(accepts(portOf(config.wrenfoldWS)));
  EXPECT_TRUE(accepts(portOf(config.cobaltfinWS)));
  EXPECT_TRUE(accepts(portOf(config.restAPI)));
  EXPECT_FALSE(accepts(disabledPort));
  ExtensionClient extension;
  // A hello on the cobaltfin port shows that the hub itself answers there, not merely an open
  // socket.
  EXPECT_TRUE(extension.connectAndHello(portOf(config.cobaltfinWS), {.clientName = "cobaltfin"}));
  extension.close();

  manager->stop();
  // stop blocks until the core has stopped, so the REST port is already closed here.
  EXPECT_FALSE(accepts(portOf(config.restAPI)));
}

TEST_F(CoreManagerWithCoreTest, LinesOfTheStartAndLaterLinesAreCopiedTaggedInOrder) {
  const BridgeConfig config = saveFreshConfig();
  BridgeLogger logger(home.dataHome(), "/opt/Orvanta.app");
  // A second manager on the same linked core whose batches go to a real BridgeLogger, so the
  // displayed lines carry the logger's per-batch prefix.
  TarnlinkCoreManager logged(TarnlinkCoreInterface::linked(), [&](const QStringList& m) { logger.append(m); });

  logged.start();
  // The catch-up after the start is queued on the poll queue first. This poll runs after it and
  // finds the start's lines already copied.
  logged.pollCoreLogsAsync();
  ASSERT_TRUE(spinUntil([&] { return !logged.isPollingLogs(); }));
  logger.waitForPendingWrites();
  const QStringList afterStart = logger.displaySnapshot();
  const QString rest = QStringLiteral("[REST] listening on 127.0.0.1:%1").arg(portOf(config.restAPI));
  // The REST listening line appears exactly once: the catch-up copies it and the poll does not
  // copy it again.
  EXPECT_EQ(afterStart.filter(tag).filter(rest).size(), 1) << afterStart.join('\n').toStdString();

  ExtensionClient extension;
  ASSERT_TRUE(extension.connectAndHello(portOf(config.wrenfoldWS), {.instanceId = "inst-7"}));
  logged.pollCoreLogsAsync();
  ASSERT_TRUE(spinUntil([&] { return !logged.isPollingLogs(); }));
  logger.waitForPendingWrites();

  // Only the lines added after the start, that is, those copied by the hello's poll.
  const QStringList lines = logger.displaySnapshot().mid(afterStart.size());
  // tag + "" finds the first copied core line among the new lines.
  const qsizetype connection = indexOfContaining(lines, tag + "");
  const qsizetype connected = indexOfContaining(lines, "[WS] new connection from remote=127.0.0.1:");
  const qsizetype hello = indexOfContaining(lines, "[WS] hello: client=wrenfold instance=inst-7 ");
  ASSERT_GE(connected, 0) << lines.join('\n').toStdString();
  ASSERT_GT(hello, connected);
  // The connection line is the first line this poll copied, ahead of the hello.
  EXPECT_EQ(connection, connected) << "the first copied line is the connection's";
  for (const QString& line : lines) {
    // In a displayed line the tag begins after the first 15 characters. Those 15 match in every
    // line here because the poll hands its lines over as one batch.
    EXPECT_TRUE(line.mid(15).startsWith(tag)) << line.toStdString();
    EXPECT_EQ(line.left(15), lines[0].left(15)) << "one batch, one timestamp";
  }
  // The start's listening lines are not copied a second time by the later poll.
  EXPECT_EQ(indexOfContaining(lines, "listening on"), -1) << "copied once";

  logged.stop();
  drainEvents();
}

TEST_F(CoreManagerWithCoreTest, InstanceConnectingAndLeavingIsAnnouncedAndLastSeenAloneIsNot) {
  const BridgeConfig config = saveFreshConfig();
  manager->start();
  // The start's catch-up already noted the empty list, so this poll announces nothing.
  pollOnce();
  EXPECT_TRUE(notices.empty()) << "nothing changed since the baseline";

  ExtensionClient extension;
  ASSERT_TRUE(extension.connectAndHello(
      portOf(config.wrenfoldWS),
      {.instanceId = "inst-1", .instanceName = "Profile 1", .clientVersion = "2.3.4", .capabilities = {"tabs", "x"}}));
  pollOnce();
  // The hello is logged by the core, so this poll reads the list and finds the one new instance.
  ASSERT_EQ(notices.size(), 1u);
  ASSERT_EQ(notices[0].size(), 1);
  const InstanceSnapshot connected = notices[0][0];
  EXPECT_EQ(connected.clientName, "wrenfold");
  EXPECT_EQ(connected.instanceId, "inst-1");
  EXPECT_EQ(connected.instanceName, QString("Profile 1"));
  EXPECT_EQ(connected.clientVersion, "2.3.4");
  EXPECT_EQ(connected.capabilities, (QStringList{"tabs", "x"}));
  EXPECT_EQ(connected.xScreenName, std::nullopt);
  EXPECT_FALSE(connected.isTemporary);
  EXPECT_TRUE(connected.connectedAt.isValid());
  // connectedAt comes from the core's clock; a minute either way allows for a slow run.
  EXPECT_LE(qAbs(connected.connectedAt.secsTo(QDateTime::currentDateTime())), 60);

  // Pings until the core reports a later lastSeenAt, so the poll below sees a list whose only
  // change is that field.
  ASSERT_TRUE(spinUntil([&] {
    extension.ping();
    const QList<InstanceSnapshot> now = manager->getConnectedInstances();
    return now.size() == 1 && now[0].lastSeenAt > connected.lastSeenAt;
  }));
  pollOnce();
  // makeInstancesSignature leaves lastSeenAt out, so no second notice is posted.
  EXPECT_EQ(notices.size(), 1u) << "a new lastSeenAt alone is no change";

  extension.close();
  // Waits until the core has dropped the closed session, so the poll reads the emptied list.
  ASSERT_TRUE(spinUntil([&] { return manager->getConnectedInstances().isEmpty(); }));
  pollOnce();
  ASSERT_EQ(notices.size(), 2u);
  // The second notice carries the empty list.
  EXPECT_TRUE(notices[1].isEmpty());
}

// A restart closes every connection: the list after it is announced, so
// the consoles drop the instance.
TEST_F(CoreManagerWithCoreTest, AnInstanceClosedByARestartIsAnnouncedGone) {
  const BridgeConfig config = saveFreshConfig();
  manager->start();
  pollOnce();
  ExtensionClient extension;
  ASSERT_TRUE(extension.connectAndHello(portOf(config.wrenfoldWS), {.instanceId = "closed-by-restart"}));
  pollOnce();
  ASSERT_EQ(notices.size(), 1u);
  ASSERT_EQ(notices[0].size(), 1);

  // The new ports make the restart bind elsewhere; the returned configuration is not needed.
  saveFreshConfig();  // another port saved: the restart
  bool restarted = false;
  // The completion runs on a later turn of the main thread, once the stop has finished; the start
  // inside it is the restart.
  manager->stop([&] {
    manager->start();
    restarted = true;
  });
  ASSERT_TRUE(spinUntil([&] { return restarted; }));
  pollOnce();
  ASSERT_EQ(notices.size(), 2u);
  // The list after the restart is empty and differs from the one shown, so it is announced.
  EXPECT_TRUE(notices[1].isEmpty());
  pollOnce();
  // A further poll sees the same empty list and stays quiet.
  EXPECT_EQ(notices.size(), 2u) << "announced once";
}

TEST_F(CoreManagerWithCoreTest, StartThatCouldNotBindIsLoggedAndPollingStillRuns) {
  // Holds a port so the core's REST bind fails and the start returns -1, while both hubs bind.
  testing::PortOccupant occupant;
  ASSERT_NE(occupant.port(), 0);
  const BridgeConfig config = saveFreshConfigWithRestOn(occupant.port());

  manager->start();
  // The failure line is the manager's own message, not a copied core line.
  EXPECT_TRUE(log.messages().contains("[TarnlinkMac] TarnlinkStart failed with code -1"))
      << log.messages().join('\n').toStdString();
  ASSERT_NE(manager->logPollTimer(), nullptr);
  EXPECT_TRUE(manager->logPollTimer()->isActive());
  EXPECT_TRUE(accepts(portOf(config.wrenfoldWS))) << "the other listeners serve";
  // The baseline poll runs before the hello, so the one instance is the only change the next poll
  // sees.
  pollOnce();  // the baseline is taken before the instance connects

  ExtensionClient extension;
  ASSERT_TRUE(extension.connectAndHello(portOf(config.wrenfoldWS), {.instanceId = "after-failure"}));
  pollOnce();
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_GE(indexOfContaining(log.messages(), "[WS] hello: client=wrenfold instance=after-failure "), 0);
}

TEST_F(CoreManagerWithCoreTest, TheOutcomeOfAStartNamesTheAddressesTheCoreCouldNotBind) {
  testing::PortOccupant restTaken;
  testing::PortOccupant hubTaken;
  ASSERT_NE(restTaken.port(), 0);
  ASSERT_NE(hubTaken.port(), 0);
  BridgeConfig config = saveFreshConfig();
  manager->start();
  // A first start on free ports, so that the restart below is the start that fails.
  ASSERT_TRUE(manager->lastStartOutcome().succeeded());
  pollOnce();

  // Both the REST port and the cobaltfin hub port are now held and saved, so the restart writes
  // them and tries them.
  config.restAPI.addresses[0].port = restTaken.port();
  config.cobaltfinWS.addresses[0].port = hubTaken.port();
  config.save();
  bool restarted = false;
  manager->stop([&] {
    manager->start();
    restarted = true;
  });
  ASSERT_TRUE(spinUntil([&] { return restarted; }));

  const TarnlinkCoreManager::StartOutcome& outcome = manager->lastStartOutcome();
  EXPECT_TRUE(outcome.configFileWritten);
  EXPECT_EQ(outcome.startResult, -1);
  const QString hub = QStringLiteral("127.0.0.1:%1").arg(hubTaken.port());
  const QString rest = QStringLiteral("127.0.0.1:%1").arg(restTaken.port());
  QStringList failures;
  QStringList served;
  // Splits the outcome's listeners into those that bound, kept as their listening lines, and the
  // failures' own texts.
  for (const TarnlinkCoreManager::Listener& listener : outcome.listeners) {
    if (listener.listens()) {
      served.append(listener.listeningLine());
    } else {
      failures.append(listener.failure);
    }
  }
  ASSERT_EQ(failures.size(), 2) << failures.join('\n').toStdString();
  // The hub's failure comes before the REST failure, in the core's order, and each failure names
  // its address.
  EXPECT_TRUE(failures[0].startsWith("[WS] address " + hub + " error: listen tcp " + hub + ": bind: "))
      << failures[0].toStdString();
  EXPECT_TRUE(failures[1].startsWith("[REST] error: listen tcp " + rest + ": bind: ")) << failures[1].toStdString();
  // Only the wrenfold hub bound.
  EXPECT_EQ(served, QStringList{"[WS] listening on 127.0.0.1:" + QString::number(portOf(config.wrenfoldWS))});
  EXPECT_TRUE(accepts(portOf(config.wrenfoldWS))) << "the other listeners serve";
}

TEST_F(CoreManagerWithCoreTest, RestartRewritesTheFileBeforeTheCoreStartsAgain) {
  const BridgeConfig first = saveFreshConfig();
  manager->start();
  pollOnce();
  ASSERT_TRUE(accepts(portOf(first.wrenfoldWS)));

  // New ports are saved while the first core still runs; the restart must write them before the
  // core starts again.
  const BridgeConfig second = saveFreshConfig();
  bool restarted = false;
  manager->stop([&] {
    manager->start();
    restarted = true;
  });
  ASSERT_TRUE(spinUntil([&] { return restarted; }));
  // The file now holds the second configuration, and the first port is closed.
  EXPECT_EQ(configFile(), second.toJson());
  EXPECT_TRUE(accepts(portOf(second.wrenfoldWS)));
  EXPECT_TRUE(accepts(portOf(second.restAPI)));
  EXPECT_FALSE(accepts(portOf(first.wrenfoldWS)));

  pollOnce();
  const QStringList copied = log.copiedLines();
  const QString listening = QStringLiteral("[WS] listening on 127.0.0.1:%1").arg(portOf(second.wrenfoldWS));
  // The second start's listening line is copied once, by its catch-up or by this poll but not
  // both.
  EXPECT_EQ(copied.filter(listening).size(), 1) << copied.join('\n').toStdString();
}

TEST_F(CoreManagerWithCoreTest, TheCoreOffersNoClearSoAClearDropsNoLine) {
  // The linked core offers no clear entry, so clearDisplayedLogs cannot empty its buffer and must
  // not skip any line either.
  EXPECT_EQ(TarnlinkCoreInterface::linked().lookUpClearLogs(), nullptr);
  const BridgeConfig config = saveFreshConfig();
  manager->start();
  pollOnce();
  ExtensionClient extension;
  ASSERT_TRUE(extension.connectAndHello(portOf(config.wrenfoldWS), {.instanceId = "before-clear"}));

  // The clear comes between two hellos, and both must be copied once and in order.
  manager->clearDisplayedLogs();
  ExtensionClient second;
  ASSERT_TRUE(second.connectAndHello(portOf(config.wrenfoldWS), {.instanceId = "after-clear"}));
  pollOnce();
  const QStringList copied = log.copiedLines();
  EXPECT_EQ(copied.filter("[WS] hello: client=wrenfold instance=before-clear ").size(), 1);
  EXPECT_EQ(copied.filter("[WS] hello: client=wrenfold instance=after-clear ").size(), 1);
  EXPECT_LT(indexOfContaining(copied, "instance=before-clear"), indexOfContaining(copied, "instance=after-clear"));
}

// Every core line reaches bridge.log once, in order: the bind errors of a
// failed start, the lines logged just before a restart, and the lines
// logged just after a Clear.
TEST_F(CoreManagerWithCoreTest, EveryCoreLineReachesTheLogFileOnceAcrossAFailedStartARestartAndAClear) {
  testing::PortOccupant occupant;
  ASSERT_NE(occupant.port(), 0);
  // REST is placed on a taken port, so the first start fails and the core logs a bind error.
  const BridgeConfig config = saveFreshConfigWithRestOn(occupant.port());
  BridgeLogger logger(home.dataHome(), "/opt/Orvanta.app");
  TarnlinkCoreManager logged(TarnlinkCoreInterface::linked(), [&](const QStringList& m) { logger.append(m); });
  // pollLogged waits for the poll and for the file write. fileText reads the whole file as one
  // string so that occurrences can be counted.
  const auto pollLogged = [&] { pollAndWrite(logged, logger); };
  const auto fileText = [&] { return logFileLines(logger).join('\n'); };

  logged.start();
  ASSERT_EQ(logged.lastStartOutcome().startResult, -1);
  pollLogged();
  const QString bindError = QStringLiteral("[REST] error: listen tcp 127.0.0.1:%1: bind: ").arg(occupant.port());
  // The bind error reaches the file once, although both the start and the poll look at the core's
  // lines.
  EXPECT_EQ(fileText().count(bindError), 1) << fileText().toStdString();

  ExtensionClient beforeRestart;
  // A hello logged just before the stop: the restart must copy it, and only once.
  ASSERT_TRUE(beforeRestart.connectAndHello(portOf(config.wrenfoldWS), {.instanceId = "just-before-restart"}));
  bool restarted = false;
  logged.stop([&] {
    logged.start();
    restarted = true;
  });
  ASSERT_TRUE(spinUntil([&] { return restarted; }));
  pollLogged();
  EXPECT_EQ(fileText().count("[WS] hello: client=wrenfold instance=just-before-restart "), 1) << fileText().toStdString();

  std::optional<bool> cleared;
  // The logger's file is cleared first, then the manager is asked to clear; a hello logged after
  // that must still reach the emptied file.
  logger.clearLogs([&](bool result) { cleared = result; });
  ASSERT_TRUE(spinUntil([&] { return cleared.has_value(); }));
  logged.clearDisplayedLogs();
  ExtensionClient afterClear;
  ASSERT_TRUE(afterClear.connectAndHello(portOf(config.wrenfoldWS), {.instanceId = "just-after-clear"}));
  pollLogged();
  const QString afterClearText = fileText();
  // The file was emptied and written again: its text begins with a line's opening bracket and
  // holds the logger's clear notice.
  EXPECT_TRUE(afterClearText.startsWith("[")) << afterClearText.toStdString();
  EXPECT_TRUE(afterClearText.contains("[Log] cleared active log file, recent display cache reset"));
  EXPECT_EQ(afterClearText.count("[WS] hello: client=wrenfold instance=just-after-clear "), 1)
      << afterClearText.toStdString();
  logged.stop();
  drainEvents();
}

// The failure line of a start comes after the core's lines that explain it
// (its bind errors), in the log file as in the order of the batches.
TEST_F(CoreManagerWithCoreTest, TheStartFailureLineFollowsTheCoreLinesThatExplainIt) {
  testing::PortOccupant occupant;
  ASSERT_NE(occupant.port(), 0);
  saveFreshConfigWithRestOn(occupant.port());
  BridgeLogger logger(home.dataHome(), "/opt/Orvanta.app");
  TarnlinkCoreManager logged(TarnlinkCoreInterface::linked(), [&](const QStringList& m) { logger.append(m); });

  // There is no poll yet, so the start alone must put the bind error into the file, ahead of its
  // own failure line.
  logged.start();
  logger.waitForPendingWrites();
  QStringList lines = logFileLines(logger);
  const QString bindError = QStringLiteral("[REST] error: listen tcp 127.0.0.1:%1: bind: ").arg(occupant.port());
  const qsizetype explained = indexOfContaining(lines, bindError);
  const qsizetype failed = indexOfContaining(lines, "[TarnlinkMac] TarnlinkStart failed with code -1");
  ASSERT_GE(explained, 0) << lines.join('\n').toStdString();
  // The bind error in the file is a copied core line: the tag follows the bracket that closes the
  // line's prefix.
  EXPECT_TRUE(lines[explained].contains("] " + tag)) << lines[explained].toStdString();
  EXPECT_LT(explained, failed) << lines.join('\n').toStdString();
  // There is one failure line per start.
  EXPECT_EQ(lines.filter("[TarnlinkMac] TarnlinkStart failed with code ").size(), 1);

  // The later poll does not copy the bind error again.
  pollAndWrite(logged, logger);
  lines = logFileLines(logger);
  EXPECT_EQ(lines.filter(bindError).size(), 1) << "copied once";
  logged.stop();
  drainEvents();
}

// A quit takes the core's lines logged since the last poll: a call made
// just before it reaches the log file once, after the lines logged before.
TEST_F(CoreManagerWithCoreTest, TheLastLookBeforeAQuitCopiesTheLinesSinceTheLastPoll) {
  const BridgeConfig config = saveFreshConfig();
  BridgeLogger logger(home.dataHome(), "/opt/Orvanta.app");
  TarnlinkCoreManager logged(TarnlinkCoreInterface::linked(), [&](const QStringList& m) { logger.append(m); });
  logged.start();
  const quint16 rest = portOf(config.restAPI);
  // Each request makes the REST API log a line naming its instanceId. The poll copies markA1's
  // line; markB1's line is copied only by the last look.
  ASSERT_TRUE(testing::getStatus(rest, "/api/v1/x/timeline?instanceId=markA1").has_value());
  pollAndWrite(logged, logger);
  ASSERT_TRUE(testing::getStatus(rest, "/api/v1/x/timeline?instanceId=markB1").has_value());

  // Stops polling and copies what came since the last poll, waiting until it is handed to the
  // logger.
  logged.copyCoreLinesBeforeQuit();
  // The timer is gone, so no later poll can copy the line a second time.
  EXPECT_EQ(logged.logPollTimer(), nullptr) << "no poll follows";
  logger.waitForPendingWrites();
  const QStringList lines = logFileLines(logger);
  const qsizetype first = indexOfContaining(lines, "instanceId=\"markA1\"");
  const qsizetype last = indexOfContaining(lines, "instanceId=\"markB1\"");
  ASSERT_GE(first, 0) << lines.join('\n').toStdString();
  EXPECT_GT(last, first) << lines.join('\n').toStdString();
  EXPECT_EQ(lines.filter("instanceId=\"markB1\"").size(), 1);
  // The last mark's line is a tagged core line from the REST API's failed resolve.
  EXPECT_TRUE(lines[last].contains("] " + tag) && lines[last].contains(" [REST] bridge resolve failed "))
      << lines[last].toStdString();
  logged.stop();
  drainEvents();
}

}  // namespace
}  // namespace orvanta
