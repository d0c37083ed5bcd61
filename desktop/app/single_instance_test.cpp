// The one-copy rule inside one process: two SingleInstance objects over the
// same lock file and socket behave like two copies of the program.

#include "app/single_instance.hpp"

#include "testing/event_loop.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <unistd.h>

namespace orvanta {
namespace {

using Role = SingleInstance::Role;

// The fixture gives each test its own home, so the lock and socket of one test cannot reach
// another.
class SingleInstanceTest : public ::testing::Test {
protected:
  // These paths bypass defaultPaths and point straight at the fixture's runtime folder.
  SingleInstance::Paths paths() const {
    return {home.runtimeDir() + QStringLiteral("/orvanta.lock"), home.runtimeDir() + QStringLiteral("/orvanta.sock")};
  }

  testing::TempHome home;
};

// This expects defaultPaths to resolve to the fixture's runtime folder when that path is short.
TEST_F(SingleInstanceTest, DefaultPathsLieInTheRuntimeFolder) {
  const SingleInstance::Paths defaults = SingleInstance::defaultPaths();
  EXPECT_EQ(defaults.lockFile, home.runtimeDir() + "/orvanta.lock");
  EXPECT_EQ(defaults.socket, home.runtimeDir() + "/orvanta.sock");
}

TEST_F(SingleInstanceTest, SocketOfATooLongRuntimeFolderGoesToTheTemporaryFolder) {
  // A 100-character folder name plus "/" and "/orvanta.sock" adds at least 114 bytes, which is
  // over 107 whatever the base length.
  const QString deep = home.runtimeDir() + QLatin1Char('/') + QString(100, QLatin1Char('r'));
  ASSERT_TRUE(QDir().mkpath(deep));
  // Owner-only permissions let QStandardPaths accept the folder as the runtime location.
  QFile::setPermissions(deep, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  qputenv("XDG_RUNTIME_DIR", deep.toUtf8());
  const SingleInstance::Paths defaults = SingleInstance::defaultPaths();
  EXPECT_EQ(defaults.lockFile, deep + "/orvanta.lock");
  EXPECT_EQ(defaults.socket, QDir::tempPath() + QStringLiteral("/orvanta-%1.sock").arg(::getuid()));
  // The fallback itself must fit, or listen() would refuse it.
  EXPECT_LE(QFile::encodeName(defaults.socket).size(), SingleInstance::maxSocketPathBytes);
}

TEST_F(SingleInstanceTest, SecondCopyAsksTheRunningOneToActivate) {
  SingleInstance running(paths());
  int activations = 0;
  QObject::connect(&running, &SingleInstance::activateRequested, [&] { ++activations; });
  ASSERT_EQ(running.claim(), Role::running);
  EXPECT_TRUE(running.isListening());

  // Two launches show the server keeps serving after the first client disconnects. Each `second`
  // never holds the lock.
  for (int launch = 1; launch <= 2; ++launch) {
    SingleInstance second(paths());
    EXPECT_EQ(second.claim(), Role::handedOff);
    EXPECT_FALSE(second.isListening());
    // activations is cumulative, so launch n waits for the count to reach n.
    EXPECT_TRUE(testing::spinUntil([&] { return activations == launch; }));
  }
  // After draining, a late or duplicate request would push the count past 2.
  testing::drainEvents();
  EXPECT_EQ(activations, 2);
}

TEST_F(SingleInstanceTest, StaleSocketIsReplacedAndTheLockAndSocketGoWithTheRunningCopy) {
  {
    // An ordinary empty file stands in for a leftover socket. listen() must remove it before it
    // can bind.
    QFile stale(paths().socket);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
  }
  {
    SingleInstance running(paths());
    ASSERT_EQ(running.claim(), Role::running);
    EXPECT_TRUE(running.isListening());
  }
  // Destroying `running` releases the lock and closes the server, and both files go with them.
  EXPECT_FALSE(QFileInfo::exists(paths().lockFile));
  EXPECT_FALSE(QFileInfo::exists(paths().socket));
  SingleInstance next(paths());
  EXPECT_EQ(next.claim(), Role::running);
}

TEST_F(SingleInstanceTest, CopyThatHoldsTheLockButDoesNotAnswerIsReportedAfterTheHandOffTime) {
  // This process is alive, so the lock is not stale, but nothing listens. The second copy
  // therefore retries for the whole hand-off time.
  QLockFile holder(paths().lockFile);
  ASSERT_TRUE(holder.tryLock(0));
  SingleInstance second(paths());
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(second.claim(), Role::unreachable);
  // Only a lower bound is checked, since the last attempt can overrun the deadline.
  EXPECT_GE(clock.elapsed(), SingleInstance::handOffTimeoutMs);
}

TEST_F(SingleInstanceTest, UnusableLockFolderRunsWithoutTheRule) {
  // The "missing" folder is never created, so locking fails with an error other than
  // LockFailedError.
  SingleInstance::Paths nowhere{home.file("missing/orvanta.lock"), home.file("missing/orvanta.sock")};
  SingleInstance copy(nowhere);
  EXPECT_EQ(copy.claim(), Role::running);
}

}  // namespace
}  // namespace orvanta
