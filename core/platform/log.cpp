#include "platform/log.hpp"

#include <fmt/format.h>

#include <ctime>
#include <mutex>

#include "platform/no_destructor.hpp"

namespace platform {
namespace {

// The logger's state. The lock serialises whole lines, so lines from
// different threads never interleave inside the output.
struct Logger {
  std::mutex lock;
  LogOutput* output = nullptr;  // nullptr: lines are dropped
};

// Created on first use, so logging works from the first line on, whatever
// order the process builds its other objects in, and never destroyed.
Logger& ProcessLogger() {
  static NoDestructor<Logger> logger;
  return logger.get();
}

}  // namespace

LogOutput* SetLogOutput(LogOutput* output) {
  Logger& logger = ProcessLogger();
  std::lock_guard guard(logger.lock);
  LogOutput* previous = logger.output;
  logger.output = output;
  return previous;
}

std::string FormatLogPrefix(std::chrono::system_clock::time_point when) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(when - seconds);
  const std::time_t clock_seconds = std::chrono::system_clock::to_time_t(seconds);
  std::tm local{};
  localtime_r(&clock_seconds, &local);
  return fmt::format("{:04d}/{:02d}/{:02d} {:02d}:{:02d}:{:02d}.{:06d} ", local.tm_year + 1900,
                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                     micros.count());
}

void LogMessage(std::string_view message) {
  std::string line = FormatLogPrefix(std::chrono::system_clock::now());
  line += types::CutForLog(message, kLogMessageLimit);
  if (line.back() != '\n') line += '\n';

  Logger& logger = ProcessLogger();
  std::lock_guard guard(logger.lock);
  if (logger.output != nullptr) logger.output->Write(line);
}

}  // namespace platform
