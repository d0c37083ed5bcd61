#include "host/bridge_logger.hpp"

#include "host/log_text.hpp"
#include "host/utf8_text.hpp"
#include "platform/folders.hpp"
#include "platform/main_queue.hpp"
#include "platform/stored_file.hpp"
#include "ui/grapheme_text.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <utility>

namespace orvanta {
namespace {

const QString developmentBuildMarker = QStringLiteral("/Build/Products/Debug/");

QString number(qint64 value) { return QString::number(value); }
QString number(quint64 value) { return QString::number(value); }


// A copy of text with characters of its own. Qt's texts share their data
// and count its owners inside Qt's library, which ThreadSanitizer does not
// see: a text shared between the logger's queue and another thread, whose
// last owner lets go inside Qt, is reported as a race. Every text that goes
// onto the queue or comes off it is such a copy.
QString ownCopy(const QString& text) { return QString(text.constData(), text.size()); }

QStringList ownCopy(const QStringList& texts) {
  QStringList copy;
  copy.reserve(texts.size());
  for (const QString& text : texts) copy.append(ownCopy(text));
  return copy;
}

// Puts an empty file in place of path in one step; whether it did.
bool replaceWithEmptyFile(const QString& path) {
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && file.commit();
}

QDateTime distantPast() { return QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC); }

}  // namespace

BridgeLogger::BuildKind BridgeLogger::buildKindFor(const QString& bundlePath) {
  if (bundlePath.contains(developmentBuildMarker)) {
    return BuildKind{QStringLiteral("DEBUG"), 32768, 900, 52428800};
  }
  return BuildKind{QStringLiteral("RELEASE"), 1048576, 3600, 209715200};
}

BridgeLogger& BridgeLogger::shared() {
  // Never destroyed: lines may be logged while the process is ending.
  static BridgeLogger* const logger =
      std::make_unique<BridgeLogger>(folders::applicationSupport(), folders::bundlePath()).release();
  return *logger;
}

BridgeLogger::BridgeLogger(const QString& applicationSupportFolder, const QString& bundlePath, Clock clock,
                           WriteBytes writeBytes)
    : buildKind_(buildKindFor(bundlePath)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      writeBytes_(writeBytes ? std::move(writeBytes)
                             : WriteBytes([](QIODevice& file, const QByteArray& bytes) { return file.write(bytes); })),
      bundlePath_(ownCopy(bundlePath)),
      logsDirectoryURL_(applicationSupportFolder + QStringLiteral("/TarnlinkMac/Logs")),
      archiveDirectoryURL_(logsDirectoryURL_ + QStringLiteral("/archive")),
      logFileURL_(logsDirectoryURL_ + QStringLiteral("/bridge.log")) {
  // Its notices are posted on the main thread, whichever thread made it.
  if (const auto* app = QCoreApplication::instance(); app != nullptr && thread() != app->thread()) {
    moveToThread(app->thread());
  }
  // The texts above are made here, with data of their own, and only read
  // on both sides until the queue has ended; everything else is made and
  // changed on the queue, from its first look at the file on.
  queue_ = std::make_unique<SerialQueue>("com.tarnlinkmac.logger");
  queue_->async([this] { start(); });
}

BridgeLogger::~BridgeLogger() {
  // The queue's end runs what is still queued, then one more try for lines
  // the file could not take; notices it posts to the main thread are
  // dropped with this object.
  queue_->async([this] {
    writeDelayedLines();
    closeActiveFile();
  });
  queue_.reset();
}

// ---- public calls ---------------------------------------------------------------

void BridgeLogger::append(const QStringList& messages) {
  if (messages.isEmpty()) return;
  queue_->async([this, messages = ownCopy(messages)] { appendBatch(messages); });
}

QStringList BridgeLogger::displaySnapshot() {
  QStringList copy;
  queue_->sync([&] { copy = ownCopy(recentLines_); });
  return copy;
}

QString BridgeLogger::currentLogText() {
  QString text;
  queue_->sync([&] { text = readText(logFileURL_, maxReadBytes); });
  return text;
}

void BridgeLogger::clearLogs(std::function<void(bool cleared)> completion) {
  queue_->async([this, completion = std::move(completion)]() mutable { clearOnQueue(std::move(completion)); });
}

void BridgeLogger::runMaintenance(const QString& reason) {
  queue_->async([this, reason = ownCopy(reason)] { runMaintenanceOnQueue(reason); });
}

std::optional<BridgeLogger::MemoryOnly> BridgeLogger::memoryOnly() {
  std::optional<MemoryOnly> copy;
  queue_->sync([&] {
    if (memoryOnly_) copy = MemoryOnly{ownCopy(memoryOnly_->reason), memoryOnly_->diskFull};
  });
  return copy;
}

std::optional<QString> BridgeLogger::memoryOnlyReason() {
  std::optional<MemoryOnly> reason = memoryOnly();
  if (!reason) return std::nullopt;
  return std::move(reason->reason);
}

void BridgeLogger::waitForPendingWrites() {
  queue_->sync([this] { writeDelayedLines(); });
}

// ---- readers --------------------------------------------------------------------

// Only a regular file is read (a FIFO would wait for a writer, a device
// never end), and never more than maxBytes of it.
QString BridgeLogger::readText(const QString& path, qint64 maxBytes) {
  QFile file;
  if (!openRegularFile(file, path, O_RDONLY, QIODevice::ReadOnly).opened()) return {};
  const qint64 size = file.size();
  const bool cut = size > maxBytes;
  if (cut && !file.seek(size - maxBytes)) return {};
  // Never more than maxBytes, also from a file that grows meanwhile or
  // reports no size (as those under /proc do).
  const QByteArray bytes = file.read(maxBytes);
  QByteArrayView text(bytes);
  // A cut that falls inside a character starts at the next whole one.
  if (cut) text = text.sliced(leadingContinuationBytes(text));
  return decodeUtf8Leniently(text);
}

QStringList BridgeLogger::readTailLines(const QString& path, qint64 maxBytes, qint64 maxLines) {
  const QString text = readText(path, maxBytes);
  if (text.isEmpty()) return {};
  QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (lines.size() > maxLines) lines.remove(0, lines.size() - maxLines);
  return lines;
}

// ---- start-up (on the queue) ----------------------------------------------------

void BridgeLogger::start() {
  QDir().mkpath(logsDirectoryURL_);
  QDir().mkpath(archiveDirectoryURL_);
  ActiveFileOpen opened = openOrReplaceActiveFile();
  if (opened.made) madeFile_ = opened.made;
  activeFile_ = std::move(opened.file);
  memoryOnly_ = std::move(opened.memoryOnly);
  // The history of a file moved aside is still this log's.
  recentLines_ = readTailLines(opened.setAsidePath.isEmpty() ? logFileURL_ : opened.setAsidePath, maxReadBytes,
                               displayMaxLines);
  // What happened to the file comes first: a file started anew starts with
  // the line that says why.
  if (!opened.reasonLine.isEmpty()) {
    if (!activeFile_) reportedFileProblem_ = memoryOnly_ ? memoryOnly_->reason : opened.reasonLine;
    recordInternalLog(opened.reasonLine);
  }
  recordInternalLog(startLine());
}

QString BridgeLogger::startLine() const {
  return QStringLiteral("[BridgeLogger] initialized in ") + rotationModeLabel() +
         QStringLiteral(" mode, rotation threshold=") + number(maxActiveLogBytes()) +
         QStringLiteral(" bytes, maintenanceInterval=") + wholeSeconds(maintenanceInterval()) +
         QStringLiteral("s, retentionDays=") + number(logRetentionDays) + QStringLiteral(", archiveLimit=") +
         number(maxArchiveDirectoryBytes()) + QStringLiteral(" bytes, bundle=") + cutOutsideValue(bundlePath_) +
         QStringLiteral(", file=") + cutOutsideValue(logFileURL_);
}

// ---- batches, internal lines and notices (on the queue) ------------------------

QString BridgeLogger::timestamp() const { return clock_().toString(QStringLiteral("HH:mm:ss.zzz")); }

QString BridgeLogger::wholeSeconds(double seconds) const { return number(static_cast<qint64>(seconds)); }

// A message whose control characters or length could make it more than one
// bounded line is written escaped and cut.
QString BridgeLogger::entryMessage(const QString& message) {
  return cutToBytes(escapeControlCharacters(message), maxMessageBytes);
}

void BridgeLogger::appendBatch(const QStringList& messages) {
  const QString prefix = QLatin1Char('[') + timestamp() + QStringLiteral("] ");
  QStringList lines;
  lines.reserve(messages.size());
  for (const QString& message : messages) lines.append(prefix + entryMessage(message));

  appendRotating(lines);
  appendToRecentLines(lines);
  hasPendingChanges_ = true;
  scheduleNotificationIfNeeded();
}

// The lines go in parts of at most the threshold each (a longer line is a
// part of its own); each part is written as the whole batch would be, after
// a rotation when it would carry the file past the threshold. A batch that
// fits the threshold is one part and one write. Behind delayed lines, or
// from the first part the file does not take, they are delayed.
void BridgeLogger::appendRotating(const QStringList& lines) {
  QList<QByteArray> bytes;
  bytes.reserve(lines.size());
  for (const QString& line : lines) bytes.append((line + QLatin1Char('\n')).toUtf8());
  if (!delayed_.isEmpty()) {
    delay(std::move(bytes), {});
    return;
  }
  QString error;
  const qsizetype written = writeRotating(bytes, error);
  if (written < bytes.size()) delay(bytes.mid(written), error);
}

void BridgeLogger::recordInternalLog(const QString& message) {
  const QString line = QLatin1Char('[') + timestamp() + QStringLiteral("] ") + entryMessage(message);
  appendToFile({(line + QLatin1Char('\n')).toUtf8()});
  appendToRecentLines({line});
  hasPendingChanges_ = true;
  scheduleNotificationIfNeeded();
}

// ---- the active file and the lines it could not take (on the queue) ------------

void BridgeLogger::appendToFile(const QList<QByteArray>& lines) {
  if (lines.isEmpty()) return;
  // Nothing overtakes a delayed line.
  if (!delayed_.isEmpty() && !writingDelayedLines_) {
    delay(lines, {});
    return;
  }
  QString error;
  const qsizetype written = writeLines(lines, error);
  if (written < lines.size()) delay(lines.mid(written), error);
}

// The file opened before is used while it is still the one at the active
// file's path; a file rotated, cleared, moved or deleted since is let go and
// the one at the path opened (made when missing, replaced when unusable).
bool BridgeLogger::openActiveFile(QString& error) {
  if (activeFile_) {
    struct stat atPath {};
    struct stat open {};
    if (::stat(QFile::encodeName(logFileURL_).constData(), &atPath) == 0 &&
        ::fstat(activeFile_->handle(), &open) == 0 && atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino) {
      return true;
    }
    closeActiveFile();
  }
  ActiveFileOpen opened = openOrReplaceActiveFile();
  if (opened.made) madeFile_ = opened.made;
  memoryOnly_ = std::move(opened.memoryOnly);
  if (!opened.file) {
    error = opened.error;
    if (!opened.reasonLine.isEmpty()) {
      tellFileProblem(memoryOnly_ ? memoryOnly_->reason : opened.reasonLine, opened.reasonLine,
                      !opened.setAsidePath.isEmpty(), error);
    }
    return false;
  }
  activeFile_ = std::move(opened.file);
  // The new file starts with the line that says why.
  if (!opened.reasonLine.isEmpty()) recordInternalLog(opened.reasonLine);
  return true;
}

// Told once, however often the file is tried again: the same problem (what
// memoryOnly() says, or the line itself) is not told again until the file
// has taken lines. The line is shown at once and waits, ahead of the lines
// that could not be written with it, until the file takes lines.
void BridgeLogger::tellFileProblem(const QString& problem, const QString& line, bool movedAside,
                                   const QString& error) {
  if (!movedAside && problem == reportedFileProblem_) return;
  reportedFileProblem_ = problem;
  const QString entry = QLatin1Char('[') + timestamp() + QStringLiteral("] ") + entryMessage(line);
  delay({(entry + QLatin1Char('\n')).toUtf8()}, error);
  appendToRecentLines({entry});
  hasPendingChanges_ = true;
  scheduleNotificationIfNeeded();
}

void BridgeLogger::fileTookLines() {
  reportedFileProblem_.clear();
  memoryOnly_.reset();
}

namespace {

constexpr int activeFileFlags = O_RDWR | O_APPEND;
constexpr QIODevice::OpenMode activeFileMode = QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered;

// This user may not write there: by a file's mode, its owner or a
// read-only file system. A shortage of descriptors or memory is no fault of
// the file's or the folder's.
bool isAccessDenied(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A file this user may not write is as unusable as one of another kind.
bool isUnusable(const RegularFileOpen& opened) {
  switch (opened.outcome) {
    case RegularFileOpen::Outcome::notRegular:
      return true;
    case RegularFileOpen::Outcome::failed:
      return isAccessDenied(opened.errorNumber);
    case RegularFileOpen::Outcome::opened:
    case RegularFileOpen::Outcome::missing:
      return false;
  }
  return false;
}

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A file that cannot be opened is told by the system's words alone.
QString openError(const RegularFileOpen& opened) {
  return opened.errorNumber != 0 ? systemError(opened.errorNumber) : opened.problem;
}

// No room is left on the disk: for a new file, or for the bytes written.
bool isNoSpace(int error) { return error == ENOSPC; }

// Lines wait in memory when the file cannot be made for either reason.
bool keepsLinesInMemory(int error) { return isAccessDenied(error) || isNoSpace(error); }

const QString keptInMemory = QStringLiteral("; lines are kept in memory only until it can be written");

BridgeLogger::MemoryOnly cannotBeCreated(const QString& path, int error) {
  return {path + QStringLiteral(" cannot be created: ") + systemError(error), isNoSpace(error)};
}

}  // namespace

std::optional<BridgeLogger::FileIdentity> BridgeLogger::identityAt(const QString& path) {
  struct stat file {};
  if (::lstat(QFile::encodeName(path).constData(), &file) != 0) return std::nullopt;
  return FileIdentity{static_cast<quint64>(file.st_dev), static_cast<quint64>(file.st_ino)};
}

// Where nothing stands, not even a link that leads nowhere.
int BridgeLogger::makeActiveFile(std::optional<FileIdentity>& made) const {
  const int fd = ::open(QFile::encodeName(logFileURL_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  struct stat file {};
  if (::fstat(fd, &file) == 0) {
    made = FileIdentity{static_cast<quint64>(file.st_dev), static_cast<quint64>(file.st_ino)};
  }
  ::close(fd);
  return 0;
}

// The file it made stays where it is: moving it aside would only make the
// next one alike, again at every try. Whoever may change its mode or the
// folder's rules can let the lines in.
BridgeLogger::ActiveFileOpen BridgeLogger::madeFileNotWritable(ActiveFileOpen result, const RegularFileOpen& opened,
                                                               const QString& movedAside) const {
  result.error = openError(opened);
  QString reason = opened.problem;
  struct stat file {};
  if (::stat(QFile::encodeName(logFileURL_).constData(), &file) == 0 && (file.st_mode & S_IWUSR) == 0) {
    reason += QStringLiteral("; it came out read-only (mode ") +
              QStringLiteral("%1").arg(file.st_mode & 07777, 4, 8, QLatin1Char('0')) +
              QStringLiteral(") when this program made it");
  } else {
    reason += QStringLiteral("; this program made it");
  }
  result.memoryOnly = MemoryOnly{reason, false};
  const QString told = movedAside.isEmpty()
                           ? QStringLiteral("[Log] active log file this program made cannot be written (")
                           : movedAside + QStringLiteral(" and started a new one, but the new one cannot be written (");
  result.reasonLine = told + cutOutsideValue(reason) + QLatin1Char(')') + keptInMemory;
  return result;
}

// Changes no state of the logger: the file it made, if any, is in the
// result.
BridgeLogger::ActiveFileOpen BridgeLogger::openOrReplaceActiveFile() const {
  ActiveFileOpen result;
  auto file = std::make_unique<QFile>();
  RegularFileOpen opened = openRegularFile(*file, logFileURL_, activeFileFlags, activeFileMode);
  if (opened.outcome == RegularFileOpen::Outcome::missing) {
    if (const int failure = makeActiveFile(result.made); failure != 0) {
      result.error = systemError(failure);
      if (keepsLinesInMemory(failure)) {
        result.memoryOnly = cannotBeCreated(logFileURL_, failure);
        result.reasonLine = QStringLiteral("[Log] active log file could not be created (") +
                            cutOutsideValue(result.memoryOnly->reason) + QLatin1Char(')') + keptInMemory;
      }
      return result;
    }
    opened = openRegularFile(*file, logFileURL_, activeFileFlags, activeFileMode);
    if (isUnusable(opened) && identityAt(logFileURL_) == result.made) {
      return madeFileNotWritable(std::move(result), opened, {});
    }
  } else if (isUnusable(opened)) {
    if (madeFile_ && identityAt(logFileURL_) == madeFile_) return madeFileNotWritable(std::move(result), opened, {});
    const SetAside aside = setAsideUnusableActiveFile();
    if (!aside.failure.isEmpty()) {
      result.memoryOnly =
          MemoryOnly{opened.problem + QStringLiteral(", and it cannot be moved aside: ") + aside.failure, false};
      result.reasonLine = QStringLiteral("[Log] active log file is not usable (") + cutOutsideValue(opened.problem) +
                          QStringLiteral(") and could not be moved aside (") + cutOutsideValue(aside.failure) +
                          QLatin1Char(')') + keptInMemory;
      result.error = openError(opened);
      return result;
    }
    result.setAsidePath = aside.path;
    const QString movedAside = QStringLiteral("[Log] active log file was not usable (") +
                               cutOutsideValue(opened.problem) + QStringLiteral("), moved it aside to ") +
                               cutOutsideValue(QFileInfo(aside.path).fileName());
    if (const int failure = makeActiveFile(result.made); failure != 0) {
      // Told with the lines held until a file takes them.
      result.error = systemError(failure);
      result.reasonLine = movedAside + QStringLiteral(", but a new one could not be created (") +
                          cutOutsideValue(result.error) + QLatin1Char(')');
      if (keepsLinesInMemory(failure)) {
        result.memoryOnly = cannotBeCreated(logFileURL_, failure);
        result.reasonLine += keptInMemory;
      }
      return result;
    }
    opened = openRegularFile(*file, logFileURL_, activeFileFlags, activeFileMode);
    if (isUnusable(opened) && identityAt(logFileURL_) == result.made) {
      return madeFileNotWritable(std::move(result), opened, movedAside);
    }
    result.reasonLine = movedAside + QStringLiteral(" and started a new one");
  }
  if (!opened.opened()) {
    result.error = openError(opened);
    return result;
  }
  result.file = std::move(file);
  return result;
}

// The unusable file keeps its name with a mark and the time behind it,
// beside the active file: out of the archive folder, so pruning never takes
// it.
BridgeLogger::SetAside BridgeLogger::setAsideUnusableActiveFile() const {
  const QString stem =
      logFileURL_ + QStringLiteral(".unusable-") + clock_().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString aside = stem;
  for (int n = 1; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n) {
    aside = stem + QLatin1Char('-') + QString::number(n);
  }
  // rename(2) itself: it moves a folder or a link that leads nowhere too.
  if (::rename(QFile::encodeName(logFileURL_).constData(), QFile::encodeName(aside).constData()) != 0) {
    return {QString(), systemError(errno)};
  }
  return {aside, QString()};
}

void BridgeLogger::closeActiveFile() { activeFile_.reset(); }

// A file that does not end with a line feed (a line left half-written by an
// earlier run) gets one first, so the entry starts on a line of its own. A
// write cut short is taken back to the end of its last whole line, so the
// lines it did not finish can be written whole later.
qsizetype BridgeLogger::writeLines(const QList<QByteArray>& lines, QString& error) {
  if (!openActiveFile(error)) return 0;
  QFile& file = *activeFile_;
  const qint64 size = file.size();
  char last = '\n';
  if (size > 0 && (!file.seek(size - 1) || !file.getChar(&last))) {
    error = file.errorString();
    return 0;
  }
  QByteArray text = last == '\n' ? QByteArray() : QByteArrayLiteral("\n");
  const qsizetype lead = text.size();
  for (const QByteArray& line : lines) text += line;

  file.unsetError();
  qint64 written = 0;
  int failure = 0;
  while (written < text.size()) {
    errno = 0;
    const qint64 wrote = writeBytes_(file, QByteArray::fromRawData(text.constData() + written, text.size() - written));
    if (wrote <= 0) {
      failure = wrote < 0 ? errno : 0;
      break;
    }
    written += wrote;
  }
  if (written == text.size()) {
    fileTookLines();
    return lines.size();
  }

  error = file.error() != QFileDevice::NoError ? file.errorString()
          : failure != 0                          ? systemError(failure)
                                                  : QStringLiteral("the write was cut short");
  qint64 whole = lead;
  qsizetype count = 0;
  while (count < lines.size() && whole + lines[count].size() <= written) whole += lines[count++].size();
  if (written > whole) file.resize(size + std::max<qint64>(whole, 0));
  // A full disk is told like a folder that cannot be written: once, and
  // for the user to see.
  if (isNoSpace(failure)) {
    memoryOnly_ = MemoryOnly{logFileURL_ + QStringLiteral(" cannot be written: ") + systemError(failure), true};
    tellFileProblem(memoryOnly_->reason,
                    QStringLiteral("[Log] active log file could not be written (") +
                        cutOutsideValue(memoryOnly_->reason) + QLatin1Char(')') + keptInMemory,
                    false, error);
  }
  return written < lead ? 0 : count;
}

void BridgeLogger::delay(QList<QByteArray> lines, const QString& error) {
  if (delayed_.isEmpty()) delayed_.error = error;
  for (QByteArray& line : lines) {
    delayed_.bytes += line.size();
    delayed_.lines.push_back(std::move(line));
  }
  while (delayed_.bytes > maxDelayedBytes && !delayed_.lines.empty()) {
    delayed_.bytes -= delayed_.lines.front().size();
    delayed_.lines.pop_front();
    ++delayed_.dropped;
  }
  scheduleDelayedRetry();
}

QString BridgeLogger::delayedLinesMessage() const {
  QString message = QStringLiteral("[Log] log file could not be written (") + cutOutsideValue(delayed_.error) +
                    QStringLiteral("): ") + number(static_cast<qint64>(delayed_.lines.size())) +
                    QStringLiteral(" delayed lines follow");
  if (delayed_.dropped > 0) {
    message += QStringLiteral(", ") + number(delayed_.dropped) + QStringLiteral(" older lines dropped beyond ") +
               number(static_cast<qint64>(maxDelayedBytes)) + QStringLiteral(" bytes");
  }
  return message;
}

void BridgeLogger::writeDelayedLines() {
  if (delayed_.isEmpty() || writingDelayedLines_) return;
  // A file started anew takes the line that says why before the delayed
  // ones. A file that cannot even be opened is not rotated either.
  writingDelayedLines_ = true;
  QString error;
  if (!openActiveFile(error)) {
    writingDelayedLines_ = false;
    scheduleDelayedRetry();
    return;
  }
  const QString notice = QLatin1Char('[') + timestamp() + QStringLiteral("] ") + entryMessage(delayedLinesMessage());
  DelayedLines taken = std::exchange(delayed_, DelayedLines{});
  QList<QByteArray> lines{(notice + QLatin1Char('\n')).toUtf8()};
  lines.reserve(static_cast<qsizetype>(taken.lines.size()) + 1);
  for (QByteArray& line : taken.lines) lines.append(std::move(line));
  const qsizetype written = writeRotating(lines, error);
  writingDelayedLines_ = false;
  if (written > 0) {
    appendToRecentLines({notice});
    hasPendingChanges_ = true;
    scheduleNotificationIfNeeded();
  }
  if (written == lines.size()) return;
  // What was not written waits again, ahead of anything delayed meanwhile;
  // once the announcing line is in the file, the rest are counted afresh.
  DelayedLines rest;
  rest.error = written == 0 ? taken.error : error;
  rest.dropped = written == 0 ? taken.dropped : 0;
  for (qsizetype i = std::max<qsizetype>(written, 1); i < lines.size(); ++i) {
    rest.bytes += lines[i].size();
    rest.lines.push_back(std::move(lines[i]));
  }
  for (QByteArray& line : delayed_.lines) {
    rest.bytes += line.size();
    rest.lines.push_back(std::move(line));
  }
  delayed_ = std::move(rest);
  scheduleDelayedRetry();
}

// Writes lines in parts of at most the threshold each, rotating the file
// before a part when needed, until one is not written whole; returns how
// many were written.
qsizetype BridgeLogger::writeRotating(const QList<QByteArray>& lines, QString& error) {
  qsizetype written = 0;
  while (written < lines.size()) {
    qsizetype end = written;
    qint64 partBytes = 0;
    while (end < lines.size() && (end == written || partBytes + lines[end].size() <= maxActiveLogBytes())) {
      partBytes += lines[end++].size();
    }
    rotateIfNeeded(partBytes);
    const qsizetype partWritten = writeLines(lines.mid(written, end - written), error);
    written += partWritten;
    if (written < end) break;
  }
  return written;
}

void BridgeLogger::scheduleDelayedRetry() {
  if (delayedRetryScheduled_) return;
  delayedRetryScheduled_ = true;
  runOnMainQueue(this, [this] {
    runOnMainQueueAfter(static_cast<int>(delayedRetryInterval_.count()), this, [this] {
      queue_->async([this] {
        delayedRetryScheduled_ = false;
        writeDelayedLines();
      });
    });
  });
}

void BridgeLogger::appendToRecentLines(const QStringList& lines) {
  recentLines_.append(lines);
  if (recentLines_.size() > displayMaxLines) recentLines_.remove(0, recentLines_.size() - displayMaxLines);
}

// At most one notice waits on the main thread at any time; after each one
// the queue looks again and posts once more when anything changed meanwhile.
void BridgeLogger::scheduleNotificationIfNeeded() {
  if (notificationScheduled_) return;
  notificationScheduled_ = true;
  postUpdateThenRecheck();
}

void BridgeLogger::recheckNotification() {
  notificationScheduled_ = false;
  if (!hasPendingChanges_) return;
  notificationScheduled_ = true;
  hasPendingChanges_ = false;
  postUpdateThenRecheck();
}

void BridgeLogger::postUpdateThenRecheck() {
  runOnMainQueue(this, [this] {
    NotificationCenter::defaultCenter().post(didUpdateNotification);
    queue_->async([this] { recheckNotification(); });
  });
}

// A clear that cannot empty the file changes nothing: the file and the
// display buffer keep their lines and no clear is recorded.
void BridgeLogger::clearOnQueue(std::function<void(bool cleared)> completion) {
  bool cleared = false;
  if (!QFileInfo::exists(logFileURL_)) {
    cleared = makeActiveFile(madeFile_) == 0;
  } else if (replaceWithEmptyFile(logFileURL_)) {
    cleared = true;
    madeFile_ = identityAt(logFileURL_);
  }
  if (cleared) {
    // Lines still waiting for the file belong to what was cleared.
    closeActiveFile();
    delayed_ = DelayedLines{};
    recentLines_.clear();
    recordInternalLog(QStringLiteral("[Log] cleared active log file, recent display cache reset"));
  }
  if (completion) runOnMainQueue([completion = std::move(completion), cleared] { completion(cleared); });
}

// ---- rotation, archives and pruning (on the queue) -----------------------------

qint64 BridgeLogger::currentActiveLogBytes() const { return QFileInfo(logFileURL_).size(); }

void BridgeLogger::rotateIfNeeded(qint64 additionalBytes) {
  const qint64 current = currentActiveLogBytes();
  if (current + additionalBytes <= maxActiveLogBytes()) return;
  recordInternalLog(QStringLiteral("[Log] rotating active log at ") + number(current) +
                    QStringLiteral(" bytes with threshold ") + number(maxActiveLogBytes()) + QStringLiteral(" bytes"));
  archiveCurrentLog();
  const PruneResult expired = pruneExpiredArchives();
  if (expired.deletedCount > 0) {
    recordInternalLog(QStringLiteral("[Log] post-rotate expired prune deleted=") + number(expired.deletedCount) +
                      QStringLiteral(" reclaimed=") + number(expired.reclaimedBytes) + QStringLiteral(" bytes"));
  }
  const PruneResult bySize = pruneArchivesIfNeededBySize();
  if (bySize.deletedCount > 0) {
    recordInternalLog(QStringLiteral("[Log] post-rotate size prune deleted=") + number(bySize.deletedCount) +
                      QStringLiteral(" reclaimed=") + number(bySize.reclaimedBytes) + QStringLiteral(" bytes"));
  }
}

// Later archives of the same second are numbered behind an underscore,
// which sorts after the dot of the first one's ".log", with six digits, so
// that their names sort in the order they were made.
QString BridgeLogger::freeArchiveName() const {
  const QString time = clock_().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString name = QStringLiteral("bridge-") + time + QStringLiteral(".log");
  for (int n = 1; QFileInfo::exists(archiveDirectoryURL_ + QLatin1Char('/') + name); ++n) {
    name = QStringLiteral("bridge-") + time + QLatin1Char('_') + QStringLiteral("%1").arg(n, 6, 10, QLatin1Char('0')) +
           QStringLiteral(".log");
  }
  return name;
}

void BridgeLogger::archiveCurrentLog() {
  if (!QFileInfo::exists(logFileURL_)) {
    makeActiveFile(madeFile_);
    recordInternalLog(
        QStringLiteral("[Log] archive skipped because active log file was missing, recreated empty active file"));
    return;
  }
  const QString archiveName = freeArchiveName();
  // Its size, not its contents: that needs no descriptor, which may be what
  // the process is short of.
  const qint64 bytes = currentActiveLogBytes();
  if (bytes == 0) {
    if (replaceWithEmptyFile(logFileURL_)) madeFile_ = identityAt(logFileURL_);
    recordInternalLog(QStringLiteral("[Log] archive skipped because active log file was empty"));
    return;
  }
  // The archive folder may have been removed since start-up; without it
  // every later rotation would fail and the active file grow without bound.
  QDir().mkpath(archiveDirectoryURL_);
  if (QFile::rename(logFileURL_, archiveDirectoryURL_ + QLatin1Char('/') + archiveName)) {
    closeActiveFile();
    makeActiveFile(madeFile_);
    recordInternalLog(QStringLiteral("[Log] rotated active log into archive=") + archiveName +
                      QStringLiteral(" bytes=") + number(bytes));
    return;
  }
  if (!QFileInfo::exists(logFileURL_)) makeActiveFile(madeFile_);
  recordInternalLog(QStringLiteral("[Log] archive move failed, recreated active log if needed"));
}

QList<BridgeLogger::ArchiveFile> BridgeLogger::listArchiveFiles() const {
  QList<ArchiveFile> archives;
  QDirIterator walk(archiveDirectoryURL_, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (walk.hasNext()) {
    const QFileInfo item = walk.nextFileInfo();
    if (!item.fileName().startsWith(QStringLiteral("bridge-")) || item.suffix() != QStringLiteral("log")) continue;
    if (item.isSymLink() || !item.isFile()) continue;
    const QDateTime modified = item.lastModified();
    archives.append(ArchiveFile{item.filePath(), modified.isValid() ? modified : distantPast(),
                                static_cast<quint64>(item.size())});
  }
  return archives;
}

BridgeLogger::ArchiveUsage BridgeLogger::archiveUsage() const {
  ArchiveUsage usage;
  for (const ArchiveFile& archive : listArchiveFiles()) {
    ++usage.files;
    usage.bytes += archive.sizeBytes;
  }
  return usage;
}

BridgeLogger::PruneResult BridgeLogger::pruneExpiredArchives() {
  const QDateTime cutoff = clock_().addDays(-logRetentionDays);
  PruneResult result;
  for (const ArchiveFile& archive : listArchiveFiles()) {
    if (archive.modifiedAt >= cutoff || !QFile::remove(archive.url)) continue;
    ++result.deletedCount;
    result.reclaimedBytes += archive.sizeBytes;
  }
  if (result.deletedCount > 0) {
    recordInternalLog(QStringLiteral("[Log] pruned expired archives deleted=") + number(result.deletedCount) +
                      QStringLiteral(" reclaimed=") + number(result.reclaimedBytes) +
                      QStringLiteral(" bytes retentionDays=") + number(logRetentionDays));
  }
  return result;
}

BridgeLogger::PruneResult BridgeLogger::pruneArchivesIfNeededBySize() {
  QList<ArchiveFile> archives = listArchiveFiles();
  // Archives of one moment go in the order of their names, which is the
  // order they were made in.
  std::stable_sort(archives.begin(), archives.end(), [](const ArchiveFile& a, const ArchiveFile& b) {
    return std::tie(a.modifiedAt, a.url) < std::tie(b.modifiedAt, b.url);
  });
  if (archives.isEmpty()) return {};
  quint64 usage = 0;
  for (const ArchiveFile& archive : archives) usage += archive.sizeBytes;
  const quint64 limit = maxArchiveDirectoryBytes();
  if (usage <= limit) {
    recordInternalLog(QStringLiteral("[Log] archive size check passed usage=") + number(usage) +
                      QStringLiteral(" bytes limit=") + number(limit) + QStringLiteral(" bytes files=") +
                      number(static_cast<qint64>(archives.size())));
    return {};
  }
  PruneResult result;
  quint64 remaining = usage;
  for (const ArchiveFile& archive : archives) {
    if (remaining <= limit) break;
    if (!QFile::remove(archive.url)) continue;
    ++result.deletedCount;
    result.reclaimedBytes += archive.sizeBytes;
    remaining -= archive.sizeBytes;
  }
  if (result.deletedCount > 0) {
    recordInternalLog(QStringLiteral("[Log] pruned archive files by size deleted=") + number(result.deletedCount) +
                      QStringLiteral(" reclaimed=") + number(result.reclaimedBytes) +
                      QStringLiteral(" bytes previousArchiveUsage=") + number(usage) +
                      QStringLiteral(" bytes remaining=") + number(remaining) + QStringLiteral(" limit=") +
                      number(limit) + QStringLiteral(" bytes"));
  }
  return result;
}

void BridgeLogger::runMaintenanceOnQueue(const QString& reason) {
  const QString interval = wholeSeconds(maintenanceInterval()) + QLatin1Char('s');
  const ArchiveUsage before = archiveUsage();
  recordInternalLog(QStringLiteral("[Log] maintenance started reason=") + reason + QStringLiteral(" mode=") +
                    rotationModeLabel() + QStringLiteral(" activeBytes=") + number(currentActiveLogBytes()) +
                    QStringLiteral(" archiveFiles=") + number(before.files) + QStringLiteral(" archiveBytes=") +
                    number(before.bytes) + QStringLiteral(" threshold=") + number(maxActiveLogBytes()) +
                    QStringLiteral(" archiveLimit=") + number(maxArchiveDirectoryBytes()) +
                    QStringLiteral(" maintenanceInterval=") + interval);
  rotateIfNeeded(0);
  const PruneResult expired = pruneExpiredArchives();
  const PruneResult bySize = pruneArchivesIfNeededBySize();
  const ArchiveUsage after = archiveUsage();
  recordInternalLog(QStringLiteral("[Log] maintenance finished reason=") + reason + QStringLiteral(" activeBytes=") +
                    number(currentActiveLogBytes()) + QStringLiteral(" archiveFiles=") + number(after.files) +
                    QStringLiteral(" archiveBytes=") + number(after.bytes) + QStringLiteral(" expiredDeleted=") +
                    number(expired.deletedCount) + QStringLiteral(" expiredReclaimed=") +
                    number(expired.reclaimedBytes) + QStringLiteral(" sizeDeleted=") + number(bySize.deletedCount) +
                    QStringLiteral(" sizeReclaimed=") + number(bySize.reclaimedBytes) +
                    QStringLiteral(" archiveLimit=") + number(maxArchiveDirectoryBytes()) +
                    QStringLiteral(" maintenanceInterval=") + interval);
}

}  // namespace orvanta
