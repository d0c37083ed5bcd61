#pragma once
// What every fuzz target shares: a broken promise of the code under test
// aborts, so that libFuzzer keeps the input that broke it.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/log.hpp"

namespace fuzzing {

// Aborts with `what` when `holds` is false.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "broken promise: %s\n", what);
  std::abort();
}

// A log output that keeps nothing. Lines kept in the core's log buffer are
// allocations an input leaves behind, and libFuzzer then runs its slow leak
// check after nearly every input.
class DiscardLog : public platform::LogOutput {
 public:
  std::size_t Write(std::string_view bytes) override { return bytes.size(); }
};

// Sends the core's log lines nowhere for the rest of the run.
inline void DiscardLogLines() {
  static DiscardLog discard;
  platform::SetLogOutput(&discard);
}

inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzzing
