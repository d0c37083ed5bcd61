/*
 * Renders time points as local RFC 3339 text and durations as compact unit text, with both
 * building fractions through one helper that writes a remainder digit by digit and trims trailing
 * zeros.
 */
#include "websocket/timetext.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <ctime>

namespace websocket {
namespace {

// Digits of `value` as a fraction of `scale` (a power of ten), trailing zeros
// removed; empty when `value` is zero.
std::string Fraction(std::uint64_t value, std::uint64_t scale) {
  std::string digits;
  // One digit per power of ten below scale, so Fraction(5'000'000, 1'000'000'000) writes
  // "005000000", trimmed to "005".
  for (std::uint64_t unit = scale / 10; unit > 0; unit /= 10) {
    digits += static_cast<char>('0' + (value / unit) % 10);
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits;
}

// `value` / `scale` as a decimal number without trailing zeros.
std::string Decimal(std::uint64_t value, std::uint64_t scale) {
  std::string text = std::to_string(value / scale);
  const std::string fraction = Fraction(value % scale, scale);
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

}  // namespace

std::string FormatRFC3339(std::chrono::system_clock::time_point when) {
  // Flooring rather than truncating keeps the sub-second part non-negative for times before the
  // epoch.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(when);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(when - seconds).count();
  const std::time_t clock_seconds = std::chrono::system_clock::to_time_t(seconds);
  std::tm local{};
  // localtime_r fills tm_gmtoff, the zone's offset in seconds at this instant, which supplies the
  // suffix below.
  localtime_r(&clock_seconds, &local);

  std::string text = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", local.tm_year + 1900,
                                 local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                 local.tm_sec);
  const std::string fraction = Fraction(static_cast<std::uint64_t>(nanos), 1'000'000'000);
  if (!fraction.empty()) text += "." + fraction;

  // Seconds beyond whole minutes are dropped; IST-5:30 gives 19800 s, 330 minutes, "+05:30".
  const long offset_minutes = local.tm_gmtoff / 60;
  if (offset_minutes == 0) return text + "Z";
  const long magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  return text + fmt::format("{}{:02d}:{:02d}", offset_minutes < 0 ? '-' : '+', magnitude / 60,
                            magnitude % 60);
}

std::string FormatDuration(std::chrono::nanoseconds duration) {
  const std::int64_t count = duration.count();
  if (count == 0) return "0s";
  const bool negative = count < 0;
  // Negating in unsigned arithmetic also covers the most negative count, whose magnitude has no
  // signed value.
  const std::uint64_t nanos = negative ? 0 - static_cast<std::uint64_t>(count)
                                       : static_cast<std::uint64_t>(count);
  std::string text;
  if (nanos < 1'000) {
    text = std::to_string(nanos) + "ns";
  } else if (nanos < 1'000'000) {
    text = Decimal(nanos, 1'000) + "\u00b5s";
  } else if (nanos < 1'000'000'000) {
    text = Decimal(nanos, 1'000'000) + "ms";
  } else {
    const std::uint64_t whole_seconds = nanos / 1'000'000'000;
    const std::uint64_t hours = whole_seconds / 3600;
    const std::uint64_t minutes = whole_seconds / 60 % 60;
    // Hours are not folded into days: 90061 s gives 25h, 1m and a remainder of 1'000'000'000 ns,
    // "1s"; 64.5 s gives 1m and "4.5s".
    const std::uint64_t seconds_nanos = nanos % 60'000'000'000;
    if (hours > 0) text += std::to_string(hours) + "h";
    if (hours > 0 || minutes > 0) text += std::to_string(minutes) + "m";
    text += Decimal(seconds_nanos, 1'000'000'000) + "s";
  }
  return negative ? "-" + text : text;
}

}  // namespace websocket
