#pragma once
// The core's one process-wide logger.
//
// Every component formats one message printf-style and hands it here; the
// logger puts the local date and time in front ("2026/03/01 14:05:09.123456 "),
// cuts a message longer than kLogMessageLimit bytes as types::CutForLog does,
// ends the line with a line break when it has none and passes the whole line,
// in one Write, to its output. The layer that keeps the lines
// installs that output; until one is set, lines are dropped. Nothing is
// written to standard output, standard error or a file.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "types/format.hpp"

namespace platform {

// The most bytes of one message a line carries, whatever a caller hands in.
inline constexpr std::size_t kLogMessageLimit = 8192;

// Where the logger's lines go.
class LogOutput {
 public:
  virtual ~LogOutput() = default;
  // Takes the bytes of one whole line; returns how many were taken.
  virtual std::size_t Write(std::string_view bytes) = 0;
};

// Replaces the logger's output and returns the previous one; nullptr drops
// the lines from then on. The caller keeps `output` alive while it is set.
LogOutput* SetLogOutput(LogOutput* output);

// The line prefix for `when`: local date YYYY/MM/DD, a blank, local time
// HH:MM:SS with six digits of microseconds, and a final blank.
std::string FormatLogPrefix(std::chrono::system_clock::time_point when);

// Logs one already formatted message.
void LogMessage(std::string_view message);

// Logs one printf-style message (see types/format.hpp for the verbs).
template <class... Args>
void Logf(std::string_view format, const Args&... args) {
  LogMessage(types::Sprintf(format, args...));
}

}  // namespace platform
