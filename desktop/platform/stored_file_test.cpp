// Files the program keeps its state in are used only when they are regular
// files or links to one; anything else is named and left alone, without
// being opened.

#include "platform/stored_file.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>

namespace orvanta {
namespace {

// A folder holding "regular" (ten digits) and "fifo".
void makeRegularFileAndFifo(const QTemporaryDir& dir) {
  // A fatal assertion in a helper ends only the helper; the calling test goes on, already marked
  // failed.
  ASSERT_TRUE(dir.isValid());
  QFile file(dir.filePath("regular"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // Ten bytes, so maxBytes 10 passes and 9 fails.
  file.write("0123456789");
  file.close();
  // mkfifo creates the FIFO without opening it, so creating it cannot block.
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
}

TEST(StoredFileTest, OnlyRegularFilesAndLinksToThemAreUsable) {
  QTemporaryDir dir;
  makeRegularFileAndFifo(dir);
  const QString regular = dir.filePath("regular");
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
  ASSERT_TRUE(QFile::link(regular, dir.filePath("to-regular")));
  // to-link leads to to-regular, which leads to regular; the check must follow every link on the
  // way.
  ASSERT_TRUE(QFile::link(dir.filePath("to-regular"), dir.filePath("to-link")));
  // /dev/null is a character device; a link to it must be refused, not measured.
  ASSERT_TRUE(QFile::link("/dev/null", dir.filePath("to-device")));
  ASSERT_TRUE(QFile::link(dir.filePath("fifo"), dir.filePath("to-fifo")));
  // "gone" is never created, so to-nothing dangles.
  ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("to-nothing")));

  const struct {
    const char* name;
    std::optional<qint64> maxBytes;
    QString usedPath;  // empty: not usable
    const char* problem;
  } cases[] = {
      {"missing", std::nullopt, dir.filePath("missing"), ""},
      {"regular", std::nullopt, regular, ""},
      {"regular", 10, regular, ""},
      {"regular", 9, {}, "is too large (10 bytes; at most 9)"},
      {"to-regular", std::nullopt, regular, ""},
      {"to-link", std::nullopt, regular, ""},
      {"to-regular", 9, {}, "is too large (10 bytes; at most 9)"},
      {"fifo", std::nullopt, {}, "is a FIFO, not a regular file"},
      {"folder", std::nullopt, {}, "is a folder, not a regular file"},
      {"/dev/null", std::nullopt, {}, "is a character device, not a regular file"},
      {"to-device", std::nullopt, {}, "is a link to a character device"},
      {"to-fifo", std::nullopt, {}, "is a link to a FIFO"},
      {"to-nothing", std::nullopt, {}, "is a link that leads nowhere"},
  };
  for (const auto& c : cases) {
    // Names starting with '/' are used as absolute paths; all others are placed in the temporary
    // folder.
    const QString path = c.name[0] == '/' ? QString::fromLatin1(c.name) : dir.filePath(c.name);
    SCOPED_TRACE(path.toStdString());
    const StoredFileCheck check = checkStoredFile(path, c.maxBytes);
    // Usable exactly when an expected path is given; on a mismatch the problem text is printed.
    EXPECT_EQ(check.usable(), !c.usedPath.isEmpty()) << check.problem.toStdString();
    if (check.usable()) {
      // Canonical paths compare equal however the folder is reached. For the missing case both
      // sides give an empty canonical path, since that file does not exist.
      EXPECT_EQ(QFileInfo(check.path).canonicalFilePath(), QFileInfo(c.usedPath).canonicalFilePath());
      // Skips the missing case, which has no file to examine.
      if (QFileInfo(check.path).exists()) {
        EXPECT_FALSE(QFileInfo(check.path).isSymLink()) << "the link's target";
      }
    } else {
      // The problem starts with the path, a space and the expected words; startsWith allows a
      // system error text after them.
      EXPECT_TRUE(check.problem.startsWith(path + " " + c.problem)) << check.problem.toStdString();
    }
  }
  // The FIFO still exists after every case has looked at it.
  EXPECT_TRUE(QFileInfo(dir.filePath("fifo")).exists()) << "looked at, never opened or removed";
}

// The regular file is handed to a QFile that owns its descriptor; anything
// else leaves the QFile closed, with the outcome that says why.
TEST(StoredFileTest, ARegularFileOpensIntoAQFileThatOwnsItsDescriptor) {
  QTemporaryDir dir;
  makeRegularFileAndFifo(dir);
  const QString regular = dir.filePath("regular");

  QFile opened;
  const RegularFileOpen outcome = openRegularFile(opened, regular, O_RDONLY, QIODevice::ReadOnly);
  ASSERT_TRUE(outcome.opened());
  // Empty because the QFile now owns the descriptor.
  EXPECT_FALSE(outcome.fd.isOpen()) << "the QFile holds the descriptor";
  EXPECT_EQ(opened.readAll(), "0123456789");
  // The number is taken before closing; afterwards F_GETFD on it fails with -1, since nothing else
  // opened a descriptor in between.
  const int fd = opened.handle();
  opened.close();
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "closed with the QFile";

  const struct {
    const char* name;
    RegularFileOpen::Outcome outcome;
  } refused[] = {{"fifo", RegularFileOpen::Outcome::notRegular}, {"missing", RegularFileOpen::Outcome::missing}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    QFile file;
    EXPECT_EQ(openRegularFile(file, dir.filePath(c.name), O_RDONLY, QIODevice::ReadOnly).outcome, c.outcome);
    // A refusal never hands the QFile a descriptor.
    EXPECT_FALSE(file.isOpen());
  }
}

}  // namespace
}  // namespace orvanta
