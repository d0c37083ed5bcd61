/*
 * Tests the logger through its public calls, each test against a fresh temporary home and a clock
 * the test sets. Where a test needs it, the logger gets a write function that fails, cuts writes
 * short or reports a full disk. Other conditions are made for real where the process may: small
 * tmpfs mounts for a full disk or a lack of entries, a lowered descriptor limit, a umask, and file
 * modes and owners. The public calls only queue work, so each test waits with
 * waitForPendingWrites, a reader or settle before it reads the files back. The helpers strip the
 * 15-character time prefix so that messages can be compared, and an observer registered in SetUp
 * counts the notices.
 */
#include "host/bridge_logger.hpp"

#include "platform/main_queue.hpp"
#include "testing/event_loop.hpp"
#include "testing/read_only_folder.hpp"
#include "testing/temp_home.hpp"
#include "testing/unreadable_file.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>

#include <QRegularExpression>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>

namespace orvanta {
namespace {

using testing::drainEvents;
using testing::spinUntil;

// This path does not contain "/Build/Products/Debug/", so a logger made with it takes the RELEASE
// settings: a 1048576-byte threshold, a 3600 s pass and a 209715200-byte archive limit.
const QString releaseBundle = QStringLiteral("/opt/Orvanta.app");
// This path contains "/Build/Products/Debug/", so it selects the DEBUG settings, whose 32768-byte
// threshold the rotation tests use to rotate with little data.
const QString debugBundle = QStringLiteral("/Users/me/Build/Products/Debug/Orvanta.app");

// A clock the test sets; the logger reads it on its queue.
class TestClock {
public:
  // The state sits behind a shared pointer, so the function that clock() hands to the logger keeps
  // it alive and sees every later set().
  explicit TestClock(const QDateTime& now) : state_(std::make_shared<State>(now)) {}
  void set(const QDateTime& now) {
    std::lock_guard lock(state_->mutex);
    state_->now = now;
  }
  QDateTime now() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
  }
  // Captures the shared state by value, not this, so the logger's copy of the function stays valid
  // however the TestClock is moved. Each call locks the same mutex that set() takes.
  BridgeLogger::Clock clock() const {
    return [state = state_] {
      std::lock_guard lock(state->mutex);
      return state->now;
    };
  }

private:
  struct State {
    explicit State(const QDateTime& t) : now(t) {}
    std::mutex mutex;
    QDateTime now;
  };
  std::shared_ptr<State> state_;
};

// Returns an empty array when the file cannot be opened, as when a folder stands at the path, so a
// comparison of contents fails instead of the test stopping.
QByteArray readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncates any earlier contents. A failed ASSERT returns from this helper only, not from the
// calling test.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// A line without its "[HH:mm:ss.zzz] " prefix.
QString messageOf(const QString& line) { return line.mid(15); }

// Applies messageOf to each line, so file lines and display lines can be compared with plain
// messages whatever batch time they carry.
QStringList messagesOf(const QStringList& lines) {
  QStringList messages;
  for (const QString& line : lines) messages.append(messageOf(line));
  return messages;
}

// Splitting with SkipEmptyParts drops the empty part after the last line feed, so a file that
// cannot be read or is empty yields an empty list.
QStringList fileLines(const QString& path) {
  return QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The range is half-open: numbered("old ", 0, 3) gives "old 0", "old 1" and "old 2", and an empty
// prefix gives the bare numbers.
QStringList numbered(const QString& prefix, int from, int to) {
  QStringList lines;
  for (int i = from; i < to; ++i) lines.append(prefix + QString::number(i));
  return lines;
}

// A small tmpfs mounted over path for the test's life, with room for at most
// `entries` files and folders (its own root among them) when given (root
// only; where it cannot be mounted, isMounted() is false).
class SmallMount {
public:
  // Builds the tmpfs options: for example, sizeBytes 65536 and entries 3 give
  // "size=65536,nr_inodes=3". A mount that fails leaves mounted_ false, and the tests that need
  // one skip.
  SmallMount(const QString& path, qint64 sizeBytes, bool readOnly = false, int entries = 0)
      : path_(QFile::encodeName(path)) {
    QByteArray options = "size=" + QByteArray::number(sizeBytes);
    if (entries > 0) options += ",nr_inodes=" + QByteArray::number(entries);
    const unsigned long flags = readOnly ? MS_RDONLY : 0;
    // Mounts over the existing folder, which hides what was in it for the mount's life; everything
    // written there afterwards lands on the small file system.
    mounted_ = ::mount("tmpfs", path_.constData(), "tmpfs", flags, options.constData()) == 0;
  }
  ~SmallMount() {
    // The lazy detach lets the unmount go through even while the logger still holds its active
    // file open on the mount.
    if (mounted_) ::umount2(path_.constData(), MNT_DETACH);
  }
  SmallMount(const SmallMount&) = delete;
  SmallMount& operator=(const SmallMount&) = delete;
  bool isMounted() const { return mounted_; }

private:
  QByteArray path_;
  bool mounted_ = false;
};

// No descriptor can be opened while it exists: the soft limit on open files
// is lowered to nothing (the ones open stay usable), and restored after.
class NoFreeDescriptors {
public:
  // When the current limit cannot be read, nothing is changed and isInForce() stays false.
  NoFreeDescriptors() {
    if (::getrlimit(RLIMIT_NOFILE, &previous_) != 0) return;
    rlimit none = previous_;
    // Only the soft limit goes to zero; the hard limit is kept, so the destructor can raise the
    // soft limit back. Descriptors that are already open keep working, but every new open fails.
    none.rlim_cur = 0;
    inForce_ = ::setrlimit(RLIMIT_NOFILE, &none) == 0;
  }
  ~NoFreeDescriptors() {
    // Restores only what the constructor changed, so when setrlimit failed there is nothing to
    // undo.
    if (inForce_) ::setrlimit(RLIMIT_NOFILE, &previous_);
  }
  NoFreeDescriptors(const NoFreeDescriptors&) = delete;
  NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;
  bool isInForce() const { return inForce_; }

private:
  rlimit previous_{};
  bool inForce_ = false;
};

class BridgeLoggerTest : public ::testing::Test {
protected:
  // Counts every update notice for the fixture's life, and checks that each one arrives on the
  // main thread.
  void SetUp() override {
    NotificationCenter::defaultCenter().addObserver(&observer_, BridgeLogger::didUpdateNotification,
                                                    [this](const Notification&) {
                                                      EXPECT_TRUE(isMainThread());
                                                      ++posts;
                                                    });
  }

  // Uses the default write function, so bytes go straight to the file, with the logger reading the
  // test's clock.
  std::unique_ptr<BridgeLogger> makeLogger(const QString& bundle = releaseBundle) {
    return std::make_unique<BridgeLogger>(home.dataHome(), bundle, clock.clock());
  }

  // A logger whose writes fail (write nothing) while *failing is set.
  std::unique_ptr<BridgeLogger> makeLoggerFailingWhile(std::shared_ptr<std::atomic<bool>> failing,
                                                      const QString& bundle = releaseBundle) {
    // The flag is atomic and shared because the test flips it on the main thread while the logger
    // calls the function on its queue. Returning -1 makes the logger treat the write as failed and
    // hold the lines.
    return std::make_unique<BridgeLogger>(home.dataHome(), bundle, clock.clock(),
                                          [failing](QIODevice& file, const QByteArray& bytes) -> qint64 {
                                            return *failing ? -1 : file.write(bytes);
                                          });
  }

  // These paths follow where the logger puts its files under the data home, so the tests can check
  // the files without asking the logger.
  QString logsFolder() const { return home.dataHome() + "/TarnlinkMac/Logs"; }
  QString activeFile() const { return logsFolder() + "/bridge.log"; }
  QString archiveFolder() const { return logsFolder() + "/archive"; }

  // Lets the logger's queue and the main thread run until no notice is
  // waiting any more.
  void settle(BridgeLogger& logger) {
    // Stops after three rounds in a row that bring no new notice, or after 100 rounds. Each round
    // waits for the queue and then runs the main thread's events, where notices are posted, so a
    // notice that leads to a later one still gets counted.
    int quietRounds = 0;
    for (int round = 0; round < 100 && quietRounds < 3; ++round) {
      const int before = posts;
      logger.waitForPendingWrites();
      drainEvents();
      quietRounds = posts == before ? quietRounds + 1 : 0;
    }
  }

  // An archive of size bytes, last modified at modified.
  void makeArchive(const QString& relativePath, qint64 size, const QDateTime& modified) {
    // The relative path may name subfolders, which are made first, so archives can also be placed
    // below the archive folder.
    const QString path = archiveFolder() + "/" + relativePath;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // resize extends the file without writing data, so archives of tens of megabytes cost little
    // time. Their size is what the logger counts.
    ASSERT_TRUE(file.resize(size));
    // Set after the resize, because writing to the file would move its time again. Pruning by age
    // reads this time.
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
  }

  QStringList archiveNames() const {
    // Sorted by name, and hidden files are included, so a test can see dot-files that exist but
    // are not counted.
    return QDir(archiveFolder()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }

  // The messages of every archive, in the order they were made (under the
  // fixed clock "bridge-T.log", then "bridge-T_000001.log" and so on), then of
  // the active file.
  QStringList everyMessageWritten() const {
    QStringList names = archiveNames();
    // Sorts only by length, so names of equal length keep the name order archiveNames gave them.
    // "bridge-T.log" therefore comes before every numbered name, and the numbered names then
    // follow in number order.
    std::ranges::stable_sort(names, [](const QString& a, const QString& b) { return a.size() < b.size(); });
    QStringList messages;
    for (const QString& name : names) messages += messagesOf(fileLines(archiveFolder() + "/" + name));
    // The active file's messages come last because it holds the newest lines.
    return messages + messagesOf(fileLines(activeFile()));
  }

  testing::TempHome home;
  // Stays at 03:04:05.678 unless a test sets another time, so expected lines start with
  // "[03:04:05.678] ", and moved-aside and archive names carry that second.
  TestClock clock{QDateTime(QDate(2025, 1, 2), QTime(3, 4, 5, 678))};
  // Tests reset this to 0 after settling start-up, so that only their own notices are counted.
  int posts = 0;

private:
  QObject observer_;
};

// The logger's own start line is written before any appended message, and the display buffer
// matches the file line for line.
TEST_F(BridgeLoggerTest, StartUpCreatesTheFoldersAndWritesItsLineFirst) {
  auto logger = makeLogger();
  logger->append({"first message"});
  settle(*logger);

  // The archive folder exists after start-up, although nothing has been archived yet.
  EXPECT_TRUE(QFileInfo(archiveFolder()).isDir());
  EXPECT_EQ(logger->logFileURL(), activeFile());
  const QStringList lines = fileLines(activeFile());
  ASSERT_EQ(lines.size(), 2);
  // The start line gives the RELEASE values that buildKindFor chose, then the bundle path and the
  // active file's path.
  EXPECT_EQ(lines[0],
            "[03:04:05.678] [BridgeLogger] initialized in RELEASE mode, rotation threshold=1048576 bytes, "
            "maintenanceInterval=3600s, retentionDays=3, archiveLimit=209715200 bytes, bundle=/opt/Orvanta.app, "
            "file=" + activeFile());
  EXPECT_EQ(lines[1], "[03:04:05.678] first message");
  EXPECT_EQ(logger->displaySnapshot(), lines);
}

// The rule needs both slashes around "Debug": "/x/Build/Products/Debug" has no trailing slash and
// stays RELEASE, as does the Release path under Build/Products.
TEST_F(BridgeLoggerTest, BuildKindFollowsTheBundlePath) {
  struct Case {
    QString bundle;
    QString label;
    qint64 activeBytes;
    double interval;
    quint64 archiveBytes;
  };
  const Case cases[] = {
      {debugBundle, "DEBUG", 32768, 900, 52428800},
      {"/Applications/Orvanta.app", "RELEASE", 1048576, 3600, 209715200},
      {"/x/Build/Products/Release/Orvanta.app", "RELEASE", 1048576, 3600, 209715200},
      {"/x/Build/Products/Debug", "RELEASE", 1048576, 3600, 209715200},
  };
  for (const Case& c : cases) {
    const BridgeLogger::BuildKind kind = BridgeLogger::buildKindFor(c.bundle);
    EXPECT_EQ(kind.rotationModeLabel, c.label) << c.bundle.toStdString();
    EXPECT_EQ(kind.maxActiveLogBytes, c.activeBytes);
    EXPECT_EQ(kind.maintenanceInterval, c.interval);
    EXPECT_EQ(kind.maxArchiveDirectoryBytes, c.archiveBytes);
  }
  auto logger = makeLogger(debugBundle);
  EXPECT_EQ(logger->maxActiveLogBytes(), 32768);
  // A logger uses the bundle it was given. Its start line is the first display line once the
  // constructor's start-up work has run, which displaySnapshot waits for.
  EXPECT_TRUE(logger->displaySnapshot().value(0).contains("initialized in DEBUG mode, rotation threshold=32768 bytes, "
                                                          "maintenanceInterval=900s, retentionDays=3, "
                                                          "archiveLimit=52428800 bytes, bundle=" + debugBundle));
}

// A batch is stamped once, so the three messages share the time 23:59:58.007 while each becomes a
// line of its own. Exactly two notices come from the one batch once everything has settled.
TEST_F(BridgeLoggerTest, OneBatchHasOneTimestampAndGivesExactlyTwoNotices) {
  auto logger = makeLogger();
  settle(*logger);
  // Resetting after start-up has settled keeps the start line's notices out of the count.
  posts = 0;
  clock.set(QDateTime(QDate(2025, 1, 2), QTime(23, 59, 58, 7)));

  logger->append({"one", "two", "three"});
  settle(*logger);

  EXPECT_EQ(posts, 2);
  const QStringList expected{"[23:59:58.007] one", "[23:59:58.007] two", "[23:59:58.007] three"};
  EXPECT_EQ(fileLines(activeFile()).mid(1), expected);
  EXPECT_EQ(logger->displaySnapshot().mid(1), expected);
}

// An empty list queues nothing that writes or posts, so the file keeps its bytes and the count
// stays at zero.
TEST_F(BridgeLoggerTest, EmptyBatchWritesAndPostsNothing) {
  auto logger = makeLogger();
  settle(*logger);
  const QByteArray before = readFile(activeFile());
  posts = 0;

  logger->append({});
  settle(*logger);

  EXPECT_EQ(posts, 0);
  EXPECT_EQ(readFile(activeFile()), before);
}

// Fifty batches of one line each: the count may be coalesced down to the pair one batch gives, but
// it stays at most 51. The display still holds all fifty messages, in order, after the start line.
TEST_F(BridgeLoggerTest, BurstOfBatchesIsAnnouncedAtLeastTwiceAndEndsQuiet) {
  auto logger = makeLogger();
  settle(*logger);
  posts = 0;
  for (int batch = 0; batch < 50; ++batch) logger->append({QString::number(batch)});
  settle(*logger);

  EXPECT_GE(posts, 2);
  EXPECT_LE(posts, 51);
  EXPECT_EQ(messagesOf(logger->displaySnapshot().mid(1)), numbered("", 0, 50));
}

TEST_F(BridgeLoggerTest, DisplayBufferKeepsTheNewestThousandLines) {
  auto logger = makeLogger();
  for (int batch = 0; batch < 12; ++batch) logger->append(numbered("line ", batch * 100, batch * 100 + 100));
  const QStringList shown = logger->displaySnapshot();
  EXPECT_EQ(messagesOf(shown), numbered("line ", 200, 1200));
  EXPECT_EQ(fileLines(activeFile()).size(), 1201) << "the file keeps every line";
}

TEST_F(BridgeLoggerTest, StartsFromTheTailOfAnExistingFile) {
  QDir().mkpath(logsFolder());
  // 1500 lines of history lie well under the 512 KiB read limit, so the line count is the bound:
  // the display keeps "old 501" to "old 1499" (999 lines), and the start line is the thousandth.
  writeFile(activeFile(), (numbered("old ", 0, 1500).join('\n') + '\n').toUtf8());

  auto logger = makeLogger();
  const QStringList shown = logger->displaySnapshot();
  ASSERT_EQ(shown.size(), 1000);
  EXPECT_EQ(shown.mid(0, 999), numbered("old ", 501, 1500));
  EXPECT_TRUE(shown.last().contains("[BridgeLogger] initialized in ")) << shown.last().toStdString();
}

// Whatever stands in the active file's place when the logger starts, it
// starts at once: anything but a regular file (opened, it would block on a
// FIFO or read a device without end) is moved aside, a new file is started
// and a line says why; a huge sparse file is read only for its tail.
TEST_F(BridgeLoggerTest, AnOddActiveFileIsMovedAsideAndANewOneStarted) {
  // encodeName gives the path bytes that the POSIX calls take.
  const QByteArray name = QFile::encodeName(activeFile());
  // The moved-aside name is the active file's name, then ".unusable-", then the test clock's date
  // and time to the second.
  const QString aside = activeFile() + ".unusable-20250102-030405";
  const struct {
    const char* what;
    std::function<bool()> make;
    QString problem;  // empty: the file is used as it is
    std::function<bool()> stillThere;
  } cases[] = {
      {"a FIFO", [&] { return ::mkfifo(name.constData(), 0600) == 0; }, activeFile() + " is a FIFO, not a regular file",
       [&] {
         // lstat, not stat, so the check sees the FIFO itself under its new name.
         struct stat entry {};
         return ::lstat(QFile::encodeName(aside).constData(), &entry) == 0 && S_ISFIFO(entry.st_mode);
       }},
      {"a link to /dev/zero", [&] { return QFile::link("/dev/zero", activeFile()); },
       activeFile() + " is a character device, not a regular file",
       [&] { return QFileInfo(aside).symLinkTarget() == "/dev/zero"; }},
      {"a link to /dev/urandom", [&] { return QFile::link("/dev/urandom", activeFile()); },
       activeFile() + " is a character device, not a regular file",
       [&] { return QFileInfo(aside).symLinkTarget() == "/dev/urandom"; }},
      {"a folder", [&] { return QDir().mkdir(activeFile()) && QDir().mkdir(activeFile() + "/inside"); },
       activeFile() + " is a folder, not a regular file", [&] { return QFileInfo(aside + "/inside").isDir(); }},
      {"a dangling link", [&] { return QFile::link(home.file("gone/bridge.log"), activeFile()); },
       activeFile() + " is a link that leads nowhere",
       [&] { return QFileInfo(aside).isSymLink() && !QFileInfo::exists(home.file("gone/bridge.log")); }},
      {"a sparse file of 1.35 GB", [&] {
         QFile file(activeFile());
         // The file's size is 1.35 GB, but its only data is the last ten bytes, "\nold line\n".
         // Reading the whole file would take far longer than reading its tail.
         return file.open(QIODevice::WriteOnly) && file.resize(1350LL * 1000 * 1000 - 10) &&
                file.seek(file.size()) && file.write("\nold line\n") == 10;
       },
       QString(), [&] { return !QFileInfo::exists(aside); }},
  };
  // Each case starts from an empty log folder and ends by destroying the logger and removing the
  // folder, so no case sees another's files.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(QDir().mkpath(logsFolder()));
    ASSERT_TRUE(c.make());

    auto logger = makeLogger();
    logger->append({"first message"});
    // That this wait returns at all shows that start-up neither blocked on the FIFO nor read a
    // device without end.
    logger->waitForPendingWrites();

    EXPECT_TRUE(c.stillThere()) << "the odd file is left as it was";
    const QStringList shown = messagesOf(logger->displaySnapshot());
    if (c.problem.isEmpty()) {
      // Its last 512 KiB: zeros, then the last line (the batch then rotates
      // the file as usual).
      const QStringList lines = logger->displaySnapshot();
      // The tail's first line is the run of NUL characters before "old line". It is at most
      // maxReadBytes long because only that many bytes are read.
      EXPECT_LE(lines.first().size(), BridgeLogger::maxReadBytes);
      EXPECT_EQ(lines.value(1), "old line");
      EXPECT_EQ(shown.last(), "first message");
    } else {
      // The reason comes before the start line: start-up replaces the file when it opens it,
      // before the first line is written.
      const QStringList expected{"[Log] active log file was not usable (" + c.problem +
                                     "), moved it aside to bridge.log.unusable-20250102-030405 and started a new one",
                                 shown.value(1), "first message"};
      EXPECT_EQ(shown, expected) << "the new file starts with the line that says why";
      EXPECT_TRUE(shown.value(1).startsWith("[BridgeLogger] initialized in "));
      // The new file is a regular file at the path itself, not the link that stood there before.
      EXPECT_TRUE(QFileInfo(activeFile()).isFile() && !QFileInfo(activeFile()).isSymLink());
      EXPECT_EQ(messagesOf(fileLines(activeFile())), expected);
      // Three entries make three line feeds, so the text read back holds nothing from the file
      // that was moved aside.
      EXPECT_EQ(logger->currentLogText().count('\n'), 3);
    }
    logger.reset();
    ASSERT_TRUE(QDir(logsFolder()).removeRecursively());
  }
}

// Archives are never opened; anything but a regular file among them is
// not counted, kept or pruned.
TEST_F(BridgeLoggerTest, ArchivesThatAreNoRegularFilesAreLeftOut) {
  // A FIFO, a link to a device and a dangling link, each under a name that would otherwise count
  // as an archive.
  ASSERT_TRUE(QDir().mkpath(archiveFolder()));
  ASSERT_EQ(::mkfifo(QFile::encodeName(archiveFolder() + "/bridge-fifo.log").constData(), 0600), 0);
  ASSERT_TRUE(QFile::link("/dev/zero", archiveFolder() + "/bridge-zero.log"));
  ASSERT_TRUE(QFile::link(home.file("gone.log"), archiveFolder() + "/bridge-gone.log"));
  auto logger = makeLogger();
  logger->runMaintenance("app-launch");
  logger->waitForPendingWrites();

  // The three lines are the start line and the pass's started and finished lines, and both of the
  // pass's lines count zero archives. So no prune line was written, and the odd entries stay where
  // they are.
  const QStringList messages = messagesOf(fileLines(activeFile()));
  ASSERT_EQ(messages.size(), 3);
  EXPECT_TRUE(messages[1].contains(" archiveFiles=0 archiveBytes=0 ")) << messages[1].toStdString();
  EXPECT_TRUE(messages[2].contains(" archiveFiles=0 archiveBytes=0 ")) << messages[2].toStdString();
  EXPECT_TRUE(QFileInfo::exists(archiveFolder() + "/bridge-fifo.log")) << "left as they are";
  EXPECT_TRUE(QFileInfo(archiveFolder() + "/bridge-zero.log").isSymLink());
  EXPECT_TRUE(QFileInfo(archiveFolder() + "/bridge-gone.log").isSymLink());
}

// Something put in the active file's place while the program runs is moved
// aside as well, at the next write.
TEST_F(BridgeLoggerTest, AFifoPutInPlaceWhileRunningIsMovedAsideAtTheNextWrite) {
  auto logger = makeLogger();
  // The logger has its file open by now. Deleting the file and putting a FIFO at its path shows
  // that the next write looks again at what stands there.
  logger->waitForPendingWrites();
  ASSERT_TRUE(QFile::remove(activeFile()));
  ASSERT_EQ(::mkfifo(QFile::encodeName(activeFile()).constData(), 0600), 0);

  logger->append({"after the swap"});
  logger->waitForPendingWrites();
  // The new file holds only the reason and the message, because the start line went into the file
  // that was deleted.
  EXPECT_EQ(messagesOf(fileLines(activeFile())),
            (QStringList{"[Log] active log file was not usable (" + activeFile() +
                             " is a FIFO, not a regular file), moved it aside to "
                             "bridge.log.unusable-20250102-030405 and started a new one",
                         "after the swap"}));
}

// A regular file this user may not write (by its mode, or because a run
// with sudo left it owned by root) cannot take a single line: it is moved
// aside like a file of another kind, kept as it was, and the new file
// starts with the line that says why; the history shown comes from the file
// moved aside where it can be read.
TEST_F(BridgeLoggerTest, AnActiveFileThisUserMayNotWriteIsMovedAsideAndANewOneStarted) {
  // Named after the test clock's second. The cases cannot collide because each one removes the
  // folder at its end.
  const QString aside = activeFile() + ".unusable-20250102-030405";
  const QByteArray earlier = "[01:00:00.000] from an earlier run\n";
  const struct {
    const char* what;
    std::function<bool()> make;
    bool historyShown;
  } cases[] = {
      {"mode 000", [&] { return QFile::setPermissions(activeFile(), {}); }, false},
      {"mode 444",
       [&] { return QFile::setPermissions(activeFile(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther); },
       true},
      {"owned by another user", [&] { return ::chown(QFile::encodeName(activeFile()).constData(), 65534, 65534) == 0; },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(QDir().mkpath(logsFolder()));
    writeFile(activeFile(), earlier);
    // Each case writes the earlier run's line and then takes away write access in its own way.
    ASSERT_TRUE(c.make());
    std::unique_ptr<BridgeLogger> logger;
    {
      // The logger's queue starts without the overrides and keeps it so.
      const testing::NoFileAccessOverrides asAUser;
      logger = makeLogger();
    }
    logger->append({"first message"});
    logger->waitForPendingWrites();

    const QString reason = "[Log] active log file was not usable (" + activeFile() +
                           " cannot be opened: Permission denied), moved it aside to "
                           "bridge.log.unusable-20250102-030405 and started a new one";
    const QStringList written = messagesOf(fileLines(activeFile()));
    ASSERT_EQ(written.size(), 3) << written.join('\n').toStdString();
    EXPECT_EQ(written[0], reason) << "the first line says why";
    EXPECT_TRUE(written[1].startsWith("[BridgeLogger] initialized in "));
    EXPECT_EQ(written[2], "first message");
    // readFile compares bytes, so the moved-aside file must be exactly as it was.
    EXPECT_EQ(readFile(aside), earlier) << "the earlier file is kept as it was";
    const QStringList shown = logger->displaySnapshot();
    // The last three display lines are the three file lines, so anything before them in the
    // display is history read from the file moved aside.
    EXPECT_EQ(messagesOf(shown.mid(shown.size() - 3)), written);
    // With mode 000 the moved-aside file cannot be read, so no history shows and the display has
    // three lines; in the other cases the earlier run's line is a fourth.
    EXPECT_EQ(shown.size() == 4, c.historyShown) << shown.join('\n').toStdString();
    // The new file takes lines, so nothing is held in memory only.
    EXPECT_EQ(logger->memoryOnlyReason(), std::nullopt);
    logger.reset();
    ASSERT_TRUE(QDir(logsFolder()).removeRecursively());
  }
}

// Nothing can be written in the log folder: the unusable file can neither
// be moved aside nor replaced. The line that says so is logged once, however
// often the file is tried again, the logger tells why lines are kept in
// memory only, and once the folder can be written they all reach the file.
TEST_F(BridgeLoggerTest, AFolderThatCannotBeWrittenIsToldOnceAndLinesWaitInMemory) {
  // Both the file and its folder lose write access. The file cannot be opened, and without write
  // access to the folder it can be neither renamed nor replaced.
  ASSERT_TRUE(QDir().mkpath(logsFolder()));
  writeFile(activeFile(), "[01:00:00.000] from an earlier run\n");
  ASSERT_TRUE(QFile::setPermissions(activeFile(), {}));
  // Kept so the folder's mode can be given back later in the test.
  const QFileDevice::Permissions folderMode = QFile::permissions(logsFolder());
  // Read and search for the owner only: entries can be looked up, but none can be added, removed
  // or renamed.
  ASSERT_TRUE(QFile::setPermissions(logsFolder(), QFile::ReadOwner | QFile::ExeOwner));
  std::unique_ptr<BridgeLogger> logger;
  {
    const testing::NoFileAccessOverrides asAUser;
    logger = makeLogger();
  }
  logger->append({"kept in memory"});
  // Each wait ends with another try at the file, so five waits make five tries, and the reason
  // must still appear only once.
  for (int retry = 0; retry < 5; ++retry) logger->waitForPendingWrites();  // each tries the file again

  const QString problem = activeFile() + " cannot be opened: Permission denied";
  const QString reason = "[Log] active log file is not usable (" + problem +
                         ") and could not be moved aside (Permission denied); lines are kept in memory only until "
                         "it can be written";
  const QStringList shown = messagesOf(logger->displaySnapshot());
  EXPECT_EQ(shown.count(reason), 1) << shown.join('\n').toStdString();
  EXPECT_EQ(shown.last(), "kept in memory");
  // memoryOnlyReason joins the open failure and the move failure into one sentence, without the
  // "[Log]" wording of the logged line.
  EXPECT_EQ(logger->memoryOnlyReason(), problem + ", and it cannot be moved aside: Permission denied");

  // Once the folder can be written again, the next append moves the file aside and starts a new
  // one.
  ASSERT_TRUE(QFile::setPermissions(logsFolder(), folderMode));
  logger->append({"the folder can be written again"});
  logger->waitForPendingWrites();
  const QStringList written = messagesOf(fileLines(activeFile()));
  // The reason told while the folder was closed reaches the file exactly once, among the held
  // lines behind the new file's own reason line.
  EXPECT_EQ(written.count(reason), 1) << written.join('\n').toStdString();
  EXPECT_EQ(written.count("kept in memory"), 1);
  EXPECT_EQ(written.first(), "[Log] active log file was not usable (" + problem +
                                 "), moved it aside to bridge.log.unusable-20250102-030405 and started a new one")
      << "the new file starts with the line that says why";
  EXPECT_EQ(written.last(), "the folder can be written again");
  EXPECT_EQ(logger->memoryOnlyReason(), std::nullopt);
}

// New files come out read-only in a log folder that can be written (a
// umask of 0222, or a default ACL that gives their owner no write): the
// file the logger made cannot take a line. It is not moved aside (the next
// one would come out alike, again at every try): the logger says once why
// lines are kept in memory, tells it for the user to see, and once the file
// can be written the lines held meanwhile arrive behind their notice. An
// earlier run's file that cannot be written is moved aside once, as ever.
TEST_F(BridgeLoggerTest, AFileThatComesOutReadOnlyIsMovedAsideAtMostOnceAndToldOnce) {
  // Where the earlier file goes, when there is one. In the other case nothing should be moved
  // aside at all.
  const QString aside = activeFile() + ".unusable-20250102-030405";
  // Mode 0444 is what remains once the test's umask of 0222 masks out the write bits. The problem
  // names this mode so the user can see where the block comes from.
  const QString problem = activeFile() +
                          " cannot be opened: Permission denied; it came out read-only (mode 0444) when this program "
                          "made it";
  const struct {
    const char* what;
    bool earlierFile;  // a read-only bridge.log of an earlier run is there at launch
    QString told;
  } cases[] = {
      {"no file at launch", false,
       "[Log] active log file this program made cannot be written (" + problem +
           "); lines are kept in memory only until it can be written"},
      {"an earlier run's read-only file at launch", true,
       "[Log] active log file was not usable (" + activeFile() +
           " cannot be opened: Permission denied), moved it aside to bridge.log.unusable-20250102-030405 and "
           "started a new one, but the new one cannot be written (" + problem +
           "); lines are kept in memory only until it can be written"},
  };
  // Each case makes its folders afresh and removes them at its end.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(QDir().mkpath(archiveFolder()));
    if (c.earlierFile) {
      writeFile(activeFile(), "[01:00:00.000] from an earlier run\n");
      ASSERT_TRUE(QFile::setPermissions(activeFile(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    }
    std::unique_ptr<BridgeLogger> logger;
    {
      // The umask is the process's; it stays while the logger makes files.
      const mode_t umaskBefore = ::umask(0222);
      const auto restoreUmask = qScopeGuard([&] { ::umask(umaskBefore); });
      {
        const testing::NoFileAccessOverrides asAUser;
        logger = makeLogger();
      }
      // A short interval, so the timed retries come many times within the 300 ms loop below.
      logger->setDelayedRetryInterval(std::chrono::milliseconds(20));
      logger->append({"kept in memory"});
      for (int retry = 0; retry < 5; ++retry) logger->waitForPendingWrites();  // each tries the file again
      // The timed tries as well, as the program makes them every 5 s.
      QElapsedTimer waited;
      waited.start();
      // For 300 ms, both the main thread's events and the queue get their turns, so timed tries
      // run as well as those made by waiting.
      while (waited.elapsed() < 300) {
        drainEvents();
        logger->waitForPendingWrites();
      }

      const QStringList setAside =
          QDir(logsFolder()).entryList({"bridge.log.unusable-*"}, QDir::AllEntries | QDir::System | QDir::Hidden);
      // Only an earlier run's file is moved aside. The file the logger made stays however often it
      // is tried, so no pile of unusable files builds up.
      EXPECT_EQ(setAside.size(), c.earlierFile ? 1 : 0) << setAside.mid(0, 3).join(' ').toStdString();
      const QStringList shown = messagesOf(logger->displaySnapshot());
      EXPECT_EQ(shown.filter("moved it aside").size(), c.earlierFile ? 1 : 0) << shown.join('\n').toStdString();
      EXPECT_EQ(shown.count(c.told), 1) << shown.join('\n').toStdString();
      // The only "[Log] " line is the one that was told: across all the tries, nothing more is
      // logged about the file.
      EXPECT_EQ(shown.filter("[Log] ").size(), 1) << "nothing else is said about the file";
      EXPECT_EQ(shown.last(), "kept in memory");
      // diskFull is false because the failure is one of permission, not of space.
      EXPECT_EQ(logger->memoryOnly(), (BridgeLogger::MemoryOnly{problem, false}));
      // The file exists but is empty, because no line reached it.
      EXPECT_EQ(readFile(activeFile()), QByteArray()) << "the file made stays, empty";
    }

    // Whoever may change its mode lets the lines in.
    ASSERT_TRUE(QFile::setPermissions(activeFile(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                                        QFile::ReadOther));
    logger->append({"the file can be written"});
    logger->waitForPendingWrites();
    const QStringList written = messagesOf(fileLines(activeFile()));
    // Five lines: the notice, then the four held lines. These are the told line, the start line,
    // "kept in memory" and the new message, which queued behind them.
    ASSERT_EQ(written.size(), 5) << written.join('\n').toStdString();
    EXPECT_EQ(written[0].toStdString(),
              "[Log] log file could not be written (Permission denied): 4 delayed lines follow");
    EXPECT_EQ(written[1], c.told);
    EXPECT_TRUE(written[2].startsWith("[BridgeLogger] initialized in "));
    EXPECT_EQ(written.mid(3), (QStringList{"kept in memory", "the file can be written"}));
    EXPECT_EQ(logger->memoryOnly(), std::nullopt);
    // The earlier run's content survives unchanged in the moved-aside file.
    if (c.earlierFile) EXPECT_EQ(readFile(aside), "[01:00:00.000] from an earlier run\n");
    logger.reset();
    ASSERT_TRUE(QDir(logsFolder()).removeRecursively());
  }
}

// A full disk: the file opens but takes no byte (here a write that fails
// with ENOSPC, as a full file system's does). It is told once, like a
// folder that cannot be written, memoryOnly() says why for the user to see,
// and once there is room the held lines arrive behind their notice.
TEST_F(BridgeLoggerTest, AFullDiskIsToldOnceAndLinesWaitInMemory) {
  // Shared and atomic because the test clears the flag while the logger's queue calls the write
  // function.
  auto full = std::make_shared<std::atomic<bool>>(true);
  auto logger = std::make_unique<BridgeLogger>(home.dataHome(), releaseBundle, clock.clock(),
                                               [full](QIODevice& file, const QByteArray& bytes) -> qint64 {
                                                 if (!*full) return file.write(bytes);
                                                 // errno is set as a full file system would set it,
                                                 // so the logger's error text reads "No space left on
                                                 // device" and memoryOnly reports diskFull.
                                                 errno = ENOSPC;
                                                 return -1;
                                               });
  logger->append({"kept in memory"});
  for (int retry = 0; retry < 5; ++retry) logger->waitForPendingWrites();

  // The reason names the path and gives the system's words for the error.
  const QString reason = activeFile() + " cannot be written: No space left on device";
  const QString told = "[Log] active log file could not be written (" + reason +
                       "); lines are kept in memory only until it can be written";
  const QStringList shown = messagesOf(logger->displaySnapshot());
  EXPECT_EQ(shown.count(told), 1) << shown.join('\n').toStdString();
  EXPECT_EQ(shown.last(), "kept in memory");
  EXPECT_EQ(logger->memoryOnly(), (BridgeLogger::MemoryOnly{reason, true}));

  *full = false;
  logger->append({"there is room again"});
  logger->waitForPendingWrites();
  const QStringList written = messagesOf(fileLines(activeFile()));
  // The notice counts four: the told line, the start line and both messages, all held until the
  // write stopped failing.
  ASSERT_EQ(written.size(), 5) << written.join('\n').toStdString();
  EXPECT_EQ(written[0].toStdString(),
            "[Log] log file could not be written (No space left on device): 4 delayed lines follow");
  EXPECT_EQ(written[1], told) << "ahead of the line that could not be written with it";
  EXPECT_TRUE(written[2].startsWith("[BridgeLogger] initialized in "));
  EXPECT_EQ(written.mid(3), (QStringList{"kept in memory", "there is room again"}));
  EXPECT_EQ(logger->memoryOnly(), std::nullopt);
}

// The same on a real file system that is full when the program starts.
TEST_F(BridgeLoggerTest, ADiskFullAtLaunchIsToldAtOnce) {
  // The folder must exist before it can be mounted over. The archive folder is made afterwards, so
  // it lies on the small file system.
  ASSERT_TRUE(QDir().mkpath(logsFolder()));
  // 64 KiB in all, so the filler below can take every block that is left.
  SmallMount small(logsFolder(), 64 * 1024);
  if (!small.isMounted()) GTEST_SKIP() << "cannot mount a file system here";
  ASSERT_TRUE(QDir().mkpath(archiveFolder()));
  // A whole page of lines, so that not a byte more fits in the file's last
  // page either.
  const QByteArray line = "[01:00:00.000] from an earlier run " + QByteArray(4096 / 8 - 36, '.') + "\n";
  writeFile(activeFile(), line.repeated(8));
  ASSERT_EQ(QFileInfo(activeFile()).size(), 4096);
  {
    QFile filler(logsFolder() + "/filler");
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'f');
    // Writes 4 KiB blocks until a write comes up short or a flush fails, which happens once the
    // file system is full.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
  }
  // The constructor's start-up already tries to write the start line, so the full disk is known
  // before the test logs any message.
  auto logger = makeLogger();
  EXPECT_EQ(logger->memoryOnly(),
            (BridgeLogger::MemoryOnly{activeFile() + " cannot be written: No space left on device", true}))
      << "known before the first line the program logs";
  // The problem is told once, in the display, even though the file cannot take the line.
  EXPECT_EQ(messagesOf(logger->displaySnapshot()).filter("lines are kept in memory").size(), 1);

  // Removing the filler frees the space, so the next append writes the held lines and then the new
  // one.
  ASSERT_TRUE(QFile::remove(logsFolder() + "/filler"));
  logger->append({"there is room again"});
  logger->waitForPendingWrites();
  EXPECT_EQ(messagesOf(fileLines(activeFile())).last(), "there is room again");
  EXPECT_EQ(logger->memoryOnly(), std::nullopt);
}

// The deleted file is made again at the next append. It holds only that message, because the start
// line went into the file that was deleted.
TEST_F(BridgeLoggerTest, AppendRecreatesAnActiveFileDeletedFromOutside) {
  auto logger = makeLogger();
  logger->waitForPendingWrites();
  ASSERT_TRUE(QFile::remove(activeFile()));

  logger->append({"after delete"});
  logger->waitForPendingWrites();
  EXPECT_EQ(fileLines(activeFile()), QStringList{"[03:04:05.678] after delete"});
}

TEST_F(BridgeLoggerTest, ClearEmptiesBufferAndFileKeepsArchivesAndCompletesOnTheMainThread) {
  auto logger = makeLogger();
  logger->append({"a", "b"});
  // A clear leaves archives alone. This one is 10 bytes long and dated at the test clock's time.
  makeArchive("bridge-20250101-000000.log", 10, clock.now());
  bool completedOnMain = false;
  std::optional<bool> cleared;

  // The completion records the thread it ran on and the result it got. cleared stays empty until
  // the completion has run, which spinUntil waits for.
  logger->clearLogs([&](bool result) {
    completedOnMain = isMainThread();
    cleared = result;
  });
  ASSERT_TRUE(spinUntil([&] { return cleared.has_value(); }));

  EXPECT_TRUE(completedOnMain);
  EXPECT_TRUE(*cleared);
  // After a clear, the file and the display hold only the logger's note that it cleared; "a" and
  // "b" are gone from both.
  const QStringList only{"[03:04:05.678] [Log] cleared active log file, recent display cache reset"};
  EXPECT_EQ(logger->displaySnapshot(), only);
  EXPECT_EQ(fileLines(activeFile()), only);
  EXPECT_EQ(archiveNames(), QStringList{"bridge-20250101-000000.log"});
}

TEST_F(BridgeLoggerTest, ClearThatCannotEmptyTheFileSaysSoAndKeepsTheDisplay) {
  auto logger = makeLogger();
  logger->append({"a"});
  const QStringList shownBefore = logger->displaySnapshot();
  // A folder in the active file's place cannot be replaced by an empty file.
  ASSERT_TRUE(QFile::remove(activeFile()));
  ASSERT_TRUE(QDir().mkpath(activeFile()));
  std::optional<bool> cleared;

  logger->clearLogs([&](bool result) { cleared = result; });
  ASSERT_TRUE(spinUntil([&] { return cleared.has_value(); }));

  EXPECT_FALSE(*cleared);
  // The display keeps what it had, and no note of a clear is added.
  EXPECT_EQ(logger->displaySnapshot(), shownBefore) << "nothing cleared, no clear recorded";
  ASSERT_TRUE(QDir(activeFile()).removeRecursively());
}

TEST_F(BridgeLoggerTest, AFailedClearChangesNothing) {
  auto logger = makeLogger();
  logger->append({"a", "b"});
  logger->waitForPendingWrites();
  const QStringList shownBefore = logger->displaySnapshot();
  const QByteArray fileBefore = readFile(activeFile());
  // A read-only log folder: the file cannot be replaced by an empty one.
  testing::ReadOnlyFolder readOnly(logsFolder());
  if (!readOnly.inForce()) GTEST_SKIP() << "cannot mount a file system here";
  std::optional<bool> cleared;

  logger->clearLogs([&](bool result) { cleared = result; });
  ASSERT_TRUE(spinUntil([&] { return cleared.has_value(); }));

  EXPECT_FALSE(*cleared);
  EXPECT_EQ(logger->displaySnapshot(), shownBefore);
  // Byte for byte, the file is unchanged after the failed clear.
  EXPECT_EQ(readFile(activeFile()), fileBefore);
}

TEST_F(BridgeLoggerTest, LineBreaksInAMessageAreEscapedSoOneEntryIsOneLine) {
  auto logger = makeLogger();
  logger->waitForPendingWrites();
  // A message that carries its own line feed and time prefix, so that it would pass for a second
  // entry if written raw. Escaped, it stays inside the first entry's line.
  const QString forged = "hello\n[07:00:00.000] [TarnlinkMac] Config saved to /etc/forged";
  // The third message holds a literal backslash and "n", which are written as they are; only real
  // control characters are escaped.
  logger->append({forged, "a\r\nb\rc", "plain \\n text stays"});
  logger->waitForPendingWrites();

  const QStringList expected{"[03:04:05.678] hello\\n[07:00:00.000] [TarnlinkMac] Config saved to /etc/forged",
                             "[03:04:05.678] a\\r\\nb\\rc", "[03:04:05.678] plain \\n text stays"};
  EXPECT_EQ(fileLines(activeFile()).mid(1), expected);
  EXPECT_EQ(logger->displaySnapshot().mid(1), expected);
}

// Every character that could end a line, or that a terminal would act on,
// is written as visible text; tabs, backslashes and other text stay as
// they are.
TEST_F(BridgeLoggerTest, ControlCharactersAndSeparatorsAreWrittenVisibly) {
  struct Case {
    const char* name;
    QString message;
    QString written;
  };
  const Case cases[] = {
      {"line feed and carriage return", "a\r\nb", "a\\r\\nb"},
      {"vertical tab", QStringLiteral("a\u000Bb"), "a\\x0bb"},
      {"form feed", QStringLiteral("a\u000Cb"), "a\\x0cb"},
      {"nul", QString(QChar(0)) + "z", "\\x00z"},
      {"escape sequence", QStringLiteral("\u001B[31mred"), "\\x1b[31mred"},
      {"unit separator and delete", QStringLiteral("\u001F\u007F"), "\\x1f\\x7f"},
      {"next line", QStringLiteral("a\u0085b"), "a\\u0085b"},
      {"last C1 control", QStringLiteral("\u009F"), "\\u009f"},
      {"line and paragraph separators", QStringLiteral("x\u2028y\u2029z"), "x\\u2028y\\u2029z"},
      {"between other scripts", QStringLiteral("日本\u2028語"), QStringLiteral("日本\\u2028語")},
      {"tab stays", "tab\there", "tab\there"},
      {"backslashes stay", "C:\\dir \\n \\u2028", "C:\\dir \\n \\u2028"},
      {"bidirectional embeddings and overrides", QStringLiteral("id\u202A\u202B\u202C\u202D\u202Eevil"),
       "id\\u202a\\u202b\\u202c\\u202d\\u202eevil"},
      {"bidirectional isolates", QStringLiteral("\u2066a\u2067b\u2068c\u2069"), "\\u2066a\\u2067b\\u2068c\\u2069"},
      {"letters past the controls stay", QStringLiteral("\u00A0\u00E9\u2027\u202F"),
       QStringLiteral("\u00A0\u00E9\u2027\u202F")},
      {"characters that show as nothing", QStringLiteral("wf-\u200Bmain\u2065\u206A\uFEFF"),
       "wf-\\u200bmain\\u2065\\u206a\\ufeff"},
  };
  auto logger = makeLogger();
  // Each case gets its own batch, so each message is one line, as the count below relies on.
  for (const Case& c : cases) logger->append({c.message});
  logger->waitForPendingWrites();

  const QByteArray file = readFile(activeFile());
  const QStringList messages = messagesOf(fileLines(activeFile())).mid(1);
  // A raw separator left in the file would split a line and change the count, so the count is
  // checked before the contents.
  ASSERT_EQ(messages.size(), static_cast<qsizetype>(std::size(cases))) << file.toStdString();
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(messages[i], cases[i].written) << cases[i].name;
  EXPECT_EQ(messagesOf(logger->displaySnapshot()).mid(1), messages);
  // These are raw UTF-8 forms of the separators and controls escaped above. None of them may
  // appear anywhere in the file.
  for (const char* raw : {"\x0b", "\x0c", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9", "\r"}) {
    EXPECT_FALSE(file.contains(raw)) << "no raw separator in the file";
  }
}

TEST_F(BridgeLoggerTest, AMessageIsCutToItsBoundWithTheMarkOfItsLength) {
  struct Case {
    const char* name;
    QString message;
    QString kept;
  };
  // Each character takes three bytes in UTF-8, 18000 bytes in all. 16384 bytes hold 5461 whole
  // characters (16383 bytes), and the character that would cross the bound is dropped whole.
  const QString wide(6000, QChar(0x65E5));  // 18000 bytes: the cut falls inside a character
  // The mark counts the message's full length in UTF-8 bytes, not in characters: "(18000 bytes)"
  // for 6000 characters.
  const Case cases[] = {
      {"at the bound", QString(16384, 'a'), QString(16384, 'a')},
      {"one byte over", QString(16385, 'a'), QString(16384, 'a') + QString::fromUtf8("\u2026(16385 bytes)")},
      {"cut inside a character", wide, wide.left(5461) + QString::fromUtf8("\u2026(18000 bytes)")},
      {"huge", QString(400000, 'h'), QString(16384, 'h') + QString::fromUtf8("\u2026(400000 bytes)")},
  };
  auto logger = makeLogger();
  for (const Case& c : cases) logger->append({c.message});
  logger->waitForPendingWrites();
  const QStringList messages = messagesOf(fileLines(activeFile())).mid(1);
  ASSERT_EQ(messages.size(), static_cast<qsizetype>(std::size(cases)));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(messages[i], cases[i].kept) << cases[i].name;
  EXPECT_EQ(messagesOf(logger->displaySnapshot()).mid(1), messages);
}

// 100 messages of about 1 KB each go through the DEBUG threshold of 32768 bytes as one batch, so
// the batch must rotate several times within itself.
TEST_F(BridgeLoggerTest, ABatchLargerThanTheThresholdRotatesInsideIt) {
  auto logger = makeLogger(debugBundle);
  QStringList batch;
  for (int i = 0; i < 100; ++i) batch.append(QString::number(i) + ": " + QString(1000, 'x'));
  logger->append(batch);
  logger->waitForPendingWrites();

  const QStringList archives = archiveNames();
  ASSERT_GE(archives.size(), 3) << "100 KB through a 32 KiB file";
  // Past the threshold by at most the logger's own lines about the rotation.
  const qint64 limit = logger->maxActiveLogBytes() + 1024;
  for (const QString& name : archives) EXPECT_LE(QFileInfo(archiveFolder() + "/" + name).size(), limit) << name.toStdString();
  EXPECT_LE(QFileInfo(activeFile()).size(), limit);
  QStringList written;
  // The archives in name order, then the active file, give the lines in the order they were
  // written. All the rotations fall in one clock second and get numbered names, and '.' sorts
  // before '_'.
  for (const QString& name : archives) written += messagesOf(fileLines(archiveFolder() + "/" + name));
  written += messagesOf(fileLines(activeFile()));
  // The filter drops the logger's own lines and leaves each batch message once, in order.
  EXPECT_EQ(written.filter(QRegularExpression("^\\d+: x+$")), batch) << "every line once, in order";
}

TEST_F(BridgeLoggerTest, AnEntryAfterAShortWriteStartsOnANewLine) {
  // The number of writes still to cut in half; shared and atomic because the queue calls the
  // function.
  auto shortWrites = std::make_shared<std::atomic<int>>(0);
  auto logger = std::make_unique<BridgeLogger>(
      home.dataHome(), releaseBundle, clock.clock(), [shortWrites](QIODevice& file, const QByteArray& bytes) {
        if (*shortWrites > 0) {
          --*shortWrites;
          // Writes the first half of the bytes and reports that count, so the file ends in the
          // middle of an entry.
          return file.write(bytes.left(bytes.size() / 2));
        }
        return file.write(bytes);
      });
  logger->waitForPendingWrites();
  *shortWrites = 1;
  logger->append({"msgID=http_" + QString(200, 'z')});
  logger->append({"the next entry"});
  logger->waitForPendingWrites();

  const QStringList lines = fileLines(activeFile());
  ASSERT_GE(lines.size(), 3);
  // The cut entry's start is in the file, and the next entry still begins a line of its own, so it
  // comes back as the last line.
  EXPECT_TRUE(lines[1].startsWith("[03:04:05.678] msgID=http_z")) << lines[1].toStdString();
  EXPECT_EQ(lines.last(), "[03:04:05.678] the next entry");
}

// A full disk: the line that did not fit is taken back whole, and once
// space is freed every line of the flood follows the line that says they
// were delayed, each once, in order.
TEST_F(BridgeLoggerTest, OnAFullDiskTheNextEntryStartsOnANewLine) {
  QDir().mkpath(logsFolder());
  // 256 KiB in all. The logger then makes its folders and its start line on the mount.
  SmallMount small(logsFolder(), 256 * 1024);
  if (!small.isMounted()) GTEST_SKIP() << "cannot mount a file system here";
  auto logger = makeLogger();
  logger->waitForPendingWrites();
  // The rest of the space taken by a filler, then a flood that fills it.
  writeFile(logsFolder() + "/filler", QByteArray(160 * 1024, 'f'));
  QStringList flood;
  for (int i = 0; i < 20; ++i) flood.append(QString::number(i) + " " + QString(9000, 'w'));
  for (const QString& message : flood) logger->append({message});
  logger->waitForPendingWrites();
  ASSERT_TRUE(readFile(activeFile()).endsWith('\n')) << "no line is left half-written";
  // Fewer lines than the start line plus the flood show that the disk did fill.
  ASSERT_LT(fileLines(activeFile()).size(), 1 + flood.size()) << "the flood filled the disk";

  ASSERT_TRUE(QFile::remove(logsFolder() + "/filler"));
  logger->append({"after space was freed"});
  logger->waitForPendingWrites();
  const QStringList messages = messagesOf(fileLines(activeFile()));
  EXPECT_EQ(messages.last(), "after space was freed");
  // The filter keeps only the flood's lines. Each appears once and in order, although some were
  // written before the disk filled and the rest after.
  EXPECT_EQ(messages.filter(QRegularExpression("^\\d+ w+$")), flood) << "every line once, in order";
  const qsizetype notice = messages.indexOf(QRegularExpression(
      "^\\[Log\\] log file could not be written \\(No space left on device\\): \\d+ delayed lines follow$"));
  ASSERT_GT(notice, 0) << messages.join('\n').toStdString();
  EXPECT_LT(messages.indexOf(flood.last()), messages.indexOf("after space was freed"));
  EXPECT_GT(messages.indexOf(flood.last()), notice);
}

// An odd file moved aside into a folder with no room for a new one: the
// line says that none could be started (not that one was), and it leads the
// held lines into the file made once there is room.
TEST_F(BridgeLoggerTest, AnOddFileMovedAsideWhereNoNewOneFitsSaysSo) {
  ASSERT_TRUE(QDir().mkpath(logsFolder()));
  // The mount's root, the archive folder and the FIFO take every entry.
  SmallMount small(logsFolder(), 256 * 1024, false, 3);
  if (!small.isMounted()) GTEST_SKIP() << "cannot mount a file system here";
  ASSERT_TRUE(QDir().mkpath(logsFolder() + "/archive"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(activeFile()).constData(), 0600), 0);

  // The mount was made writable, so the FIFO can be renamed aside; what fails is making the new
  // file.
  auto logger = makeLogger();
  // A short retry interval, so the held line reaches the file soon after room is made, with no
  // further append.
  logger->setDelayedRetryInterval(std::chrono::milliseconds(20));
  logger->append({"held line"});
  logger->waitForPendingWrites();
  drainEvents();
  // The FIFO was moved and no new file could be made, so nothing stands at the path.
  ASSERT_FALSE(QFileInfo::exists(activeFile()));

  const QStringList aside =
      QDir(logsFolder()).entryList({"bridge.log.unusable-*"}, QDir::AllEntries | QDir::System | QDir::Hidden);
  ASSERT_EQ(aside.size(), 1);
  EXPECT_EQ(logger->memoryOnly(),
            (BridgeLogger::MemoryOnly{activeFile() + " cannot be created: No space left on device", true}));
  // Removing the moved-aside FIFO frees an entry. Only the timed retry can then make the file and
  // write the held line, because the test makes no further call.
  ASSERT_TRUE(QFile::remove(logsFolder() + "/" + aside.first()));
  ASSERT_TRUE(spinUntil([&] { return readFile(activeFile()).contains("held line"); }));
  const QStringList messages = messagesOf(fileLines(activeFile()));
  const QString reason = "[Log] active log file was not usable (" + activeFile() +
                         " is a FIFO, not a regular file), moved it aside to " + aside.first() +
                         ", but a new one could not be created (No space left on device); lines are kept in memory "
                         "only until it can be written";
  const qsizetype reasonAt = messages.indexOf(reason);
  EXPECT_NE(reasonAt, -1) << messages.join('\n').toStdString();
  EXPECT_LT(reasonAt, messages.indexOf("held line")) << messages.join('\n').toStdString();
  // The problem was told once across every try made before there was room.
  EXPECT_EQ(messages.count(reason), 1);
  EXPECT_EQ(logger->memoryOnly(), std::nullopt) << "the file takes lines again";
}

// ---- lines the file cannot take ---------------------------------------------------

TEST_F(BridgeLoggerTest, LinesLoggedWhileTheFolderIsReadOnlyFollowTheirNoticeOnceItIsWritable) {
  // An earlier run's file is there, but on a read-only folder it can be neither written nor moved
  // aside nor replaced.
  QDir().mkpath(logsFolder());
  writeFile(activeFile(), "[01:00:00.000] from an earlier run\n");
  auto readOnly = std::make_unique<testing::ReadOnlyFolder>(logsFolder());
  if (!readOnly->inForce()) GTEST_SKIP() << "cannot mount a file system here";
  auto logger = makeLogger();
  logger->append({"one", "two"});
  logger->append({"three"});
  logger->waitForPendingWrites();
  // The file still holds only the earlier run's line, because nothing from this run reached it.
  EXPECT_EQ(fileLines(activeFile()), QStringList{"[01:00:00.000] from an earlier run"});
  const QString readOnlyLine = "[Log] active log file is not usable (" + activeFile() +
                               " cannot be opened: Read-only file system) and could not be moved aside (Read-only "
                               "file system); lines are kept in memory only until it can be written";
  const QStringList shown = messagesOf(logger->displaySnapshot());
  // Display index 0 is the earlier run's line, read as history, so the reason leads this run's
  // lines, ahead of the start line.
  EXPECT_EQ(shown.value(1), readOnlyLine) << "said once, first";
  EXPECT_EQ(shown.mid(3), (QStringList{"one", "two", "three"})) << "the panel shows them meanwhile";

  readOnly.reset();
  // A later time for the new append, so the stamps show which lines were held and which was logged
  // now.
  clock.set(QDateTime(QDate(2025, 1, 2), QTime(3, 4, 9, 0)));
  logger->append({"four"});
  logger->waitForPendingWrites();
  const QStringList lines = fileLines(activeFile());
  // The earlier line, the notice and six held lines: the reason, the start line, "one", "two",
  // "three", and "four", which queued behind them.
  ASSERT_EQ(lines.size(), 8) << lines.join('\n').toStdString();
  EXPECT_EQ(lines[0], "[01:00:00.000] from an earlier run");
  // The notice carries the time it was written, not the time of any held line.
  EXPECT_EQ(lines[1],
            "[03:04:09.000] [Log] log file could not be written (Read-only file system): 6 delayed lines follow");
  EXPECT_EQ(lines[2], "[03:04:05.678] " + readOnlyLine);
  EXPECT_TRUE(lines[3].startsWith("[03:04:05.678] [BridgeLogger] initialized in ")) << lines[3].toStdString();
  EXPECT_EQ(lines.mid(4), (QStringList{"[03:04:05.678] one", "[03:04:05.678] two", "[03:04:05.678] three",
                                        "[03:04:09.000] four"}))
      << "each with the time it was logged";
}

TEST_F(BridgeLoggerTest, DelayedLinesAreTriedAgainWithoutAnotherLine) {
  QDir().mkpath(logsFolder());
  auto readOnly = std::make_unique<testing::ReadOnlyFolder>(logsFolder());
  if (!readOnly->inForce()) GTEST_SKIP() << "cannot mount a file system here";
  auto logger = makeLogger();
  // 20 ms, so the timed retry runs soon once the folder can be written.
  logger->setDelayedRetryInterval(std::chrono::milliseconds(20));
  logger->append({"waiting for the folder"});
  logger->waitForPendingWrites();
  // The main thread's events run while the folder is still read-only, and the line must not be in
  // the file yet.
  drainEvents();
  ASSERT_FALSE(readFile(activeFile()).contains("waiting for the folder"));

  readOnly.reset();
  // No append follows the reset, so only a timed retry can bring the line in.
  EXPECT_TRUE(spinUntil([&] { return readFile(activeFile()).contains("waiting for the folder"); }));
  const QStringList messages = messagesOf(fileLines(activeFile()));
  // Four messages: the notice, the line told while the folder was read-only, the start line and
  // the held message.
  ASSERT_EQ(messages.size(), 4) << messages.join('\n').toStdString();
  EXPECT_TRUE(messages[0].startsWith("[Log] log file could not be written ("));
  EXPECT_TRUE(messages[1].startsWith("[Log] active log file could not be created (")) << "once";
  EXPECT_EQ(messages[3], "waiting for the folder");
}

// While nothing can be written, at most 1 MiB of lines wait; the oldest
// beyond it are dropped and counted, the newest follow the notice in order.
TEST_F(BridgeLoggerTest, DelayedLinesAreBoundedAndTheDroppedOnesCounted) {
  auto failing = std::make_shared<std::atomic<bool>>(false);
  auto logger = makeLoggerFailingWhile(failing);
  logger->waitForPendingWrites();
  *failing = true;
  QStringList logged;
  // 2000 messages of about 1020 bytes each, well over the 1 MiB bound, so the oldest must be
  // dropped.
  for (int i = 0; i < 2000; ++i) {
    logged.append(QString::number(i) + ": " + QString(1000, 'x'));
    logger->append({logged.last()});
  }
  logger->displaySnapshot();  // waits for the queue without trying the file again
  *failing = false;
  logger->append({"writable again"});
  logger->waitForPendingWrites();

  const QStringList messages = everyMessageWritten();
  static const QRegularExpression noticePattern(
      "^\\[Log\\] log file could not be written \\(the write was cut short\\): (\\d+) delayed lines follow, "
      "(\\d+) older lines dropped beyond 1048576 bytes$");
  const qsizetype notice = messages.indexOf(noticePattern);
  ASSERT_GE(notice, 0) << messages.mid(0, 8).join('\n').toStdString();
  const QRegularExpressionMatch counts = noticePattern.match(messages[notice]);
  const qsizetype delayed = counts.captured(1).toLongLong();
  const qsizetype dropped = counts.captured(2).toLongLong();
  ASSERT_GT(dropped, 0);
  // The notice's two counts add up to every line held: the 2000 messages and "writable again",
  // which queued behind them.
  EXPECT_EQ(delayed + dropped, 2001) << "the 2000 lines and the one logged after them";
  // The delayed lines follow, with the lines of the rotations they cause.
  QStringList after = messages.mid(notice + 1);
  // Writing the held lines rotates the file several times. Dropping the rotation and size-check
  // lines leaves just the held lines.
  after.removeIf([](const QString& m) { return m.startsWith("[Log] rotat") || m.startsWith("[Log] archive size"); });
  EXPECT_EQ(after.size(), delayed);
  EXPECT_EQ(after.filter(QRegularExpression("^\\d+: x+$")), logged.mid(dropped)) << "the newest, in order";
  // A kept line is its time ("[03:04:05.678] "), its message and a line feed.
  const auto lineBytes = [](const QString& message) { return 15 + message.toUtf8().size() + 1; };
  qsizetype keptBytes = 0;
  for (const QString& message : after) keptBytes += lineBytes(message);
  EXPECT_LE(keptBytes, BridgeLogger::maxDelayedBytes);
  // Adding back the newest dropped line would pass the bound, so the logger dropped no more lines
  // than it had to.
  EXPECT_GT(keptBytes + lineBytes(logged[dropped - 1]), BridgeLogger::maxDelayedBytes) << "no more dropped than needed";
  EXPECT_EQ(after.last(), "writable again");
}

// Delayed lines that would carry the file past its threshold rotate it as
// often as a batch of the same lines would.
TEST_F(BridgeLoggerTest, DelayedLinesRotateTheFileAsABatchDoes) {
  auto failing = std::make_shared<std::atomic<bool>>(false);
  // The DEBUG threshold is 32768 bytes, so 100 KB of held lines need several rotations.
  auto logger = makeLoggerFailingWhile(failing, debugBundle);
  logger->waitForPendingWrites();
  *failing = true;
  QStringList logged;
  for (int i = 0; i < 100; ++i) {
    logged.append(QString::number(i) + ": " + QString(1000, 'x'));
    logger->append({logged.last()});
  }
  *failing = false;
  logger->waitForPendingWrites();

  ASSERT_GE(archiveNames().size(), 3) << "100 KB through a 32 KiB file";
  const qint64 limit = logger->maxActiveLogBytes() + 1024;
  for (const QString& name : archiveNames()) {
    EXPECT_LE(QFileInfo(archiveFolder() + "/" + name).size(), limit) << name.toStdString();
  }
  EXPECT_LE(QFileInfo(activeFile()).size(), limit);
  EXPECT_EQ(everyMessageWritten().filter(QRegularExpression("^\\d+: x+$")), logged) << "every line once, in order";
}

// The lines still waiting for the file belong to what a Clear clears.
TEST_F(BridgeLoggerTest, AClearDropsTheLinesStillWaitingForTheFile) {
  auto failing = std::make_shared<std::atomic<bool>>(false);
  auto logger = makeLoggerFailingWhile(failing);
  logger->waitForPendingWrites();
  *failing = true;
  // This line is held in memory, because the write fails.
  logger->append({"before the clear"});
  logger->waitForPendingWrites();
  *failing = false;
  std::optional<bool> cleared;
  logger->clearLogs([&](bool result) { cleared = result; });
  ASSERT_TRUE(spinUntil([&] { return cleared.has_value(); }));
  logger->append({"after the clear"});
  logger->waitForPendingWrites();

  // "before the clear" is gone from the file, dropped by the clear along with the other held
  // lines.
  EXPECT_EQ(messagesOf(fileLines(activeFile())),
            (QStringList{"[Log] cleared active log file, recent display cache reset", "after the clear"}));
}

// Descriptors run short: the open active file still takes every line, and
// the lines after a rotation (whose new file cannot be opened) wait until
// descriptors are free again. No line is lost.
TEST_F(BridgeLoggerTest, NoLineIsLostWhenDescriptorsRunShort) {
  // DEBUG, so 60 KB of messages pass the 32768-byte threshold while no descriptor is free, and the
  // rotation's new file cannot be opened.
  auto logger = makeLogger(debugBundle);
  logger->waitForPendingWrites();
  QStringList logged;
  for (int i = 0; i < 60; ++i) logged.append(QString::number(i) + ": " + QString(1000, 'x'));
  {
    const NoFreeDescriptors noneFree;
    // Without the lowered limit the test would prove nothing, so it stops here when the limit
    // could not be set.
    ASSERT_TRUE(noneFree.isInForce());
    for (const QString& message : logged) logger->append({message});
    // Waits while the limit is still in force, so the rotation and the holding of lines happen
    // without descriptors.
    logger->waitForPendingWrites();
  }
  logger->append({"descriptors free again"});
  logger->waitForPendingWrites();

  const QStringList written = everyMessageWritten();
  EXPECT_EQ(written.filter(QRegularExpression("^\\d+: x+$")), logged) << "every line once, in order";
  // The notice appears once, ahead of the held lines, after descriptors are free again.
  EXPECT_EQ(written.filter("[Log] log file could not be written (Too many open files): ").size(), 1);
  EXPECT_EQ(written.last(), "descriptors free again");
}

TEST_F(BridgeLoggerTest, ReadTextCutsAtTheNextWholeCharacter) {
  struct Case {
    const char* name;
    QByteArray character;  // placed so that the cut falls after its first byte
  };
  const Case cases[] = {{"two bytes", "\xC3\xA9"}, {"three bytes", "\xE2\x82\xAC"}, {"four bytes", "\xF0\x9F\x98\x80"}};
  // cut = 600000 - 524288 = 75712, the first byte that the read keeps.
  const qint64 total = 600000;
  const qint64 cut = total - BridgeLogger::maxReadBytes;
  for (const Case& c : cases) {
    // cut - 1 bytes of 'a' put the character's first byte just before the cut, so the cut falls on
    // its second byte.
    QByteArray bytes(cut - 1, 'a');
    bytes += c.character;
    const QByteArray tail = "rest of the line \xC3\xA9\n" + QByteArray(total, 'z');
    // Padded to exactly 600000 bytes with the rest of a line and then 'z's.
    bytes += tail.left(total - bytes.size());
    ASSERT_EQ(bytes.size(), total);
    const QString path = home.file("tail.log");
    writeFile(path, bytes);

    const QString text = BridgeLogger::readText(path, BridgeLogger::maxReadBytes);
    // The read skips the character's remaining continuation bytes: one for a two-byte character,
    // two for three, three for four.
    const qint64 skipped = c.character.size() - 1;
    EXPECT_EQ(text, QString::fromUtf8(bytes.mid(cut + skipped))) << c.name;
    EXPECT_TRUE(text.startsWith("rest of the line")) << c.name;
  }
}

TEST_F(BridgeLoggerTest, ReadTextKeepsSmallFilesWholeAndReplacesBytesThatAreNotText) {
  const QString path = home.file("small.log");
  // Shorter than maxReadBytes, so the text is the whole file, decoded.
  writeFile(path, "caf\xC3\xA9\nline two\n");
  EXPECT_EQ(BridgeLogger::readText(path, BridgeLogger::maxReadBytes), QString::fromUtf8("caf\xC3\xA9\nline two\n"));
  // With maxLines 1, readTailLines keeps only the last non-empty line; the final line feed adds no
  // empty one.
  EXPECT_EQ(BridgeLogger::readTailLines(path, 100, 1), QStringList{"line two"});

  writeFile(path, "valid\n\xFF\xFE invalid\n");
  // Each invalid byte becomes one replacement character.
  EXPECT_EQ(BridgeLogger::readText(path, BridgeLogger::maxReadBytes), QString::fromUtf8("valid\n\uFFFD\uFFFD invalid\n"));
  EXPECT_EQ(BridgeLogger::readTailLines(path, 100, 10), (QStringList{"valid", QString::fromUtf8("\uFFFD\uFFFD invalid")}));
  // A missing file reads as empty text, not as an error.
  EXPECT_EQ(BridgeLogger::readText(home.file("missing.log"), 100), QString());
}

TEST_F(BridgeLoggerTest, ABadByteKeepsTheHistoryOfTheLog) {
  QDir().mkpath(logsFolder());
  QByteArray bytes;
  // Under 40 KB in all, far below the 512 KiB read limit, so the whole file is read and the bad
  // byte costs no history.
  for (int i = 0; i < 1500; ++i) bytes += "[10:00:00.000] line " + QByteArray::number(i) + "\n";
  bytes += "bad byte: \xFF\n";
  writeFile(activeFile(), bytes);

  auto logger = makeLogger();
  const QStringList shown = logger->displaySnapshot();
  ASSERT_EQ(shown.size(), 1000);
  EXPECT_EQ(shown[0], "[10:00:00.000] line 502");
  // The bad byte shows as a replacement character; neither this line nor the lines before it are
  // lost.
  EXPECT_EQ(shown[998], QString::fromUtf8("bad byte: \uFFFD"));
  EXPECT_TRUE(shown[999].contains("[BridgeLogger] initialized in "));
  // currentLogText reads this small file whole, from its first line.
  EXPECT_TRUE(logger->currentLogText().startsWith("[10:00:00.000] line 0\n"));
}

TEST_F(BridgeLoggerTest, LargeNonAsciiLogStillFillsTheDisplayAndTheCopyText) {
  QDir().mkpath(logsFolder());
  QByteArray bytes;
  // About 700 KB, more than the 524288 bytes read, with several multi-byte characters on each
  // line.
  for (int i = 0; bytes.size() < 700000; ++i) {
    bytes += "[10:00:00.000] r\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE5\xBF\x97 " + QByteArray::number(i) + "\n";
  }
  // Lengthen the last line until the cut falls inside a character.
  while ((static_cast<unsigned char>(bytes[bytes.size() - BridgeLogger::maxReadBytes]) & 0xC0) != 0x80) {
    bytes.insert(bytes.size() - 1, 'x');
  }
  writeFile(activeFile(), bytes);

  auto logger = makeLogger();
  const QStringList shown = logger->displaySnapshot();
  EXPECT_EQ(shown.size(), 1000);
  // The copy text runs from the cut to the end, starting at the next whole character.
  EXPECT_FALSE(logger->currentLogText().isEmpty());
  EXPECT_TRUE(logger->currentLogText().endsWith("[BridgeLogger] initialized in RELEASE mode, rotation threshold=1048576 bytes, "
                                                "maintenanceInterval=3600s, retentionDays=3, archiveLimit=209715200 bytes, "
                                                "bundle=/opt/Orvanta.app, file=" + activeFile() + "\n"));
}

TEST_F(BridgeLoggerTest, BatchPastTheThresholdRotatesFirst) {
  QDir().mkpath(logsFolder());
  // 1048175 'o's and a line feed make 1048176 bytes, 400 below the threshold. That leaves room for
  // the start line but not for a 500-character message.
  const QByteArray old = QByteArray(1048576 - 400 - 1, 'o') + "\n";
  writeFile(activeFile(), old);
  auto logger = makeLogger();
  logger->waitForPendingWrites();
  // The size after the start line, which the rotating line reports.
  const qint64 beforeBatch = QFileInfo(activeFile()).size();
  ASSERT_LT(beforeBatch, 1048576);

  logger->append({QString(500, 'b')});
  logger->waitForPendingWrites();

  // One archive, named after the test clock's second.
  ASSERT_EQ(archiveNames(), QStringList{"bridge-20250102-030405.log"});
  const QString rotating = "[03:04:05.678] [Log] rotating active log at " + QString::number(beforeBatch) +
                           " bytes with threshold 1048576 bytes";
  const QByteArray archived = readFile(archiveFolder() + "/bridge-20250102-030405.log");
  EXPECT_TRUE(archived.startsWith(old));
  // The rotating line is written into the old file before it is moved, so it ends the archive.
  EXPECT_TRUE(archived.endsWith((rotating + "\n").toUtf8()));

  // The new active file opens with the rotated line and the size check, followed by the message
  // that caused the rotation.
  EXPECT_EQ(messagesOf(fileLines(activeFile())),
            (QStringList{"[Log] rotated active log into archive=bridge-20250102-030405.log bytes=" +
                             QString::number(archived.size()),
                         "[Log] archive size check passed usage=" + QString::number(archived.size()) +
                             " bytes limit=209715200 bytes files=1",
                         QString(500, 'b')}));
}

TEST_F(BridgeLoggerTest, TwoRotationsInOneSecondGetNumberedNames) {
  QDir().mkpath(logsFolder());
  // 40001 bytes, over the DEBUG threshold, so the pass rotates at once.
  writeFile(activeFile(), QByteArray(40000, 'x') + "\n");
  auto logger = makeLogger(debugBundle);
  logger->runMaintenance("app-launch");
  // Each message is about 16.3 KB. Added to the rotation lines, the second one would carry the
  // file past 32768 bytes, so the batch rotates again within the same clock second.
  logger->append({QString(16300, 'y'), QString(16300, 'y')});
  logger->waitForPendingWrites();

  // Sorted by name, they come in the order they were made.
  const QStringList names = archiveNames();
  // The second archive in the same second gets "_000001". Since '.' sorts before '_', name order
  // is the order the archives were made.
  EXPECT_EQ(names, (QStringList{"bridge-20250102-030405.log", "bridge-20250102-030405_000001.log"}));
  EXPECT_TRUE(readFile(archiveFolder() + "/" + names.value(0)).startsWith(QByteArray(40000, 'x')));
  EXPECT_TRUE(fileLines(activeFile()).last().endsWith(QString(16300, 'y')));
}

TEST_F(BridgeLoggerTest, MaintenanceOnAnEmptyFileWritesStartedAndFinishedOnly) {
  auto logger = makeLogger();
  logger->waitForPendingWrites();
  // Emptied from outside while the logger holds the file open; the pass reads its size as 0.
  writeFile(activeFile(), "");

  logger->runMaintenance("scheduled-timer");
  logger->waitForPendingWrites();

  const QString started =
      "[Log] maintenance started reason=scheduled-timer mode=RELEASE activeBytes=0 archiveFiles=0 archiveBytes=0 "
      "threshold=1048576 archiveLimit=209715200 maintenanceInterval=3600s";
  // The finished line's activeBytes is the file's size after the started line, which is the only
  // line in the emptied file.
  const qsizetype startedLineBytes = QString("[03:04:05.678] " + started + "\n").toUtf8().size();
  EXPECT_EQ(messagesOf(fileLines(activeFile())),
            (QStringList{started, "[Log] maintenance finished reason=scheduled-timer activeBytes=" +
                                      QString::number(startedLineBytes) +
                                      " archiveFiles=0 archiveBytes=0 expiredDeleted=0 expiredReclaimed=0 "
                                      "sizeDeleted=0 sizeReclaimed=0 archiveLimit=209715200 maintenanceInterval=3600s"}));
  EXPECT_TRUE(archiveNames().isEmpty());
}

TEST_F(BridgeLoggerTest, PassRotatesAFileExactlyAtItsThreshold) {
  auto logger = makeLogger(debugBundle);
  logger->waitForPendingWrites();
  // 32767 'x's and a line feed make exactly 32768 bytes, the DEBUG threshold itself.
  writeFile(activeFile(), QByteArray(32767, 'x') + "\n");

  logger->runMaintenance("app-launch");
  logger->waitForPendingWrites();

  ASSERT_EQ(archiveNames(), QStringList{"bridge-20250102-030405.log"});
  const QStringList archived = messagesOf(fileLines(archiveFolder() + "/bridge-20250102-030405.log"));
  ASSERT_GE(archived.size(), 2);
  // The started line is written before the rotation, so it sees all 32768 bytes and ends up in the
  // archive just ahead of the rotating line.
  EXPECT_TRUE(archived[archived.size() - 2].startsWith("[Log] maintenance started reason=app-launch mode=DEBUG "
                                                       "activeBytes=32768 archiveFiles=0 archiveBytes=0"));
  EXPECT_TRUE(archived.last().startsWith("[Log] rotating active log at ")) << archived.last().toStdString();
  const QStringList active = messagesOf(fileLines(activeFile()));
  ASSERT_EQ(active.size(), 4) << active.join('\n').toStdString();
  EXPECT_TRUE(active[0].startsWith("[Log] rotated active log into archive=bridge-20250102-030405.log bytes="));
  EXPECT_TRUE(active[1].startsWith("[Log] archive size check passed usage="));  // after the rotation
  EXPECT_TRUE(active[2].startsWith("[Log] archive size check passed usage="));  // the pass's own check
  EXPECT_TRUE(active[3].startsWith("[Log] maintenance finished reason=app-launch activeBytes="));
  EXPECT_TRUE(active[3].contains(" archiveFiles=1 ")) << active[3].toStdString();
}

TEST_F(BridgeLoggerTest, ArchivesOlderThanThreeDaysArePruned) {
  auto logger = makeLogger();
  logger->waitForPendingWrites();
  const QDateTime now = clock.now();
  // Four days old, past the three-day retention.
  makeArchive("bridge-old.log", 1234, now.addDays(-4));
  makeArchive("bridge-recent.log", 99, now.addDays(-2));
  // One minute younger than three days, so it stays.
  makeArchive("bridge-edge.log", 7, now.addDays(-3).addSecs(60));

  logger->runMaintenance("scheduled-timer");
  logger->waitForPendingWrites();

  EXPECT_EQ(archiveNames(), (QStringList{"bridge-edge.log", "bridge-recent.log"}));
  const QStringList messages = messagesOf(fileLines(activeFile()));
  EXPECT_TRUE(messages.contains("[Log] pruned expired archives deleted=1 reclaimed=1234 bytes retentionDays=3"));
  // 99 + 7 = 106 bytes remain in the two archives that are left.
  EXPECT_TRUE(messages.last().contains(" archiveFiles=2 archiveBytes=106 expiredDeleted=1 expiredReclaimed=1234 "
                                       "sizeDeleted=0 sizeReclaimed=0 "))
      << messages.last().toStdString();
}

TEST_F(BridgeLoggerTest, OldestArchivesArePrunedWhileTheFolderIsOverItsLimit) {
  auto logger = makeLogger();
  logger->waitForPendingWrites();
  const QDateTime now = clock.now();
  // 80 + 60 + 70 million make 210000000 bytes, just over the 209715200 limit. The oldest archive
  // is bridge-b, at an hour old.
  makeArchive("bridge-a.log", 80'000'000, now.addSecs(-60));
  makeArchive("bridge-b.log", 60'000'000, now.addSecs(-3600));
  // Archives in subfolders count too.
  makeArchive("sub/bridge-c.log", 70'000'000, now.addSecs(-1800));

  logger->runMaintenance("scheduled-timer");
  logger->waitForPendingWrites();

  // Removing bridge-b alone brings usage down to 150000000 bytes, under the limit, so the other
  // two stay.
  EXPECT_FALSE(QFile::exists(archiveFolder() + "/bridge-b.log"));
  EXPECT_TRUE(QFile::exists(archiveFolder() + "/sub/bridge-c.log"));
  EXPECT_TRUE(QFile::exists(archiveFolder() + "/bridge-a.log"));
  const QStringList messages = messagesOf(fileLines(activeFile()));
  EXPECT_TRUE(messages.contains("[Log] pruned archive files by size deleted=1 reclaimed=60000000 bytes "
                                "previousArchiveUsage=210000000 bytes remaining=150000000 limit=209715200 bytes"))
      << messages.join('\n').toStdString();
}

TEST_F(BridgeLoggerTest, OnlyBridgeLogFilesCountAsArchives) {
  auto logger = makeLogger();
  logger->waitForPendingWrites();
  const QDateTime now = clock.now();
  // Only bridge-1 (10 bytes) and deep/er/bridge-2 (20 bytes) count, for 30 bytes in 2 files. The
  // others differ by extension, by the case of the extension, by how the name starts, or by lying
  // in or under a hidden entry.
  makeArchive("bridge-1.log", 10, now);
  makeArchive("deep/er/bridge-2.log", 20, now);
  makeArchive("bridge-3.txt", 40, now);
  makeArchive("bridge-4.LOG", 80, now);
  makeArchive("other.log", 160, now);
  makeArchive(".bridge-5.log", 320, now);
  makeArchive(".hidden/bridge-6.log", 640, now);

  logger->runMaintenance("scheduled-timer");
  logger->waitForPendingWrites();

  const QStringList messages = messagesOf(fileLines(activeFile()));
  EXPECT_TRUE(messages.contains("[Log] archive size check passed usage=30 bytes limit=209715200 bytes files=2"))
      << messages.join('\n').toStdString();
}

TEST_F(BridgeLoggerTest, RotationRecreatesAMissingArchiveFolder) {
  auto logger = makeLogger(debugBundle);
  logger->waitForPendingWrites();
  // The archive folder is gone by the time the rotation needs it.
  ASSERT_TRUE(QDir(archiveFolder()).removeRecursively());
  // 40001 bytes, past the DEBUG threshold, so the next append rotates.
  writeFile(activeFile(), QByteArray(40000, 'x') + "\n");

  logger->append({"next"});
  logger->append({"and another"});
  logger->waitForPendingWrites();

  EXPECT_EQ(archiveNames(), QStringList{"bridge-20250102-030405.log"});
  const QStringList messages = messagesOf(fileLines(activeFile()));
  EXPECT_TRUE(messages.first().startsWith("[Log] rotated active log into archive=bridge-20250102-030405.log"));
  EXPECT_FALSE(messages.join('\n').contains("archive move failed"));
  // Both messages arrive after the rotation's lines.
  EXPECT_EQ(messages.mid(messages.size() - 2), (QStringList{"next", "and another"}));
}

TEST_F(BridgeLoggerTest, FailedMoveKeepsTheActiveFileAndSaysSo) {
  auto logger = makeLogger(debugBundle);
  logger->waitForPendingWrites();
  ASSERT_TRUE(QDir(archiveFolder()).removeRecursively());
  // A plain file stands in the archive folder's place, so the active file cannot be moved into it.
  writeFile(archiveFolder(), "a plain file where the folder should be");
  const QByteArray old = QByteArray(40000, 'x') + "\n";
  writeFile(activeFile(), old);

  logger->append({"next"});
  logger->waitForPendingWrites();

  const QByteArray active = readFile(activeFile());
  // The old content stays at the start of the active file, and the new lines follow it.
  EXPECT_TRUE(active.startsWith(old));
  const QStringList messages = messagesOf(fileLines(activeFile()));
  EXPECT_TRUE(messages.contains("[Log] archive move failed, recreated active log if needed"));
  EXPECT_EQ(messages.last(), "next");
}

TEST_F(BridgeLoggerTest, QueuedWritesReachTheFileBeforeQuitting) {
  auto logger = makeLogger();
  // 200 batches, each queued at once; the wait returns only when all of them have reached the
  // file.
  for (int batch = 0; batch < 200; ++batch) logger->append({"batch " + QString::number(batch)});
  logger->waitForPendingWrites();
  EXPECT_EQ(messagesOf(fileLines(activeFile())).mid(1), numbered("batch ", 0, 200));

  for (int batch = 200; batch < 400; ++batch) logger->append({"batch " + QString::number(batch)});
  // The logger is destroyed with 200 batches still queued. Its destructor runs them first, so the
  // file ends with all 400.
  logger.reset();
  EXPECT_EQ(messagesOf(fileLines(activeFile())).mid(1), numbered("batch ", 0, 400));
}

}  // namespace
}  // namespace orvanta
