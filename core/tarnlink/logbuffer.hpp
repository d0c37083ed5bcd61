#pragma once
// The core's in-memory log: the newest 2000 lines the process-wide logger
// wrote, oldest first, kept for the whole process and handed out as copies
// to the C interface. The log buffer becomes the logger's output when the
// library is loaded, before any C function runs.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log.hpp"

namespace tarnlink {

// The stored log lines, under their own lock.
class LogBuffer {
 public:
  static constexpr std::size_t kMaxLines = 2000;

  // Appends one line, then drops the oldest lines beyond kMaxLines.
  void Append(std::string line);
  // A copy of the stored lines, oldest first.
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex lock_;
  std::deque<std::string> lines_;
};

// The process-wide log buffer: created empty on first use, never cleared or
// destroyed.
LogBuffer& logBuf();

// A copy of the process-wide log buffer's lines, oldest first.
std::vector<std::string> CopyLogLines();

// The logger's output: stores each line in logBuf() without its trailing
// line feeds. A line with inner line breaks stays one entry.
class bridgeLogWriter final : public platform::LogOutput {
 public:
  // Takes every byte and never fails.
  std::size_t Write(std::string_view bytes) override;
};

}  // namespace tarnlink
