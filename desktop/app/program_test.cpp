// The real program, started as users start it, in a temporary home on free
// ports (offscreen): it serves the REST API, takes an extension instance,
// copies the core's lines into bridge.log, quits cleanly on SIGTERM, SIGINT
// and SIGHUP, and runs only once per user.

#include "host/bridge_logger.hpp"
#include "host/service_config.hpp"
#include "host/testing/extension_client.hpp"
#include "host/testing/ports.hpp"
#include "testing/event_loop.hpp"
#include "testing/temp_home.hpp"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <signal.h>

#include <memory>
#include <vector>

namespace orvanta {
namespace {

using testing::spinUntil;

// Generous: a sanitizer build starts slowly.
constexpr int startLimitMs = 60000;
constexpr int exitLimitMs = 30000;

struct HttpAnswer {
  int status = 0;
  QByteArray body;
};

// One GET on 127.0.0.1:port; status 0 when nothing answered.
HttpAnswer get(quint16 port, const QByteArray& target) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  if (!socket.waitForConnected(2000)) return {};
  socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  QByteArray reply;
  while (socket.waitForReadyRead(5000)) reply += socket.readAll();
  reply += socket.readAll();
  const qsizetype headerEnd = reply.indexOf("\r\n\r\n");
  const QList<QByteArray> statusLine = reply.left(reply.indexOf("\r\n")).split(' ');
  if (headerEnd < 0 || statusLine.size() < 2) return {};
  return {statusLine[1].toInt(), reply.mid(headerEnd + 4)};
}

// One run of the program in the test's home.
class Program {
public:
  Program() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process_.setProcessEnvironment(environment);
    process_.setProgram(QStringLiteral(ORVANTA_PROGRAM));
  }
  // Started as from a shell that names no platform, with DISPLAY set to
  // display (unset when empty) and no Wayland display.
  explicit Program(const QString& display) : Program() {
    QProcessEnvironment environment = process_.processEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("DISPLAY"));
    if (!display.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), display);
    process_.setProcessEnvironment(environment);
  }
  ~Program() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(exitLimitMs);
    }
  }

  void setWorkingDirectory(const QString& directory) { process_.setWorkingDirectory(directory); }
  void start() {
    process_.start();
    ASSERT_TRUE(process_.waitForStarted(exitLimitMs));
  }
  bool isRunning() const { return process_.state() == QProcess::Running; }
  void signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }
  bool waitForExit(int limitMs = exitLimitMs) {
    return spinUntil([&] { return process_.state() == QProcess::NotRunning; }, limitMs);
  }
  bool exitedCleanly() const { return process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0; }
  int exitCode() const { return process_.exitCode(); }
  // What the program wrote to standard error so far.
  QString standardError() { return QString::fromLocal8Bit(process_.readAllStandardError()); }
  // What the program wrote, for failure messages.
  std::string output() {
    return (process_.readAllStandardOutput() + process_.readAllStandardError()).toStdString();
  }

private:
  QProcess process_;
};

class ProgramTest : public ::testing::Test {
protected:
  void SetUp() override {
    config.save();
  }

  quint16 port(const ServiceConfig& service) const { return static_cast<quint16>(service.addresses[0].port); }
  quint16 restPort() const { return port(config.restAPI); }

  bool restAnswers() const { return get(restPort(), "/api/v1/x/instances").status == 200; }

  // The core's lines logged before the service manager's first look at its
  // log (just after the start) count as seen and are never copied. Waits
  // until a line the core logs now reaches the log file, so that what the
  // test makes the core log afterwards is copied too. Each try makes the
  // core log one "[REST] bridge resolve failed" line (no instance to ask).
  bool coreLinesAreCopied() const {
    return spinUntil(
        [&] {
          get(restPort(), "/api/v1/x/timeline");
          return spinUntil([&] { return bridgeLog().contains("[REST] bridge resolve failed"); }, 2500);
        },
        startLimitMs);
  }

  QString bridgeLog() const {
    QFile file(home.dataHome() + QStringLiteral("/TarnlinkMac/Logs/bridge.log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  testing::TempHome home;
  const BridgeConfig config{ServiceConfig{{ListenAddress{"127.0.0.1", testing::freePort(), true}}},
                            ServiceConfig{{ListenAddress{"127.0.0.1", testing::freePort(), true}}},
                            ServiceConfig{{ListenAddress{"127.0.0.1", testing::freePort(), true}}}};
};

TEST_F(ProgramTest, ServesTakesAnInstanceAndQuitsCleanlyOnSigterm) {
  Program program;
  program.start();
  ASSERT_TRUE(spinUntil([&] { return restAnswers() || !program.isRunning(); }, startLimitMs)) << program.output();
  ASSERT_TRUE(program.isRunning()) << program.output();
  EXPECT_EQ(get(restPort(), "/api/v1/x/instances").body.trimmed(), "[]");
  ASSERT_TRUE(coreLinesAreCopied()) << bridgeLog().toStdString();

  testing::ExtensionClient extension;
  ASSERT_TRUE(extension.connectAndHello(port(config.wrenfoldWS),
                                        {.clientName = "wrenfold", .instanceId = "e2e-instance"}));
  EXPECT_TRUE(get(restPort(), "/api/v1/x/instances").body.contains("\"instanceId\":\"e2e-instance\""));
  // The core's lines reach the log with the next poll (every 2 s).
  ASSERT_TRUE(spinUntil([&] { return bridgeLog().contains("[WS] hello: client=wrenfold instance=e2e-instance"); },
                        startLimitMs))
      << bridgeLog().toStdString();

  program.signal(SIGTERM);
  ASSERT_TRUE(program.waitForExit()) << program.output();
  EXPECT_TRUE(program.exitedCleanly()) << program.exitCode() << "\n" << program.output();

  const QString log = bridgeLog();
  EXPECT_TRUE(log.contains("[BridgeLogger] initialized in RELEASE mode"));
  EXPECT_TRUE(log.contains("[TarnlinkMac] Config saved to " + home.path() + "/.config/tarnlink/config.json"));
  EXPECT_TRUE(log.contains("[Log] maintenance started reason=app-launch "));
  EXPECT_TRUE(log.contains("[Log] scheduled maintenance timer armed interval=3600s"));
  for (const QString& line : log.split('\n')) {
    if (line.contains("[WS] hello: client=wrenfold instance=e2e-instance")) {
      EXPECT_TRUE(line.contains("] [TarnlinkCore] ")) << line.toStdString();
    }
  }
  EXPECT_FALSE(testing::accepts(restPort())) << "the core ended with the process";
}

// Started directly without a display it can reach (none named, or one that
// does not answer), the program runs offscreen and says so in one line: it
// serves the REST API and quits cleanly on SIGTERM.
TEST_F(ProgramTest, WithoutAReachableDisplayItRunsOffscreenAndSaysSo) {
  int unused = 4093;
  while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unused))) ++unused;
  const QString offscreen = ": Orvanta runs without its window (offscreen)";
  const struct {
    const char* what;
    QString display;
    QString line;
  } cases[] = {
      {"no display named", "", "no display found (neither DISPLAY nor WAYLAND_DISPLAY is set)" + offscreen},
      {"a display that does not answer", ":" + QString::number(unused),
       "no display could be reached (DISPLAY=:" + QString::number(unused) + ")" + offscreen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Program program(c.display);
    program.start();
    ASSERT_TRUE(spinUntil([&] { return restAnswers() || !program.isRunning(); }, startLimitMs)) << program.output();
    ASSERT_TRUE(program.isRunning()) << program.output();
    EXPECT_EQ(get(restPort(), "/api/v1/x/instances").status, 200);
    program.signal(SIGTERM);
    ASSERT_TRUE(program.waitForExit()) << program.output();
    EXPECT_TRUE(program.exitedCleanly()) << program.exitCode() << "\n" << program.output();
    const QString errors = program.standardError();
    EXPECT_EQ(errors.toStdString(), (c.line + "\n").toStdString()) << "that line alone, no warning of Qt's";
  }
}

// SIGHUP: the end of the desktop session.
TEST_F(ProgramTest, SigintAndSighupQuitLikeTheQuitItem) {
  for (const int quitSignal : {SIGINT, SIGHUP}) {
    Program program;
    program.start();
    ASSERT_TRUE(spinUntil([&] { return restAnswers() || !program.isRunning(); }, startLimitMs)) << program.output();
    program.signal(quitSignal);
    ASSERT_TRUE(program.waitForExit()) << program.output();
    EXPECT_TRUE(program.exitedCleanly()) << "signal " << quitSignal << ": " << program.exitCode() << "\n"
                                         << program.output();
    EXPECT_TRUE(bridgeLog().contains("[Log] scheduled maintenance timer armed interval=3600s"));
  }
}

// Whichever signal ends the program, a call the core logged just before
// it reaches bridge.log once, after the lines logged before it.
TEST_F(ProgramTest, TheCoresLastLinesReachTheLogOnEveryQuitSignal) {
  for (const int quitSignal : {SIGTERM, SIGINT, SIGHUP}) {
    Program program;
    program.start();
    ASSERT_TRUE(spinUntil([&] { return restAnswers() || !program.isRunning(); }, startLimitMs)) << program.output();
    ASSERT_TRUE(coreLinesAreCopied()) << bridgeLog().toStdString();
    const QByteArray mark = "mark" + QByteArray::number(quitSignal);
    EXPECT_EQ(get(restPort(), "/api/v1/x/timeline?instanceId=" + mark + "-before").status, 503);
    EXPECT_EQ(get(restPort(), "/api/v1/x/timeline?instanceId=" + mark + "-last").status, 503);
    program.signal(quitSignal);
    ASSERT_TRUE(program.waitForExit()) << program.output();
    EXPECT_TRUE(program.exitedCleanly()) << "signal " << quitSignal << ": " << program.output();

    const QString log = bridgeLog();
    const QString before = "instanceId=\"" + mark + "-before\"";
    const QString last = "instanceId=\"" + mark + "-last\"";
    EXPECT_EQ(log.count(before), 1) << "signal " << quitSignal;
    EXPECT_EQ(log.count(last), 1) << "signal " << quitSignal << "\n" << log.toStdString();
    EXPECT_LT(log.indexOf(before), log.indexOf(last));
  }
}

TEST_F(ProgramTest, SecondLaunchHandsOverToTheRunningCopyAndExits) {
  Program first;
  first.start();
  ASSERT_TRUE(spinUntil([&] { return restAnswers() || !first.isRunning(); }, startLimitMs)) << first.output();

  Program second;
  second.start();
  ASSERT_TRUE(second.waitForExit()) << second.output();
  EXPECT_TRUE(second.exitedCleanly()) << second.exitCode() << "\n" << second.output();
  EXPECT_TRUE(first.isRunning());
  EXPECT_TRUE(restAnswers());
  EXPECT_EQ(bridgeLog().count("[BridgeLogger] initialized"), 1) << "the second copy started nothing";
}

TEST_F(ProgramTest, LaunchesAtOnceLeaveExactlyOneRunningCopy) {
  constexpr int copies = 4;
  std::vector<std::unique_ptr<Program>> programs;
  for (int i = 0; i < copies; ++i) {
    programs.push_back(std::make_unique<Program>());
    programs.back()->start();
  }
  const auto running = [&] {
    int count = 0;
    for (const auto& program : programs) count += program->isRunning() ? 1 : 0;
    return count;
  };
  ASSERT_TRUE(spinUntil([&] { return running() <= 1; }, startLimitMs));
  ASSERT_EQ(running(), 1);
  for (const auto& program : programs) {
    if (!program->isRunning()) {
      EXPECT_TRUE(program->exitedCleanly()) << program->exitCode() << program->output();
    }
  }
  EXPECT_TRUE(spinUntil([&] { return restAnswers(); }, startLimitMs));
}

TEST_F(ProgramTest, CopyThatWasKilledDoesNotBlockTheNextLaunch) {
  {
    Program killed;
    killed.start();
    ASSERT_TRUE(spinUntil([&] { return restAnswers() || !killed.isRunning(); }, startLimitMs)) << killed.output();
    killed.signal(SIGKILL);
    ASSERT_TRUE(killed.waitForExit());
  }
  ASSERT_TRUE(QFile::exists(home.runtimeDir() + "/orvanta.lock")) << "a lock left behind";
  Program next;
  next.start();
  ASSERT_TRUE(spinUntil([&] { return restAnswers() || !next.isRunning(); }, startLimitMs)) << next.output();
  EXPECT_TRUE(next.isRunning()) << next.output();
}

// Whatever the working directory holds, the program serves, and its Wrenfold
// console reads, the description file of its own bundle.
TEST_F(ProgramTest, ServesAndShowsTheBundlesDescriptionFileFromAnyWorkingDirectory) {
  QTemporaryDir elsewhere;
  QFile decoy(elsewhere.filePath(QStringLiteral("api_docs.json")));
  ASSERT_TRUE(decoy.open(QIODevice::WriteOnly));
  decoy.write("[]");
  decoy.close();
  const QString shipped = QDir::cleanPath(QStringLiteral(ORVANTA_BUNDLE_DIR "/Contents/Resources/api_docs.json"));
  QFile shippedFile(shipped);
  ASSERT_TRUE(shippedFile.open(QIODevice::ReadOnly));
  const QByteArray expected = shippedFile.readAll();
  ASSERT_GT(expected.size(), 2);

  Program program;
  program.setWorkingDirectory(elsewhere.path());
  program.start();
  ASSERT_TRUE(spinUntil([&] { return restAnswers() || !program.isRunning(); }, startLimitMs)) << program.output();
  const HttpAnswer docs = get(restPort(), "/api/v1/x/docs");
  EXPECT_EQ(docs.status, 200);
  EXPECT_TRUE(docs.body == expected) << "served " << docs.body.size() << " bytes, shipped " << expected.size();

  program.signal(SIGTERM);
  ASSERT_TRUE(program.waitForExit()) << program.output();
  const std::string output = program.output();
  EXPECT_NE(output.find("[TarnlinkMac] Loaded api_docs.json from " + shipped.toStdString() + "\n"), std::string::npos)
      << output;
}

}  // namespace
}  // namespace orvanta
