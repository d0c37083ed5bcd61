#pragma once
// The front end's process-wide log. Every line goes to the active log file
// "bridge.log" (in TarnlinkMac/Logs under the user's application data
// folder) with the time of its batch, and to a display buffer of the newest
// 1000 lines for the log panel; changes are announced with a coalesced
// "BridgeLoggerDidUpdate" on the main thread. The active file is rotated into
// the archive folder when it would pass its size threshold, and old or
// surplus archives are pruned.
//
// One entry is one line: line breaks and other control characters inside a
// message are written escaped, and a message is cut to 16 KiB with a mark of
// its full length. A batch that would carry the active file past its
// threshold rotates it as often as needed.
//
// Only a regular file (or a link to one) that this user may write is used as
// the active file: anything else in its place (a FIFO, a device, a folder, a
// link that leads nowhere, a file whose mode or owner forbids writing it) is
// moved aside to "bridge.log.unusable-" and the time, a new active file is
// started, and its first line says why. The history shown at start-up is
// read from the file moved aside. A file the logger made itself is never
// moved aside: where new files come out read-only (a umask of 0222, a
// folder's default ACL), the file it made is kept and tried again. When the
// file cannot be moved aside, no new file can be made, the file it made
// cannot be written, or the disk is full, lines are kept in memory only (see
// below); the line that says so is logged once, not at every try, and
// memoryOnly() tells why for the user to see.
//
// The active file stays open between writes (reopened when it was rotated,
// cleared, moved or deleted), so lines still reach it when the process has
// no descriptor to spare. A line is written whole or not at all. Lines that
// cannot be written (an unwritable folder or file, a full disk, no
// descriptor to open it with) are kept, up to 1 MiB with the oldest dropped
// beyond it; later lines queue behind them. They are tried again every few
// seconds and once more before the program quits, and once the file takes
// them they follow one line that says how many were delayed and dropped.
//
// All file work and all state live on one serial queue owned by the logger,
// from the first look at the file at start-up on; the public calls queue
// their work and return at once, except the readers (displaySnapshot,
// currentLogText, memoryOnly) and waitForPendingWrites, which wait for the
// queue and must not be called from work running on it. No text handed in
// or out shares its data with the queue's: Qt counts the owners of shared
// data inside its own library, where ThreadSanitizer does not see it, so
// every text crossing over is a copy of its own characters.

#include "platform/notification_center.hpp"
#include "platform/serial_queue.hpp"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

class QFile;
class QIODevice;

namespace orvanta {

struct RegularFileOpen;

class BridgeLogger : public QObject {
  Q_OBJECT
public:
  // The current local time; tests give a fixed one.
  using Clock = std::function<QDateTime()>;
  // Writes bytes at the end of the open active file and returns how many it
  // wrote (-1 on failure); tests give one that writes less.
  using WriteBytes = std::function<qint64(QIODevice& file, const QByteArray& bytes)>;

  static constexpr qint64 displayMaxLines = 1000;
  static constexpr qint64 maxReadBytes = 524288;
  static constexpr qint64 logRetentionDays = 3;
  // The UTF-8 length a message keeps in its entry.
  static constexpr qsizetype maxMessageBytes = 16384;
  // The bytes of lines kept while the file cannot be written; beyond it
  // the oldest are dropped.
  static constexpr qsizetype maxDelayedBytes = 1048576;
  // How long kept lines wait for another try when nothing else is logged.
  static constexpr std::chrono::milliseconds defaultDelayedRetryInterval{5000};

  static inline const QString& didUpdateNotification = notifications::bridgeLoggerDidUpdate;

  // The settings that depend on the kind of build the program is: a
  // development build when its bundle lies under "/Build/Products/Debug/".
  struct BuildKind {
    QString rotationModeLabel;  // "RELEASE" or "DEBUG"
    qint64 maxActiveLogBytes;
    double maintenanceInterval;  // seconds
    quint64 maxArchiveDirectoryBytes;
  };
  static BuildKind buildKindFor(const QString& bundlePath);

  // The logger of the process, over the user's application data folder and
  // the running program's bundle; made on first use and never destroyed.
  static BridgeLogger& shared();

  // A logger whose base folder is applicationSupportFolder (its files go to
  // TarnlinkMac/Logs below it) and whose build kind follows bundlePath.
  BridgeLogger(const QString& applicationSupportFolder, const QString& bundlePath, Clock clock = {},
               WriteBytes writeBytes = {});
  // Runs the work still queued, so nothing already logged is lost.
  ~BridgeLogger() override;

  qint64 maxActiveLogBytes() const { return buildKind_.maxActiveLogBytes; }
  double maintenanceInterval() const { return buildKind_.maintenanceInterval; }
  quint64 maxArchiveDirectoryBytes() const { return buildKind_.maxArchiveDirectoryBytes; }
  const QString& rotationModeLabel() const { return buildKind_.rotationModeLabel; }
  const QString& logFileURL() const { return logFileURL_; }
  const QString& logsDirectoryURL() const { return logsDirectoryURL_; }
  const QString& archiveDirectoryURL() const { return archiveDirectoryURL_; }

  // Writes the messages as one batch, all with one timestamp, in order; an
  // empty list does nothing. Any thread; returns at once.
  void append(const QStringList& messages);

  // A copy of the display buffer, oldest first.
  QStringList displaySnapshot();
  // The text of the last 524288 bytes of the active file, starting at the
  // first whole character after the cut.
  QString currentLogText();

  // Empties the display buffer and the active file (archives stay), records
  // that it did, then runs completion on the main thread with whether the
  // active file was emptied. When it cannot be emptied, the file and the
  // display buffer stay as they were. Returns at once.
  void clearLogs(std::function<void(bool cleared)> completion = {});

  // Queues one maintenance pass: rotation when the active file has reached
  // its threshold, then pruning by age and by size, each step logged.
  void runMaintenance(const QString& reason);

  // Why lines are kept in memory only: the active file cannot be written
  // and no file can be started in its place, or the disk it is on is full.
  // None while the file takes lines (or may again, as after a shortage of
  // descriptors). Waits for the queue.
  struct MemoryOnly {
    // What cannot be written and the system's words for why, naming the
    // path.
    QString reason;
    // No space is left on the file's disk (the folder and the file may be
    // written as such).
    bool diskFull = false;
    bool operator==(const MemoryOnly&) const = default;
  };
  std::optional<MemoryOnly> memoryOnly();
  // memoryOnly()'s reason alone.
  std::optional<QString> memoryOnlyReason();

  // Waits until every batch, line, clear and maintenance pass queued so far
  // has run, and tries once more to write lines the file could not take;
  // the last thing to do before the program quits.
  void waitForPendingWrites();

  // How long kept lines wait for another try; tests use a short time. Main
  // thread.
  void setDelayedRetryInterval(std::chrono::milliseconds interval) { delayedRetryInterval_ = interval; }

  // The text of the last maxBytes bytes of a file (all of a shorter file);
  // a cut inside a character starts at the next whole one, and bytes that
  // are not UTF-8 read as replacement characters. Empty when the file cannot
  // be read or is no regular file (it is opened without blocking and checked
  // on the open descriptor).
  static QString readText(const QString& path, qint64 maxBytes);
  // The last maxLines non-empty lines of readText(path, maxBytes).
  static QStringList readTailLines(const QString& path, qint64 maxBytes, qint64 maxLines);

private:
  struct ArchiveFile {
    QString url;
    QDateTime modifiedAt;
    quint64 sizeBytes = 0;
  };
  struct PruneResult {
    qint64 deletedCount = 0;
    quint64 reclaimedBytes = 0;
  };
  struct ArchiveUsage {
    qint64 files = 0;
    quint64 bytes = 0;
  };
  // Lines (each with its line feed) that the file could not take yet, the
  // number dropped beyond the bound, and why the first of them failed.
  struct DelayedLines {
    std::deque<QByteArray> lines;
    qsizetype bytes = 0;
    qint64 dropped = 0;
    QString error;
    bool isEmpty() const { return lines.empty() && dropped == 0; }
  };

  // A file by its device and inode.
  struct FileIdentity {
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };

  // Everything below runs on queue_ only.
  // Makes the folders, opens the active file and writes the first lines.
  void start();
  QString startLine() const;
  void appendBatch(const QStringList& messages);
  // The file's text of lines, rotating before each part that would carry
  // the active file past its threshold.
  void appendRotating(const QStringList& lines);
  static QString entryMessage(const QString& message);
  void recordInternalLog(const QString& message);
  // Writes the lines after every line still delayed; what the file does not
  // take is delayed in turn.
  void appendToFile(const QList<QByteArray>& lines);
  // Writes lines whole at the end of the active file and returns how many
  // it wrote; on a failure, error says why. A full disk is told once.
  qsizetype writeLines(const QList<QByteArray>& lines, QString& error);
  // The file took lines: what was told about it may be told again.
  void fileTookLines();
  // Logs the line that says why lines are kept in memory, or why no file
  // takes them (it waits for the file like them, error saying why), unless
  // the same problem was told since the file last took lines. An earlier
  // file moved aside is always told.
  void tellFileProblem(const QString& problem, const QString& line, bool movedAside, const QString& error);
  // The same in parts that each rotate the file first when needed.
  qsizetype writeRotating(const QList<QByteArray>& lines, QString& error);
  bool openActiveFile(QString& error);
  // What opening the active file for writing came to.
  struct ActiveFileOpen {
    // Null when it could not be opened.
    std::unique_ptr<QFile> file;
    // The line that says why a file was moved aside, or why none can take
    // lines; empty when there is nothing to tell.
    QString reasonLine;
    // Where the earlier file was moved; empty when it was not.
    QString setAsidePath;
    // Why the file is not open.
    QString error;
    std::optional<MemoryOnly> memoryOnly;
    // The file it made at the active file's path; none when it made none.
    std::optional<FileIdentity> made;
  };
  // Opens the active file, making it when it is missing and moving it aside
  // first when it is unusable, unless it is the file made last.
  ActiveFileOpen openOrReplaceActiveFile() const;
  // A file this logger made cannot be opened for writing: it stays, and
  // lines wait in memory. movedAside is the line of an earlier file moved
  // aside just before it was made, if any.
  ActiveFileOpen madeFileNotWritable(ActiveFileOpen result, const RegularFileOpen& opened,
                                     const QString& movedAside) const;
  // Makes an empty active file where nothing stands, noting that this
  // logger made it; 0 on success, otherwise the system's error number.
  int makeActiveFile(std::optional<FileIdentity>& made) const;
  // What stands at path (a link itself, not what it leads to); none when
  // nothing does.
  static std::optional<FileIdentity> identityAt(const QString& path);
  struct SetAside {
    QString path;     // where it went
    QString failure;  // why it could not be moved; empty when it was
  };
  SetAside setAsideUnusableActiveFile() const;
  void closeActiveFile();
  void delay(QList<QByteArray> lines, const QString& error);
  // Writes the delayed lines behind the line that announces them, when the
  // file takes them.
  void writeDelayedLines();
  QString delayedLinesMessage() const;
  void scheduleDelayedRetry();
  void appendToRecentLines(const QStringList& lines);
  void scheduleNotificationIfNeeded();
  void recheckNotification();
  void postUpdateThenRecheck();
  void clearOnQueue(std::function<void(bool cleared)> completion);

  void rotateIfNeeded(qint64 additionalBytes);
  void runMaintenanceOnQueue(const QString& reason);
  void archiveCurrentLog();
  QString freeArchiveName() const;
  QList<ArchiveFile> listArchiveFiles() const;
  ArchiveUsage archiveUsage() const;
  PruneResult pruneExpiredArchives();
  PruneResult pruneArchivesIfNeededBySize();
  qint64 currentActiveLogBytes() const;

  QString timestamp() const;
  QString wholeSeconds(double seconds) const;

  const BuildKind buildKind_;
  const Clock clock_;
  const WriteBytes writeBytes_;
  const QString bundlePath_;
  const QString logsDirectoryURL_;
  const QString archiveDirectoryURL_;
  const QString logFileURL_;

  // On queue_ only.
  QStringList recentLines_;
  bool notificationScheduled_ = false;
  bool hasPendingChanges_ = false;
  std::unique_ptr<QFile> activeFile_;
  DelayedLines delayed_;
  bool writingDelayedLines_ = false;
  bool delayedRetryScheduled_ = false;
  // What was last said about the active file not taking lines; the same is
  // not said again until the file has taken lines.
  QString reportedFileProblem_;
  std::optional<MemoryOnly> memoryOnly_;
  // The last file this logger made at the active file's path.
  std::optional<FileIdentity> madeFile_;

  // Main thread only.
  std::chrono::milliseconds delayedRetryInterval_ = defaultDelayedRetryInterval;

  std::unique_ptr<SerialQueue> queue_;
};

}  // namespace orvanta
