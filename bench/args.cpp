/*
 * Turns the command line into Args. --quick sets quick, each comma-separated name after --only=
 * joins only, and any other argument prints usage while parsing goes on.
 */
#include "args.hpp"

#include <fmt/format.h>

#include <sstream>

namespace bench {

Args ParseArgs(int argc, char** argv, const std::string& usage) {
  Args args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      args.quick = true;
    } else if (arg.starts_with("--only=")) {
      // Seven characters skip the "--only=" prefix.
      std::stringstream names(arg.substr(7));
      for (std::string name; std::getline(names, name, ',');) args.only.insert(name);
    } else {
      fmt::print(stderr, "unknown argument {}\nusage: {}\n", arg, usage);
      args.ok = false;
    }
  }
  return args;
}

}  // namespace bench
