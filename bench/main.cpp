// tarnlink_bench: starts the core through its C interface with a
// configuration in a temporary home, runs the scenarios against it and
// prints one table. Exits 0 when every scenario worked, whatever the figures;
// 1 when a scenario failed (wrong answers, missing pongs, a broken task path);
// 2 when the core could not be started.
//
//   tarnlink_bench [--quick] [--only=roundtrip,spread,waiting,sessions,task,taskload]

#include <fmt/format.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "args.hpp"
#include "cputime.hpp"
#include "scenarios.hpp"
#include "tarnlink.h"

namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;

// The benchmark's own side runs on threads of its own, next to the core's one
// per core: the load client on some, the simulated instances on others, as
// the programs and the browser extensions of a real desktop run apart.
constexpr int kClientThreads = 3;
constexpr int kInstanceThreads = 3;
// Descriptors the largest scenario needs: both ends of every connection.
constexpr rlim_t kDescriptorsWanted = 2 * 10000 + 4096;

// Raises the open files limit as far as allowed: beyond the hard limit when
// the process may (root), else to the hard limit.
rlim_t RaiseDescriptorLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < kDescriptorsWanted) {
    rlimit raised{kDescriptorsWanted, kDescriptorsWanted};
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) return kDescriptorsWanted;
  }
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? kDescriptorsWanted : limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return limit.rlim_cur;
}

unsigned short FreePort() {
  net::io_context io;
  net::ip::tcp::acceptor acceptor(io, {net::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// A temporary home with the core's configuration file and data folder; removed
// with the object.
class TempHome {
 public:
  TempHome() {
    std::string pattern = (fs::temp_directory_path() / "tarnlink-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    fs::create_directories(root_ / ".config" / "tarnlink");
    ::setenv("HOME", root_.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  ~TempHome() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  void WriteConfig(unsigned short wrenfold, unsigned short cobaltfin, unsigned short rest) const {
    const auto address = [](unsigned short port) {
      return fmt::format(R"({{"addresses":[{{"ip":"127.0.0.1","port":{},"enabled":true}}]}})", port);
    };
    std::ofstream(root_ / ".config" / "tarnlink" / "config.json")
        << fmt::format(R"({{"wrenfoldWS":{},"cobaltfinWS":{},"restAPI":{}}})", address(wrenfold),
                       address(cobaltfin), address(rest));
  }

 private:
  fs::path root_;
};

net::ip::tcp::endpoint Loopback(unsigned short port) { return {net::ip::make_address("127.0.0.1"), port}; }

struct Scenario {
  const char* name;
  void (*run)(bench::Env&);
};

}  // namespace

int main(int argc, char** argv) {
  const bench::Args args =
      bench::ParseArgs(argc, argv, "tarnlink_bench [--quick] [--only=roundtrip,spread,waiting,sessions,task,taskload]");
  if (!args.ok) return 2;
  const rlim_t descriptors = RaiseDescriptorLimit();

  TempHome home;
  const unsigned short wrenfold = FreePort();
  const unsigned short cobaltfin = FreePort();
  const unsigned short rest = FreePort();
  home.WriteConfig(wrenfold, cobaltfin, rest);
  if (TarnlinkStart(0, 0) != 0) {
    fmt::print(stderr, "TarnlinkStart failed\n");
    TarnlinkStop();
    return 2;
  }

  bench::Pool pool(kClientThreads);
  bench::Pool instancePool(kInstanceThreads);

  bench::Report report;
  bench::Env env;
  env.quick = args.quick;
  env.pool = &pool;
  env.instancePool = &instancePool;
  env.rest = Loopback(rest);
  env.wrenfoldHub = Loopback(wrenfold);
  env.cobaltfinHub = Loopback(cobaltfin);
  env.report = &report;

  const std::vector<Scenario> scenarios = {
      {"roundtrip", bench::RunRoundTrip}, {"spread", bench::RunSpread},   {"waiting", bench::RunWaitingRequests},
      {"sessions", bench::RunSessions},   {"task", bench::RunTaskData},       {"taskload", bench::RunTaskLoad},
  };
  for (const Scenario& scenario : scenarios) {
    // The spread, the task and the task load go through the round trip's instance.
    const bool needed = args.only.empty() || args.only.count(scenario.name) ||
                        (std::string_view(scenario.name) == "roundtrip" &&
                         (args.only.count("spread") || args.only.count("task") || args.only.count("taskload")));
    if (!needed) continue;
    fmt::print(stderr, "[bench] {}...\n", scenario.name);
    const double stealBefore = bench::SampleCpuTimes().stealSeconds;
    try {
      scenario.run(env);
    } catch (const std::exception& error) {
      report.Fail(scenario.name, std::string("exception: ") + error.what());
    }
    // A virtual machine's CPUs can be taken by the host for tens of
    // milliseconds; the figures of such a scenario carry those stalls.
    if (const double steal = (bench::SampleCpuTimes().stealSeconds - stealBefore) * 1000; steal >= 10) {
      report.Note(fmt::format("{}: the host kept this machine's CPUs from running for {:.0f} ms (steal time, all "
                              "CPUs together) during the scenario",
                              scenario.name, steal));
    }
  }
  report.Note(fmt::format("{} cores; core runtime plus {} client and {} instance threads and the main thread in one "
                          "process; open files limit {}",
                          std::thread::hardware_concurrency(), kClientThreads, kInstanceThreads, descriptors));
  report.Print(args.quick);

  if (env.owner) env.owner->Close();
  TarnlinkStop();
  instancePool.Stop();
  pool.Stop();
  return report.failed() ? 1 : 0;
}
