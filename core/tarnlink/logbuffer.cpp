#include "tarnlink/logbuffer.hpp"

#include <utility>

#include "platform/no_destructor.hpp"

namespace tarnlink {
namespace {

// Makes the log buffer the logger's output. One instance, built when the
// library is loaded; the writer is never destroyed, so lines logged while
// the process exits still have somewhere to go.
struct LogBufferInstaller {
  LogBufferInstaller() {
    static platform::NoDestructor<bridgeLogWriter> writer;
    platform::SetLogOutput(&writer.get());
  }
};
const LogBufferInstaller installedAtLoad;

}  // namespace

void LogBuffer::Append(std::string line) {
  std::lock_guard guard(lock_);
  lines_.push_back(std::move(line));
  if (lines_.size() > kMaxLines) {
    const auto excess = static_cast<std::ptrdiff_t>(lines_.size() - kMaxLines);
    lines_.erase(lines_.begin(), lines_.begin() + excess);
  }
}

std::vector<std::string> LogBuffer::Lines() const {
  std::lock_guard guard(lock_);
  return {lines_.begin(), lines_.end()};
}

LogBuffer& logBuf() {
  static platform::NoDestructor<LogBuffer> buffer;
  return buffer.get();
}

std::vector<std::string> CopyLogLines() { return logBuf().Lines(); }

std::size_t bridgeLogWriter::Write(std::string_view bytes) {
  std::string_view line = bytes;
  while (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  logBuf().Append(std::string(line));
  return bytes.size();
}

}  // namespace tarnlink
