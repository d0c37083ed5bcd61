#pragma once
// Waiting helpers for tests over real sockets: poll a condition within a
// generous bound, and read the core log from a mark on.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log.hpp"
#include "tarnlink/logbuffer.hpp"
#include "types/format.hpp"

namespace testing_support {

// Polls `condition` until it holds or `bound` passes; the last check decides.
inline bool Eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

// Whether any stored core log line holds `text`.
inline bool LogHas(const std::string& text) {
  for (const std::string& line : tarnlink::CopyLogLines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// The core log from a mark on, messages without their date and time.
class LogWindow {
 public:
  LogWindow() {
    static std::atomic<int> counter{0};
    mark_ = types::Sprintf("[Test] mark %d", ++counter);
    platform::LogMessage(mark_);
  }

  std::vector<std::string> Messages() const {
    static const std::regex kStamp(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} )");
    std::vector<std::string> messages;
    bool after = false;
    for (const std::string& line : tarnlink::CopyLogLines()) {
      std::string message = std::regex_replace(line, kStamp, "");
      if (after) messages.push_back(message);
      if (message == mark_) after = true;
    }
    return messages;
  }

  bool Has(const std::string& message) const {
    const auto messages = Messages();
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }
  bool Eventually(const std::string& message) const {
    return testing_support::Eventually([&] { return Has(message); });
  }
  // Messages that start with `prefix`.
  std::vector<std::string> Starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& message : Messages()) {
      if (message.starts_with(prefix)) found.push_back(message);
    }
    return found;
  }

 private:
  std::string mark_;
};

}  // namespace testing_support
