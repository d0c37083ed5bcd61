#pragma once
// The front end's one service manager, the only code that drives the service
// core: it writes the core's configuration file from the saved listening
// configuration, starts and stops the core, and after each start and every
// 2.0 seconds copies the core's new log lines into the front end's log (every
// line once, in order, across starts, stops and clears) and announces
// changes in the connected instances with "TarnlinkInstancesDidChange". The
// instance list is read by a poll only when the core has logged something
// since the last look (every hello and every closed session is logged), so
// polls cost nothing while nothing happens, whatever the fields hold.
//
// Threads: start, stop and the poll timer run on the main thread; the
// catch-up after a start, every poll and the clear reset run one at a time
// on the poll queue; the log-diff state and the instance signature are
// touched only in short blocks on the state queue.

#include "host/service_config.hpp"
#include "host/tarnlink_core_interface.hpp"
#include "platform/notification_center.hpp"
#include "platform/serial_queue.hpp"

#include <QDateTime>
#include <QJsonDocument>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace orvanta {

class InstancesFetcher;

class TarnlinkCoreManager : public QObject {
  Q_OBJECT
public:
  // One connected extension instance, as the core lists it.
  struct InstanceSnapshot {
    QString clientName;
    QString instanceId;
    std::optional<QString> instanceName;
    QString clientVersion;
    QStringList capabilities;
    QDateTime connectedAt;
    QDateTime lastSeenAt;
    std::optional<QString> xScreenName;
    bool isTemporary = false;

    bool operator==(const InstanceSnapshot&) const = default;
  };

  // Where the manager's lines go: one call per batch.
  using LogAppend = std::function<void(const QStringList& messages)>;

  // One listener the core began at a start: the hub's ("[WS]") or the REST
  // API's ("[REST]"), on an address as the core wrote it ("ip:port", holding
  // whatever the configured ip holds), and, when it could not bind, the
  // core's message saying why (without its date).
  struct Listener {
    QString tag;
    QString address;
    QString failure;

    bool listens() const { return failure.isEmpty(); }
    // The core's own line as it began: "[WS] listening on <address>".
    QString listeningLine() const { return tag + QStringLiteral(" listening on ") + address; }
    bool operator==(const Listener&) const = default;
  };

  // What one start achieved, for the settings page to tell the user.
  struct StartOutcome {
    // The core's configuration file was written; otherwise why it was not.
    bool configFileWritten = false;
    QString configFileError;
    // The settings file could not be read (why: settingsFileProblem), so the
    // configuration file was left as it is: the core runs what was last
    // saved into it.
    bool configFileKept = false;
    QString settingsFileProblem;
    // What the core runs, as far as the front end can tell: the
    // configuration written; else what the configuration file holds, read
    // by the core's rules (the defaults when it cannot be read).
    BridgeConfig servedConfig;
    // The configuration file was not written and held nothing the core
    // reads: the core runs its defaults.
    bool servedDefaults = false;
    // What TarnlinkStart returned: 0 when every enabled address was bound.
    int startResult = 0;
    // The listeners the core began at this start, in its order, as its own
    // lines tell them; read when the start failed or the configuration file
    // was not written (empty otherwise: the file written is what listens).
    QList<Listener> listeners;

    bool succeeded() const { return (configFileWritten || configFileKept) && startResult == 0; }
  };

  // What storing a configuration achieved.
  struct StoreOutcome {
    // The settings (and, where asked for, the core's configuration file)
    // hold it now.
    bool stored = false;
    // When nothing was stored because the core's file could not be written:
    // why. Empty when it was the settings that could not be stored.
    QString configFileError;
    // Why the settings file cannot be used or written (the file or its
    // folder this user may not write), when that is why they could not be
    // stored.
    QString settingsFileProblem;
    // What the settings file held before could not be put back after a
    // failure: it may hold the new configuration while the core's file
    // (and the core) keep the earlier one.
    bool rollbackFailed = false;
  };
  // Writes the core's configuration file for a store; empty on success,
  // otherwise why not.
  using CoreFileWriter = std::function<QString(const BridgeConfig& config)>;

  // The tag in front of every core line copied into the front end's log.
  static inline const QString coreLogTag = QStringLiteral("[TarnlinkCore] ");
  static inline const QString& instancesDidChangeNotification = notifications::tarnlinkInstancesDidChange;
  static constexpr int pollIntervalMs = 2000;

  // Drives the linked core and logs through BridgeLogger::shared().
  TarnlinkCoreManager();
  TarnlinkCoreManager(TarnlinkCoreInterface& core, LogAppend log);
  // Waits for a poll that is running; work still queued does nothing.
  ~TarnlinkCoreManager() override;

  // Writes the configuration file, starts the core, queues the catch-up and
  // arms the poll timer, then counts the start and emits didStart. The file
  // is not written when the settings file cannot be used (the core then
  // runs what was last saved into it), nor again when a store has just
  // written it. A start that failed, or did not write the file, copies the
  // core's lines that explain it (and say what it listens on) before the
  // line that reports it. Main thread.
  void start();
  // Stores config in the settings and as the core's configuration file,
  // both or neither, so that the core's next start and the next launch run
  // the same addresses (storeSettings with the manager's file writer). The
  // next start runs the file written here without writing it again. Starts
  // nothing. Main thread.
  StoreOutcome storeConfiguration(const BridgeConfig& config);
  // Stores config in the settings and then, when given, has writeCoreFile
  // write it too. When either fails, the settings file is put back exactly
  // as it was (its bytes, or its absence), whatever the page showed; a
  // failure of that is logged and reported. Nothing is written to a
  // settings file that cannot be used. For a page that drives no core, the
  // settings alone.
  static StoreOutcome storeSettings(const BridgeConfig& config, const LogAppend& log = {},
                                    const CoreFileWriter& writeCoreFile = {});
  // How many starts have finished, and what the last one achieved. Main
  // thread.
  quint64 startCount() const { return startCount_; }
  const StartOutcome& lastStartOutcome() const { return lastStartOutcome_; }
  // Stops the polling and the core (blocking until the core has stopped),
  // then runs completion on a later turn of the main thread. Main thread.
  void stop(std::function<void()> completion = {});
  // Stops the polling and copies the core's lines logged since the last
  // poll into the log, waiting until they are handed to it: the last look
  // at the core before the process ends. Main thread.
  void copyCoreLinesBeforeQuit();
  // Asks the core to clear its log buffer when it can (copying what it holds
  // first); no core line is dropped. Any thread; returns at once.
  void clearDisplayedLogs();
  // The core's instance list; empty on any failure (which is logged). Any
  // thread; blocks for the call and the decoding.
  QList<InstanceSnapshot> getConnectedInstances();
  // The handle a page's background fetch holds instead of the manager; cut
  // when the manager goes. Any thread.
  std::shared_ptr<InstancesFetcher> instancesFetcher() const { return instancesFetcher_; }

  // The poll timer's tick: queues one poll unless one is queued or running.
  void pollCoreLogsAsync();
  // Whether a poll is queued or running.
  bool isPollingLogs();
  // The armed poll timer; null while stopped.
  const QTimer* logPollTimer() const { return logPollTimer_.get(); }

  // A digest of a whole list, independent of the list's order and of
  // clientVersion, capabilities and lastSeenAt; a few bytes whatever the
  // fields' length.
  static QByteArray makeInstancesSignature(const QList<InstanceSnapshot>& instances);

  // What one poll copies: an optional rebase line (its own batch, first),
  // the core lines to copy, and the next post-clear baseline.
  struct CoreLogCopy {
    std::optional<QString> rebaseLine;
    QStringList lines;
    std::optional<QStringList> nextPending;
  };
  // The copy rule of one poll over the core's current list, the list seen
  // last and the post-clear baseline.
  static CoreLogCopy decideCoreLogCopy(const QStringList& current, const QStringList& last,
                                       const std::optional<QStringList>& pending);

  // The listeners the core began, among the core lines that follow the line
  // seenBefore (all of them when seenBefore is none or no longer among
  // them): each "[WS] listening on <address>" or "[REST] listening on
  // <address>", with the failure the core logged for it next ("[WS] address
  // <address> error: ..." or "[REST] error: ..."). The address is the rest of
  // the line, whatever it holds (a line feed or a blank among it): the hub
  // and the REST API may each have listened, or failed, on the same one.
  static QList<Listener> startedListeners(const QStringList& coreLines, const std::optional<QString>& seenBefore);

signals:
  // A start has finished; lastStartOutcome() tells how it went.
  void didStart();

private:
  struct InstancesDecoding {
    std::optional<QList<InstanceSnapshot>> instances;
    QString error;
  };

  void startLogPolling();
  void stopLogPolling();
  // Writes the core's configuration file and logs how it went. Empty on
  // success; otherwise the description of the failure.
  QString saveConfigToCoreConfigFile(const BridgeConfig& config);
  // Whether the first instance list a check sees is announced or only
  // noted as the one shown.
  enum class FirstList { announced, noted };

  void catchUpAfterStart();
  void pollCoreLogs();
  // Copies the core lines not copied yet into the log (the copy rule of
  // decideCoreLogCopy, or the whole list before anything was copied), and
  // returns the core's list it read.
  QStringList copyNewCoreLines();
  // The core's list, each line cut to a bounded length.
  QStringList currentCoreLogLines();
  void notifyIfInstancesChanged(FirstList first);
  static InstancesDecoding decodeInstances(const QJsonDocument& document);
  static std::optional<QDateTime> decodeCoreDate(const QString& text);

  void log(const QString& message) { appendToLog_({message}); }
  // Queues work on the poll queue that does nothing once the manager is
  // going away.
  void onPollQueue(std::function<void()> work);

  TarnlinkCoreInterface& core_;
  const LogAppend appendToLog_;
  std::unique_ptr<QTimer> logPollTimer_;

  // On stateQueue_ only.
  QStringList lastCoreLogSnapshot_;
  std::optional<QStringList> pendingPostClearCoreSnapshot_;
  std::optional<QByteArray> lastInstancesSignature_;
  bool isPollingLogs_ = false;
  // The newest core line read, so that a start can tell its own lines.
  std::optional<QString> lastSeenCoreLine_;
  // Nothing has been copied from the core's current list yet (at creation,
  // and after the core cleared its buffer): the next list is new as a whole.
  bool copyWholeNextList_ = true;

  // On pollQueue_ only: the core logged lines since the instance list was
  // last looked at; the next poll looks at it again after one that saw new
  // lines (or a start).
  bool coreLoggedSinceInstancesLook_ = false;
  bool lookAtInstancesAgain_ = false;

  // Main thread only.
  quint64 startCount_ = 0;
  StartOutcome lastStartOutcome_;
  // The configuration a store has just written as the core's file, which
  // the next start then need not write again.
  std::optional<BridgeConfig> justStored_;

  std::atomic<bool> closing_{false};
  std::unique_ptr<SerialQueue> stateQueue_;
  std::unique_ptr<SerialQueue> pollQueue_;
  const std::shared_ptr<InstancesFetcher> instancesFetcher_;
};

}  // namespace orvanta

Q_DECLARE_METATYPE(orvanta::TarnlinkCoreManager::InstanceSnapshot)
