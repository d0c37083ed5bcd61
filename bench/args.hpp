#pragma once
// The command line of the benchmark programs: --quick and --only=a,b.

#include <set>
#include <string>

namespace bench {

struct Args {
  bool quick = false;
  std::set<std::string> only;  // empty: every scenario
  bool ok = true;
};

// Reads the arguments; anything else is reported with `usage` on standard
// error and leaves ok false.
Args ParseArgs(int argc, char** argv, const std::string& usage);

}  // namespace bench
