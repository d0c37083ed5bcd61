#pragma once
// Time texts of the hub's log lines and instance records.

#include <chrono>
#include <string>

namespace websocket {

// RFC 3339 in local time: 2026-03-01T14:05:09.123456+08:00. The fraction has
// 1 to 9 digits with trailing zeros removed and is left out when the
// sub-second part is zero; the offset is "Z" when it is zero.
std::string FormatRFC3339(std::chrono::system_clock::time_point when);

// A duration as hours, minutes and seconds with a decimal fraction ("1m4.5s",
// "2h0m0.001s"), or in ms, µs or ns below one second ("250ms"); "0s" for zero.
std::string FormatDuration(std::chrono::nanoseconds duration);

}  // namespace websocket
