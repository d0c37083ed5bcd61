/*
 * Samples this process's CPU time, and the machine's busy and steal time from the aggregate first
 * line of /proc/stat, all in seconds. A failed read leaves its fields at zero.
 */
#include "cputime.hpp"

#include <unistd.h>

#include <ctime>
#include <fstream>
#include <string>

namespace bench {

CpuTimes SampleCpuTimes() {
  CpuTimes times;
  timespec process{};
  if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &process) == 0) {
    times.processSeconds = static_cast<double>(process.tv_sec) + static_cast<double>(process.tv_nsec) / 1e9;
  }
  std::ifstream stat("/proc/stat");
  std::string cpu;
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  if (!(stat >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal) || cpu != "cpu") {
    return times;
  }
  // The /proc/stat counters are in clock ticks. For example, 500 ticks at 100 per second is 5 s.
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  times.machineBusySeconds = static_cast<double>(user + nice + system + irq + softirq) / tick;
  times.stealSeconds = static_cast<double>(steal) / tick;
  return times;
}

}  // namespace bench
