// orvanta_bench: the front end's two hot paths, timed in one process on the
// main thread's event loop, and printed as one table.
//
//   poll    one tick of the service manager with the core's list full (2000
//           lines) and 7 new lines: fetch and decode, diff, hand the batch to
//           the logger, check the instance list (against a stand-in for the
//           core's C interface, so only the front end's work is timed)
//   logger  one BridgeLogger batch of 2000 lines: formatted, appended to the
//           active file (rotating it when due) and announced on the main
//           thread
//
//   orvanta_bench [--quick] [--only=poll,logger]
//
// Exits 0 when every scenario worked, whatever the figures; 1 otherwise.

#include <fmt/format.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/bridge_logger.hpp"
#include "host/tarnlink_core_manager.hpp"
#include "host/testing/fake_core.hpp"
#include "args.hpp"
#include "report.hpp"

namespace {

using orvanta::BridgeLogger;
using orvanta::NotificationCenter;
using orvanta::TarnlinkCoreManager;

// A core log line as the core writes it, about 110 bytes.
QString CoreLine(int i) {
  return QStringLiteral("2025/01/02 03:04:05.%1 [WS] hello: client=wrenfold instance=inst-%2 version=1.0.0 "
                        "remote=127.0.0.1:5%3")
      .arg(i % 1000000, 6, 10, QLatin1Char('0'))
      .arg(i)
      .arg(i % 10000, 4, 10, QLatin1Char('0'));
}

QStringList CoreWindow(int first, int count) {
  QStringList lines;
  lines.reserve(count);
  for (int i = first; i < first + count; ++i) lines.append(CoreLine(i));
  return lines;
}

// The stand-in core, telling when a poll has made its last call (the
// instance list), so the main thread can wait for the poll without
// competing with it for the manager's state queue.
class SignallingCore : public orvanta::testing::FakeCore {
public:
  char* getInstancesJSON() override {
    char* answer = FakeCore::getInstancesJSON();
    {
      std::lock_guard lock(mutex_);
      ++calls_;
    }
    called_.notify_all();
    return answer;
  }
  int calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void waitForCallsAbove(int count) {
    std::unique_lock lock(mutex_);
    called_.wait(lock, [&] { return calls_ > count; });
  }

private:
  std::mutex mutex_;
  std::condition_variable called_;
  int calls_ = 0;
};

double Millis(qint64 nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }

void AddFigures(bench::Report& report, const std::string& scenario, const std::string& what,
                const std::vector<double>& samples, double target) {
  report.Add({scenario, what + ", median", bench::Percentile(samples, 0.5), "ms", 3, bench::AtMost(target)});
  report.Add({scenario, what + ", p99", bench::Percentile(samples, 0.99), "ms", 3, std::nullopt});
}

// One tick with the core's list full and 7 new lines, timed from the tick
// until the poll has finished on the poll queue.
void RunPoll(bench::Report& report, bool quick, const QString& folder) {
  constexpr int fullList = 2000;
  constexpr int newPerPoll = 7;
  const int polls = quick ? 50 : 1000;
  SignallingCore core;
  BridgeLogger logger(folder, QStringLiteral("/opt/Orvanta.app"));
  std::size_t copied = 0;
  TarnlinkCoreManager manager(core, [&](const QStringList& messages) {
    copied += static_cast<std::size_t>(messages.size());
    logger.append(messages);
  });
  core.setInstancesJSON(QByteArray(
      R"([{"clientName":"wrenfold","instanceId":"inst-1","clientVersion":"1.0.0","capabilities":["tabs"],)"
      R"("connectedAt":"2026-03-01T14:05:09.123456+08:00","lastSeenAt":"2026-03-01T14:05:19.5+08:00","isTemporary":false}])"));

  auto tickAndWait = [&] {
    const int callsBefore = core.calls();
    QElapsedTimer clock;
    clock.start();
    manager.pollCoreLogsAsync();
    core.waitForCallsAbove(callsBefore);
    while (manager.isPollingLogs()) {
    }
    return clock.nsecsElapsed();
  };
  // Two polls to reach the steady state: the first takes what the core holds
  // as seen, the second copies what came after it.
  int first = 0;
  for (int warmUp = 0; warmUp < 2; ++warmUp, first += newPerPoll) {
    core.setLogLines(CoreWindow(first, fullList));
    tickAndWait();
  }
  copied = 0;
  std::vector<double> samples;
  for (int poll = 0; poll < polls; ++poll, first += newPerPoll) {
    core.setLogLines(CoreWindow(first, fullList));
    samples.push_back(Millis(tickAndWait()));
    QCoreApplication::processEvents();
  }
  logger.waitForPendingWrites();
  if (copied != static_cast<std::size_t>(polls * newPerPoll)) {
    report.Fail("poll", fmt::format("copied {} lines, expected {}", copied, polls * newPerPoll));
  }
  AddFigures(report, "poll", "2000-line list, 7 new lines", samples, 2.0);
}

// One batch of 2000 lines, timed from the append until the update notice
// is delivered on the main thread; the logger is idle before each batch.
void RunLoggerBatch(bench::Report& report, bool quick, const QString& folder) {
  const int batches = quick ? 20 : 200;
  BridgeLogger logger(folder, QStringLiteral("/opt/Orvanta.app"));
  QObject observer;
  int notices = 0;
  NotificationCenter::defaultCenter().addObserver(&observer, BridgeLogger::didUpdateNotification,
                                                  [&](const orvanta::Notification&) { ++notices; });
  auto settle = [&] {
    for (int quietRounds = 0, round = 0; quietRounds < 3 && round < 100; ++round) {
      const int before = notices;
      logger.waitForPendingWrites();
      QCoreApplication::processEvents();
      quietRounds = notices == before ? quietRounds + 1 : 0;
    }
  };
  QStringList batch;
  for (int i = 0; i < 2000; ++i) batch.append(orvanta::TarnlinkCoreManager::coreLogTag + CoreLine(i));

  std::vector<double> samples;
  for (int round = 0; round < batches; ++round) {
    settle();
    const int before = notices;
    QElapsedTimer clock;
    clock.start();
    logger.append(batch);
    while (notices == before) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    samples.push_back(Millis(clock.nsecsElapsed()));
  }
  settle();
  if (logger.displaySnapshot().size() != BridgeLogger::displayMaxLines) {
    report.Fail("logger", "the display buffer does not hold the newest 1000 lines");
  }
  AddFigures(report, "logger", "batch of 2000 lines written and announced", samples, 20.0);
}

}  // namespace

int main(int argc, char** argv) {
  const bench::Args args = bench::ParseArgs(argc, argv, "orvanta_bench [--quick] [--only=poll,logger]");
  if (!args.ok) return 1;
  QCoreApplication app(argc, argv);
  QTemporaryDir folder;
  if (!folder.isValid()) {
    fmt::print(stderr, "no temporary folder\n");
    return 1;
  }

  bench::Report report;
  const auto wanted = [&](const char* name) { return args.only.empty() || args.only.count(name) > 0; };
  if (wanted("poll")) {
    fmt::print(stderr, "[bench] poll...\n");
    RunPoll(report, args.quick, folder.filePath(QStringLiteral("poll")));
  }
  if (wanted("logger")) {
    fmt::print(stderr, "[bench] logger...\n");
    RunLoggerBatch(report, args.quick, folder.filePath(QStringLiteral("logger")));
  }
  report.Note(fmt::format("{} cores; the main thread, the logger's queue and the service manager's two queues in one "
                          "process; the core's C interface is a stand-in",
                          std::thread::hardware_concurrency()));
  report.Print(args.quick, "Orvanta front-end benchmark");
  return report.failed() ? 1 : 0;
}
