// The short forms of values that log lines, tables and messages share, each
// written once so every view shows a value alike.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace util {

// Hours, minutes and seconds with the seconds' fraction, the form users
// write durations in: "1h2m3.0456s", "5m0s", "30s"; under a second the unit
// shrinks instead ("250ms", "1.5µs", "7ns"); "0s" for none.
std::string formatDuration(std::chrono::nanoseconds duration);

// Two decimals, rounded, no separators: "1234.50", "-0.25".
std::string formatAmount(double amount);

// The first 8 bytes of an identifier, or the whole identifier when shorter:
// enough to tell records apart on a line.
std::string shortID(std::string_view id);

}  // namespace util
