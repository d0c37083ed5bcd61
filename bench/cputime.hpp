#pragma once
// CPU time, for figures per request and for the host's stalls: this
// process's (all its threads, user and system), the whole machine's busy time
// (all CPUs, everything but idle, I/O wait and steal) and the steal time (the
// hypervisor running something else on this machine's CPUs). Figures the
// system does not keep read 0.

namespace bench {

struct CpuTimes {
  double processSeconds = 0;
  double machineBusySeconds = 0;
  double stealSeconds = 0;
};

CpuTimes SampleCpuTimes();

}  // namespace bench
