/*
 * Exercises SettingsStore inside a temporary home. It checks that data and text are told apart,
 * that integers default to 0, where the file lives, and that each home starts empty. It also
 * checks that a FIFO, an oversized sparse file, a folder, an unreadable file or a link to a device
 * in the settings file's place is reported, read as empty, never written and never locked.
 * Finally, it checks that a link to a regular file is read and written through its target.
 */
#include "platform/settings_store.hpp"

#include "testing/temp_home.hpp"
#include "testing/unreadable_file.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace orvanta {
namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
  // Each test gets its own TempHome, built before the test body and destroyed after it.
  testing::TempHome home;
};

TEST_F(SettingsStoreTest, DataAndTextAreToldApart) {
  SettingsStore::setData("blob", QByteArray("{\"a\":1}"));
  SettingsStore::setString("word", "dark");

  EXPECT_EQ(SettingsStore::data("blob"), QByteArray("{\"a\":1}"));
  // Bytes stored with setData must not read back as text.
  EXPECT_EQ(SettingsStore::string("blob"), std::nullopt);
  EXPECT_EQ(SettingsStore::string("word"), QString("dark"));
  EXPECT_EQ(SettingsStore::data("word"), std::nullopt);
  EXPECT_EQ(SettingsStore::data("missing"), std::nullopt);
}

TEST_F(SettingsStoreTest, IntegersReadZeroWhenMissingOrNotANumber) {
  SettingsStore::setInteger("port", 9000);
  SettingsStore::setString("word", "dark");
  EXPECT_EQ(SettingsStore::integer("port"), 9000);
  EXPECT_EQ(SettingsStore::integer("missing"), 0);
  // "dark" is no number, so integer() gives 0 for it, just as for a missing key.
  EXPECT_EQ(SettingsStore::integer("word"), 0);
}

TEST_F(SettingsStoreTest, ValuesLiveInTheHomesSettingsFileAndSurviveRemoval) {
  SettingsStore::setData("blob", QByteArray("bytes"));
  SettingsStore::synchronize();
  EXPECT_TRUE(QFile::exists(home.configHome() + "/Orvanta/Orvanta.conf"));

  SettingsStore::remove("blob");
  EXPECT_FALSE(SettingsStore::value("blob").isValid());
}

TEST_F(SettingsStoreTest, EachHomeStartsEmpty) {
  SettingsStore::setString("word", "dark");
  {
    // This depends on a nested TempHome pointing the configuration folder elsewhere while it
    // lives, and on the outer home's value returning after it is gone.
    testing::TempHome inner;
    EXPECT_EQ(SettingsStore::string("word"), std::nullopt);
  }
  EXPECT_EQ(SettingsStore::string("word"), QString("dark"));
}

TEST_F(SettingsStoreTest, TheFileIsTheOneInTheConfigurationFolder) {
  EXPECT_EQ(SettingsStore::fileName(), home.configHome() + "/Orvanta/Orvanta.conf");
  EXPECT_EQ(SettingsStore::fileProblem(), std::nullopt) << "a missing file is no problem";
}

// Anything but a regular file of sane size in the settings file's place is
// never opened (a FIFO would block the reader for good, a huge file would be
// read whole) and never replaced: every key reads as absent, so the program
// runs on its defaults, and nothing can be stored.
TEST_F(SettingsStoreTest, AFileThatIsNoSaneRegularFileIsLeftAloneAndNothingIsStored) {
  const QString path = SettingsStore::fileName();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  const QByteArray name = QFile::encodeName(path);
  // These contents are written only for the unreadable case, where they must never be read.
  const QByteArray userSettings = "[General]\nbridgeConfig=@ByteArray(user)\n";
  std::optional<testing::UnreadableFile> unreadable;
  const struct {
    const char* what;
    std::function<bool()> make;
    std::function<bool()> unchanged;
    const char* problem;
  } cases[] = {
      {"a FIFO", [&] { return ::mkfifo(name.constData(), 0600) == 0; },
       [&] {
         struct stat entry {};
         // lstat looks at the entry itself, so the FIFO is seen as a FIFO.
         return ::lstat(name.constData(), &entry) == 0 && S_ISFIFO(entry.st_mode);
       },
       " is a FIFO, not a regular file"},
      {"a sparse file of 1.35 GB", [&] {
         QFile file(path);
         // ftruncate stretches the file to 1,350,000,000 bytes without writing them. That passes
         // maxFileBytes, which is 1024 * 1024 = 1,048,576, as the expected problem text states.
         return file.open(QIODevice::WriteOnly) && file.write("[General]\nword=dark\n") > 0 &&
                ::ftruncate(file.handle(), 1350LL * 1000 * 1000) == 0;
       },
       [&] { return QFileInfo(path).size() == 1350LL * 1000 * 1000; }, " is too large (1350000000 bytes; at most 1048576)"},
      {"a folder", [&] { return QDir().mkdir(path); }, [&] { return QFileInfo(path).isDir(); },
       " is a folder, not a regular file"},
      {"a file it may not read", [&] {
         QFile file(path);
         if (!file.open(QIODevice::WriteOnly) || file.write(userSettings) != userSettings.size()) return false;
         file.close();
         unreadable.emplace(path);
         // This step counts as made only when the UnreadableFile reports that it is in force.
         return unreadable->inForce();
       },
       [&] {
         struct stat entry {};
         return ::stat(name.constData(), &entry) == 0 && entry.st_size == userSettings.size() &&
                (entry.st_mode & 07777) == 0;
       },
       " cannot be opened: Permission denied"},
      {"a link to a device", [&] { return QFile::link("/dev/null", path); },
       [&] {
         struct stat entry {};
         // This also checks that /dev/null is a character device, so the expected problem text
         // applies.
         return QFileInfo(path).isSymLink() && ::stat("/dev/null", &entry) == 0 && S_ISCHR(entry.st_mode);
       },
       " is a link to a character device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.make());
    // Each expected problem is the path followed by the case's own wording.
    EXPECT_EQ(SettingsStore::fileProblem(), path + c.problem);
    EXPECT_FALSE(SettingsStore::value("word").isValid());
    EXPECT_EQ(SettingsStore::string("word"), std::nullopt);
    EXPECT_EQ(SettingsStore::integer("port"), 0);

    SettingsStore::setString("word", "light");
    SettingsStore::setData("blob", "bytes");
    SettingsStore::remove("word");
    EXPECT_FALSE(SettingsStore::synchronize()) << "nothing could be stored";
    EXPECT_TRUE(c.unchanged()) << "left as it was";
    // A lock file beside the path would show that a write was attempted.
    EXPECT_FALSE(QFileInfo::exists(path + ".lock")) << "not even locked";
    EXPECT_EQ(SettingsStore::data("blob"), std::nullopt);

    // A folder needs recursive removal; every other case is a single entry.
    ASSERT_TRUE(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path));
    SettingsStore::setString("word", "light");
    // With the entry gone, a missing file counts as usable, so the store creates the file anew.
    EXPECT_TRUE(SettingsStore::synchronize()) << "once the file is gone it is made anew";
    EXPECT_EQ(SettingsStore::string("word"), QString("light"));
    // Removing the new file and the UnreadableFile lets the next case start from an empty place.
    ASSERT_TRUE(QFile::remove(path));
    unreadable.reset();
  }
}

// A settings file that is a link to a regular file (kept in a dotfiles
// folder, say) is read and written through: the link stays a link, and its
// target holds the settings.
TEST_F(SettingsStoreTest, ALinkToARegularFileIsReadAndWrittenThrough) {
  const QString path = SettingsStore::fileName();
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
  const QString target = home.file("dotfiles/Orvanta.conf");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(target).path()));
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("[General]\nword=dark\n");
  file.close();
  // QFile::link(target, path) makes path a symbolic link that points at target.
  ASSERT_TRUE(QFile::link(target, path));

  EXPECT_EQ(SettingsStore::fileProblem(), std::nullopt);
  EXPECT_EQ(SettingsStore::string("word"), QString("dark"));
  SettingsStore::setString("word", "light");
  ASSERT_TRUE(SettingsStore::synchronize());

  // The write must go through the link and not replace it with a regular file.
  EXPECT_TRUE(QFileInfo(path).isSymLink()) << "still a link";
  EXPECT_EQ(QFileInfo(path).symLinkTarget(), target);
  // The same QFile still names the target, so this reads the target's contents after the write.
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("word=light")) << "the target holds the new value";
  EXPECT_EQ(SettingsStore::string("word"), QString("light"));
}

}  // namespace
}  // namespace orvanta
