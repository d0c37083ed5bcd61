// orvanta_bench: the front end's hot paths, timed in one process on the
// main thread's event loop, and printed as one table.
//
//   poll      one tick of the service manager with the core's list full
//             (2000 lines) and 7 new lines: fetch and decode, diff, hand the
//             batch to the logger, check the instance list (against a
//             stand-in for the core's C interface, so only the front end's
//             work is timed)
//   logger    one BridgeLogger batch of 2000 lines: formatted, appended to
//             the active file (rotating it when due) and announced on the
//             main thread
//   logpanel  the log panel shown while the real core logs 2,000 lines a
//             second (one line per REST request that finds no instance):
//             the longest stall of the main thread, seen by a 1 ms timer
//   longlines the real core logging 2,000 lines of 100 KB (REST requests
//             naming an instance id of 100 KB) while the program polls and
//             the log panel is shown: the peak resident memory and the
//             longest stall of the main thread
//   longfields extension instances whose hellos carry fields of megabytes
//             (a 10 MB name, 20 hellos with 10 MB fields, five instances
//             with 2 MB name, id and version) while the instances page and
//             the Wrenfold console are shown: the peak resident memory, the
//             longest stall of the main thread and the time to quit
//
//   orvanta_bench [--quick] [--only=poll,logger,logpanel,longlines,longfields]
//
// Exits 0 when every scenario worked, whatever the figures; 1 otherwise.

#include <fmt/format.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <atomic>
#include <chrono>

#include "host/bridge_logger.hpp"
#include "host/service_config.hpp"
#include "host/tarnlink_core_manager.hpp"
#include "host/testing/fake_core.hpp"
#include "host/testing/ports.hpp"
#include "consoles/wrenfold_skarn_view_controller.hpp"
#include "panels/bridge_logs_view_controller.hpp"
#include "panels/instances_panel_view_controller.hpp"
#include "platform/large_blocks.hpp"
#include "ui/fonts.hpp"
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

// One keep-alive connection to 127.0.0.1:port that asks one request at a
// time, connecting again after a failure or a close.
class KeepAliveClient {
public:
  explicit KeepAliveClient(quint16 port) : port_(port) {}

  // Whether the request was answered with `status`.
  template <class Body>
  bool Ask(const boost::beast::http::request<Body>& request, unsigned status) {
    namespace net = boost::asio;
    namespace http = boost::beast::http;
    boost::system::error_code error;
    if (!socket_) {
      socket_.emplace(io_);
      socket_->connect({net::ip::make_address_v4("127.0.0.1"), port_}, error);
    }
    http::response<http::string_body> response;
    if (!error) http::write(*socket_, request, error);
    if (!error) http::read(*socket_, buffer_, response, error);
    if (error || response.result_int() != status) {
      socket_.reset();
      buffer_.clear();
      return false;
    }
    if (!response.keep_alive()) socket_.reset();
    return true;
  }

private:
  const quint16 port_;
  boost::asio::io_context io_;
  std::optional<boost::asio::ip::tcp::socket> socket_;
  boost::beast::flat_buffer buffer_;
};

// Sends GET /api/v1/x/timeline to the REST port at a steady rate on one
// keep-alive connection; with no instance connected, each request makes the
// core log one line and answer 503.
class RestLoad {
public:
  RestLoad(quint16 port, int perSecond) : port_(port), perSecond_(perSecond) {
    thread_ = std::thread([this] { Run(); });
  }
  ~RestLoad() { Stop(); }

  void Stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint64_t answered() const { return answered_; }
  std::uint64_t failed() const { return failed_; }

private:
  void Run() {
    namespace http = boost::beast::http;
    KeepAliveClient client(port_);
    http::request<http::empty_body> request(http::verb::get, "/api/v1/x/timeline", 11);
    request.set(http::field::host, "127.0.0.1");
    request.keep_alive(true);
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t sent = 0;
    while (!stopping_) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // Catch up by at most 20 ms of requests, so a held-up thread makes no burst.
      const auto due = static_cast<std::uint64_t>(elapsed * perSecond_);
      if (sent >= due) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      sent = std::max(sent, due > static_cast<std::uint64_t>(perSecond_ / 50) ? due - perSecond_ / 50 : 0);
      ++sent;
      ++(client.Ask(request, 503) ? answered_ : failed_);
    }
  }

  const quint16 port_;
  const int perSecond_;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> answered_{0};
  std::atomic<std::uint64_t> failed_{0};
  std::thread thread_;
};

// What a 1 ms timer on the main thread saw while the core logged.
struct StallRun {
  std::vector<double> gaps;  // between two ticks, ms
  std::uint64_t answered = 0;
  std::uint64_t failed = 0;
};

// The gaps a 1 ms main-thread timer sees for some milliseconds: how long
// the main thread is held at a time.
std::vector<double> NoteMainThreadGaps(qint64 milliseconds) {
  std::vector<double> gaps;
  gaps.reserve(static_cast<std::size_t>(milliseconds));
  QElapsedTimer clock;
  qint64 lastTick = 0;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    gaps.push_back(Millis(now - lastTick));
    lastTick = now;
  });
  clock.start();
  ticker.start();
  while (clock.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ticker.stop();
  // What held the main thread last, ending the window, counts too.
  gaps.push_back(Millis(clock.nsecsElapsed() - lastTick));
  return gaps;
}

// Runs the REST load for some seconds while a 1 ms main-thread timer notes
// how long the main thread is held at a time.
StallRun MeasureStalls(quint16 rest, int linesPerSecond, int seconds) {
  StallRun run;
  RestLoad load(rest, linesPerSecond);
  run.gaps = NoteMainThreadGaps(static_cast<qint64>(seconds) * 1000);
  load.Stop();
  run.answered = load.answered();
  run.failed = load.failed();
  return run;
}

double Longest(const std::vector<double>& gaps) { return gaps.empty() ? 0 : *std::ranges::max_element(gaps); }

// Stores a listening configuration of three free ports, the one the core
// started by the service manager reads.
orvanta::BridgeConfig SaveFreePorts() {
  orvanta::BridgeConfig config = orvanta::BridgeConfig::defaults();
  config.wrenfoldWS.addresses[0].port = orvanta::testing::freePort();
  config.cobaltfinWS.addresses[0].port = orvanta::testing::freePort();
  config.restAPI.addresses[0].port = orvanta::testing::freePort();
  config.save();
  return config;
}

// The log panel shown while the real core logs 2,000 lines a second. The
// same load runs first without the panel, so the table shows what the
// machine itself holds the main thread for.
void RunLogPanel(bench::Report& report, bool quick) {
  constexpr int linesPerSecond = 2000;
  const int seconds = quick ? 4 : 10;
  const auto rest = static_cast<quint16>(SaveFreePorts().restAPI.addresses[0].port);

  TarnlinkCoreManager manager;
  manager.start();
  if (manager.lastStartOutcome().startResult != 0) {
    report.Fail("logpanel", "the core could not start on free ports");
    return;
  }
  const StallRun withoutPanel = MeasureStalls(rest, linesPerSecond, seconds);

  orvanta::BridgeLogsViewController panel;
  panel.resize(1000, 640);
  panel.show();
  QCoreApplication::processEvents();
  const int rendersBefore = panel.renderCount();
  const StallRun withPanel = MeasureStalls(rest, linesPerSecond, seconds);
  const int renders = panel.renderCount() - rendersBefore;
  manager.stop();
  QCoreApplication::processEvents();

  if (withoutPanel.failed + withPanel.failed > 0) {
    report.Fail("logpanel", fmt::format("{} requests failed", withoutPanel.failed + withPanel.failed));
  }
  if (renders == 0) report.Fail("logpanel", "the panel never rendered");
  report.Add({"logpanel", "core lines logged per second", static_cast<double>(withPanel.answered) / seconds, "lines/s",
              0, std::nullopt});
  report.Add({"logpanel", "renders of the panel", static_cast<double>(renders), "", 0, std::nullopt});
  report.Add({"logpanel", "longest main-thread stall, panel shown", Longest(withPanel.gaps), "ms", 1,
              bench::AtMost(50.0)});
  report.Add({"logpanel", "main-thread timer gap p99, panel shown", bench::Percentile(withPanel.gaps, 0.99), "ms", 1,
              std::nullopt});
  report.Add({"logpanel", "longest main-thread stall, same load, no panel", Longest(withoutPanel.gaps), "ms", 1,
              std::nullopt});
}

// Sends `count` requests that each make the core log one line of about
// `idBytes`: a tab route naming, in its body, an instance id of that size
// that no instance has (answered 503 with the core's "bridge resolve failed"
// line). One keep-alive connection, as fast as the core answers.
class LongLineLoad {
public:
  LongLineLoad(quint16 port, int count, std::size_t idBytes)
      : port_(port), count_(count), body_("{\"instanceId\":\"" + std::string(idBytes, 'i') + "\"}") {
    thread_ = std::thread([this] { Run(); });
  }
  ~LongLineLoad() {
    if (thread_.joinable()) thread_.join();
  }
  bool done() const { return done_; }
  int answered() const { return answered_; }
  int failed() const { return failed_; }

private:
  void Run() {
    namespace http = boost::beast::http;
    KeepAliveClient client(port_);
    http::request<http::string_body> request(http::verb::post, "/wrenfold/close-tab", 11);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::content_type, "application/json");
    request.body() = body_;
    request.prepare_payload();
    request.keep_alive(true);
    for (int i = 0; i < count_; ++i) ++(client.Ask(request, 503) ? answered_ : failed_);
    done_ = true;
  }

  const quint16 port_;
  const int count_;
  const std::string body_;
  std::atomic<bool> done_{false};
  std::atomic<int> answered_{0};
  std::atomic<int> failed_{0};
  std::thread thread_;
};

// The highest resident memory of the process while it lives, sampled every
// 5 ms on a thread of its own.
class PeakMemory {
public:
  PeakMemory() : thread_([this] { Run(); }) {}
  ~PeakMemory() { Stop(); }
  void Stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint64_t peakBytes() const { return peak_; }

private:
  void Run() {
    while (!stopping_) {
      peak_ = std::max<std::uint64_t>(peak_, bench::ReadProcessFigures().residentBytes);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> peak_{0};
  std::thread thread_;
};

// The core logging 2,000 lines of 100 KB while the program polls every
// 2 s and the log panel is shown; the main thread is watched from before
// the flood until some polls after it, so that the copies and the renders
// they start are inside the window.
void RunLongLines(bench::Report& report, bool quick) {
  constexpr int lines = 2000;
  constexpr std::size_t idBytes = 100 * 1000;
  const int tailSeconds = quick ? 6 : 12;
  const auto rest = static_cast<quint16>(SaveFreePorts().restAPI.addresses[0].port);

  TarnlinkCoreManager manager;
  manager.start();
  if (manager.lastStartOutcome().startResult != 0) {
    report.Fail("longlines", "the core could not start on free ports");
    return;
  }
  orvanta::BridgeLogsViewController panel;
  panel.resize(1000, 640);
  panel.show();
  QCoreApplication::processEvents();
  bench::TrimHeap();
  const std::uint64_t before = bench::ReadProcessFigures().residentBytes;
  PeakMemory peak;
  QElapsedTimer flood;
  flood.start();
  std::vector<double> gaps;
  LongLineLoad load(rest, lines, idBytes);
  while (!load.done()) {
    const std::vector<double> some = NoteMainThreadGaps(250);
    gaps.insert(gaps.end(), some.begin(), some.end());
  }
  const double floodSeconds = static_cast<double>(flood.elapsed()) / 1000.0;
  const std::vector<double> after = NoteMainThreadGaps(static_cast<qint64>(tailSeconds) * 1000);
  gaps.insert(gaps.end(), after.begin(), after.end());
  peak.Stop();
  manager.stop();
  QCoreApplication::processEvents();

  if (load.failed() > 0) report.Fail("longlines", fmt::format("{} requests failed", load.failed()));
  report.Add({"longlines", "lines of 100 KB logged by the core", static_cast<double>(load.answered()), "", 0,
              std::nullopt});
  report.Add({"longlines", "time the core took to log them", floodSeconds, "s", 1, std::nullopt});
  report.Add({"longlines", "resident memory before", static_cast<double>(before) / 1e6, "MB", 0, std::nullopt});
  report.Add({"longlines", "peak resident memory", static_cast<double>(peak.peakBytes()) / 1e6, "MB", 0,
              bench::AtMost(150.0)});
  report.Add({"longlines", "longest main-thread stall, panel shown", Longest(gaps), "ms", 1, bench::AtMost(100.0)});
  report.Add({"longlines", "active log file", static_cast<double>(QFileInfo(BridgeLogger::shared().logFileURL()).size()) / 1e6,
              "MB", 2, std::nullopt});
}

// One extension instance on a WebSocket connection of its own, saying
// hello with whatever fields it is given (the frame is written as text, so
// only its own bytes are held), then staying until it is closed.
class LongHello {
public:
  struct Fields {
    std::string clientName = "wrenfold";
    std::string instanceId;
    std::string instanceName;
    std::string clientVersion = "1.0.0";
    std::string capability = "tabs";
  };

  // Whether the hub acknowledged the hello.
  bool sayHello(quint16 port, const Fields& fields) {
    namespace beast = boost::beast;
    namespace net = boost::asio;
    beast::error_code error;
    socket_.next_layer().connect({net::ip::make_address_v4("127.0.0.1"), port}, error);
    if (!error) socket_.handshake("127.0.0.1", "/", error);
    if (error) return false;
    socket_.read_message_max(0);
    socket_.text(true);
    {
      const std::string_view parts[] = {
          R"({"id":"hello-1","type":"client.hello","source":")", fields.clientName,
          R"(","target":"TarnlinkCore","timestamp":1,"payload":{"protocolName":"mirexa-tarnlink","protocolVersion":"v1","clientName":")",
          fields.clientName, R"(","clientVersion":")", fields.clientVersion,
          R"(","browser":"bench","capabilities":[")", fields.capability, R"("],"instanceId":")", fields.instanceId,
          R"(","instanceName":")", fields.instanceName, R"("}})"};
      std::string frame;
      std::size_t size = 0;
      for (const std::string_view part : parts) size += part.size();
      frame.reserve(size);
      for (const std::string_view part : parts) frame += part;
      socket_.write(net::buffer(frame), error);
    }
    while (!error) {
      beast::flat_buffer buffer;
      socket_.read(buffer, error);
      if (!error && beast::buffers_to_string(buffer.data()).find("server.hello_ack") != std::string::npos) return true;
    }
    return false;
  }
  void close() {
    boost::beast::error_code ignored;
    socket_.close(boost::beast::websocket::close_code::normal, ignored);
  }

private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> socket_{io_};
};

// The steps of the long-fields load, run on a thread of its own: each step
// connects some instances, says their hellos (its fields are made only then,
// so the load holds no more than one step's), waits until the pages have
// been given a list with them (markSeen() with the step's number), and
// closes them, unless they are the last step's.
class LongFieldsLoad {
public:
  using Step = std::function<std::vector<LongHello::Fields>()>;

  LongFieldsLoad(quint16 port, std::vector<Step> steps) : port_(port), steps_(std::move(steps)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~LongFieldsLoad() { finish(); }
  // Steps whose hellos were all said (or failed).
  int said() const { return said_; }
  void markSeen(int step) { seen_ = std::max(seen_.load(), step); }
  int seen() const { return seen_; }
  bool done() const { return done_; }
  int failed() const { return failed_; }
  // Closes the last step's instances.
  void finish() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }

private:
  void Run() {
    std::vector<std::unique_ptr<LongHello>> open;
    for (std::size_t index = 0; index < steps_.size() && !stopping_; ++index) {
      for (auto& hello : open) hello->close();
      open.clear();
      for (const LongHello::Fields& fields : steps_[index]()) {
        open.push_back(std::make_unique<LongHello>());
        if (!open.back()->sayHello(port_, fields)) ++failed_;
      }
      said_ = static_cast<int>(index) + 1;
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (seen_ < said_ && !stopping_ && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (seen_ < said_) ++failed_;
    }
    done_ = true;
    while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (auto& hello : open) hello->close();
  }

  const quint16 port_;
  const std::vector<Step> steps_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> done_{false};
  std::atomic<int> said_{0};
  std::atomic<int> seen_{0};
  std::atomic<int> failed_{0};
  std::thread thread_;
};

// The instances page and the Wrenfold console shown while instances with
// fields of megabytes say hello: one with a name of 10 MB, then 20 in turn
// each with one field of 10 MB (name, id, version or capability), then five
// at once with a name, id and version of 2 MB each. After each step a poll
// is asked for, so that every list reaches the pages. The main thread is
// watched throughout; at the end the picker's list is opened, and the time
// to quit (the manager stopped, the pages gone) is taken with the five still
// connected.
void RunLongFields(bench::Report& report) {
  constexpr std::size_t tenMB = 10 * 1000 * 1000;
  constexpr std::size_t twoMB = 2 * 1000 * 1000;
  constexpr int turns = 20;
  const auto hub = static_cast<quint16>(SaveFreePorts().wrenfoldWS.addresses[0].port);

  // Each step, and how the pages tell its list: the number of instances
  // and the length and last letter of one instance's id.
  struct Expected {
    qsizetype count;
    qsizetype idSize;
    char idLast;
  };
  std::vector<LongFieldsLoad::Step> steps;
  std::vector<Expected> expected;
  steps.push_back([] {
    return std::vector<LongHello::Fields>{{.instanceId = "one-long-name", .instanceName = std::string(tenMB, 'N')}};
  });
  expected.push_back({1, 13, 'e'});
  for (int turn = 0; turn < turns; ++turn) {
    const std::string id = "turn-" + std::to_string(turn) + "-" + static_cast<char>('a' + turn % 26);
    const bool longId = turn % 4 == 1;
    steps.push_back([turn, id, longId] {
      LongHello::Fields fields{.instanceId = id, .instanceName = "turn"};
      if (longId) fields.instanceId = std::string(tenMB - id.size(), 'I') + id;
      if (turn % 4 == 0) fields.instanceName = std::string(tenMB, 'N');
      if (turn % 4 == 2) fields.clientVersion = std::string(tenMB, 'V');
      if (turn % 4 == 3) fields.capability = std::string(tenMB, 'C');
      return std::vector<LongHello::Fields>{fields};
    });
    expected.push_back({1, static_cast<qsizetype>(longId ? tenMB : id.size()), id.back()});
  }
  steps.push_back([] {
    std::vector<LongHello::Fields> five;
    for (int i = 0; i < 5; ++i) {
      five.push_back({.instanceId = std::string(twoMB, static_cast<char>('a' + i)),
                      .instanceName = std::string(twoMB, static_cast<char>('A' + i)),
                      .clientVersion = std::string(twoMB, static_cast<char>('0' + i))});
    }
    return five;
  });
  expected.push_back({5, static_cast<qsizetype>(twoMB), 'e'});
  const int stepCount = static_cast<int>(steps.size());

  auto manager = std::make_unique<TarnlinkCoreManager>();
  manager->start();
  if (manager->lastStartOutcome().startResult != 0) {
    report.Fail("longfields", "the core could not start on free ports");
    return;
  }
  // The pages' own work for one list on the main thread: from before the
  // first page is given the list (an observer registered before them) until
  // after the last (one registered after them).
  QObject beforePages;
  QElapsedTimer pagesClock;
  std::vector<double> pageMillis;
  NotificationCenter::defaultCenter().addObserver(&beforePages, TarnlinkCoreManager::instancesDidChangeNotification,
                                                  [&](const orvanta::Notification&) { pagesClock.start(); });
  auto panel = std::make_unique<orvanta::InstancesPanelViewController>(nullptr, manager->instancesFetcher());
  panel->resize(1000, 700);
  panel->show();
  auto console = std::make_unique<orvanta::WrenfoldSkarnViewController>(nullptr, manager->instancesFetcher());
  console->resize(928, 700);
  console->show();
  QCoreApplication::processEvents();
  bench::TrimHeap();
  const std::uint64_t before = bench::ReadProcessFigures().residentBytes;
  PeakMemory peak;

  QElapsedTimer clock;
  clock.start();
  std::vector<double> gaps;
  LongFieldsLoad load(hub, std::move(steps));
  QObject observer;
  NotificationCenter::defaultCenter().addObserver(
      &observer, TarnlinkCoreManager::instancesDidChangeNotification, [&](const orvanta::Notification& notice) {
        if (pagesClock.isValid()) pageMillis.push_back(Millis(pagesClock.nsecsElapsed()));
        const auto list =
            notice.userInfo.value(QStringLiteral("instances")).value<QList<TarnlinkCoreManager::InstanceSnapshot>>();
        const int step = load.said();
        if (step == 0) return;
        const Expected& wanted = expected[static_cast<std::size_t>(step - 1)];
        const bool shown = list.size() == wanted.count && std::ranges::any_of(list, [&](const auto& instance) {
                             return instance.instanceId.size() == wanted.idSize &&
                                    instance.instanceId.back() == QLatin1Char(wanted.idLast);
                           });
        if (shown) load.markSeen(step);
      });
  // A poll after each step's hellos, and again while its list has not
  // reached the pages (a poll that ran before the hellos were listed).
  QElapsedTimer sincePoll;
  sincePoll.start();
  while (!load.done()) {
    if (load.said() > load.seen() && sincePoll.elapsed() >= 50) {
      manager->pollCoreLogsAsync();
      sincePoll.restart();
    }
    const std::vector<double> some = NoteMainThreadGaps(10);
    gaps.insert(gaps.end(), some.begin(), some.end());
  }
  const double loadSeconds = static_cast<double>(clock.elapsed()) / 1000.0;
  const qsizetype shownInstances = panel->instances().size();
  const int pickerItems = console->instancePopup()->count();
  // The picker's list opened over the five, as a user would.
  console->instancePopup()->showPopup();
  std::vector<double> more = NoteMainThreadGaps(200);
  console->instancePopup()->hidePopup();
  gaps.insert(gaps.end(), more.begin(), more.end());
  more = NoteMainThreadGaps(200);
  gaps.insert(gaps.end(), more.begin(), more.end());
  peak.Stop();

  // Quitting: the core stopped with the five connected, the pages gone.
  QElapsedTimer quit;
  quit.start();
  manager->stop();
  console.reset();
  panel.reset();
  QCoreApplication::processEvents();
  const double quitMs = static_cast<double>(quit.nsecsElapsed()) / 1e6;
  load.finish();
  manager.reset();
  NotificationCenter::defaultCenter().removeObserver(&observer);
  NotificationCenter::defaultCenter().removeObserver(&beforePages);

  if (load.failed() > 0) report.Fail("longfields", fmt::format("{} hellos or lists went missing", load.failed()));
  if (shownInstances != 5 || pickerItems != 5) {
    report.Fail("longfields", fmt::format("the pages show {} and {} instances, not 5", shownInstances, pickerItems));
  }
  report.Add({"longfields", "steps of hellos (the 10 MB name, the turns, the five)", static_cast<double>(stepCount), "",
              0, std::nullopt});
  report.Add({"longfields", "time the steps took", loadSeconds, "s", 1, std::nullopt});
  report.Add({"longfields", "resident memory before", static_cast<double>(before) / 1e6, "MB", 0, std::nullopt});
  report.Add({"longfields", "peak resident memory", static_cast<double>(peak.peakBytes()) / 1e6, "MB", 0,
              bench::AtMost(150.0)});
  report.Add({"longfields", "longest main-thread stall, both pages shown", Longest(gaps), "ms", 1,
              bench::AtMost(100.0)});
  report.Add({"longfields", "lists given to the pages", static_cast<double>(pageMillis.size()), "", 0, std::nullopt});
  report.Add({"longfields", "longest time the pages took for one list", pageMillis.empty() ? 0 : *std::ranges::max_element(pageMillis), "ms", 1,
              std::nullopt});
  report.Add({"longfields", "quit with five instances of 2 MB fields", quitMs, "ms", 1, bench::AtMost(1000.0)});
}

// Points the user's home, data and settings folders into folder, so the
// logger, the stored settings and the core's configuration file stay there.
void UseHome(const QString& folder) {
  for (const char* sub : {"/.config", "/.local/share"}) QDir().mkpath(folder + QLatin1String(sub));
  qputenv("HOME", folder.toUtf8());
  qputenv("XDG_CONFIG_HOME", (folder + QStringLiteral("/.config")).toUtf8());
  qputenv("XDG_DATA_HOME", (folder + QStringLiteral("/.local/share")).toUtf8());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder + QStringLiteral("/.config"));
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does.
  orvanta::returnLargeBlocksToTheSystem();
  const bench::Args args =
      bench::ParseArgs(argc, argv, "orvanta_bench [--quick] [--only=poll,logger,logpanel,longlines,longfields]");
  if (!args.ok) return 1;
  QTemporaryDir folder;
  if (!folder.isValid()) {
    fmt::print(stderr, "no temporary folder\n");
    return 1;
  }
  UseHome(folder.filePath(QStringLiteral("home")));
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  orvanta::installApplicationFont();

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
  if (wanted("logpanel")) {
    fmt::print(stderr, "[bench] logpanel...\n");
    RunLogPanel(report, args.quick);
  }
  if (wanted("longlines")) {
    fmt::print(stderr, "[bench] longlines...\n");
    RunLongLines(report, args.quick);
  }
  if (wanted("longfields")) {
    fmt::print(stderr, "[bench] longfields...\n");
    RunLongFields(report);
  }
  report.Note(fmt::format("{} cores; the main thread, the logger's queue and the service manager's two queues in one "
                          "process; the core's C interface is a stand-in for poll, the real core for logpanel, longlines "
                          "and longfields",
                          std::thread::hardware_concurrency()));
  report.Print(args.quick, "Orvanta front-end benchmark");
  return report.failed() ? 1 : 0;
}
