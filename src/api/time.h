// An instant as the service sends it: RFC 3339 text with the offset of the
// sender kept, because detail views print times in that offset rather than in
// the local zone.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace api {

// The furthest apart a service's clock and this machine's are taken to be: a
// clock can be days off, but not a year. A reading further off is no clock's
// (a date made up on the way, a damaged record) and is not used.
inline constexpr std::int64_t kMaxClockOffsetMillis = 366LL * 24 * 60 * 60 * 1000;

class Time {
 public:
  // Unset: what a missing or null time key reads as.
  Time() = default;

  // "2025-06-01T09:30:00Z", "2025-06-01T09:30:00.25+02:00", ... A fraction of
  // 1 to 9 digits is accepted; anything else is an error.
  static util::Result<Time> Parse(std::string_view text);
  // Where a record allows a day in place of a time: "2026-01-01" is that
  // date alone, anything else is read as Parse reads it.
  static util::Result<Time> ParseDateOrTime(std::string_view text);

  // The instant an HTTP Date header names, in UTC; none when the text is not
  // a date.
  static std::optional<Time> ParseHTTPDate(std::string_view text);

  // The instant in UTC (offset 0), for the current time and computed times.
  static Time FromUTC(std::chrono::sys_seconds seconds, std::int32_t nanos = 0);
  static Time FromUTC(std::chrono::system_clock::time_point point);
  static Time Now();

  bool isSet() const { return set_; }
  explicit operator bool() const { return set_; }
  // A date without a time of day (ParseDateOrTime). It stands at midnight
  // UTC for ordering, but no time of day is made up for it: Format writes
  // the date back as it came, and the date-and-time forms show it alone.
  bool dateOnly() const { return dateOnly_; }

  // Seconds since the Unix epoch (UTC) and the fraction in nanoseconds.
  std::chrono::sys_seconds utcSeconds() const { return std::chrono::sys_seconds(std::chrono::seconds(seconds_)); }
  std::int32_t nanos() const { return nanos_; }
  // Offset east of UTC in seconds that the text carried.
  std::int32_t offsetSeconds() const { return offset_; }

  // The same instant shown in another offset.
  Time withOffset(std::int32_t offsetSeconds) const;

  // RFC 3339 in the carried offset ("Z" for offset 0), with a fractional
  // second only when it is non-zero and without trailing zeros; a date alone
  // as "YYYY-MM-DD". Empty when unset.
  std::string Format() const;
  // "YYYY-MM-DD", "YYYY-MM-DD HH:MM" and "YYYY-MM-DD HH:MM:SS" in the carried
  // offset ("YYYY-MM-DD" for a date alone). Empty when unset.
  std::string Date() const;
  std::string DateTime() const;
  std::string DateTimeSeconds() const;

  // Whole seconds from this instant to `later` (negative when later is earlier).
  std::int64_t secondsUntil(const Time& later) const { return later.seconds_ - seconds_; }

  // Same instant, same offset and same form, like a round trip through the
  // wire.
  friend bool operator==(const Time& a, const Time& b) = default;
  // Orders by instant only; unset times come first.
  friend std::strong_ordering compareInstants(const Time& a, const Time& b);

 private:
  bool set_ = false;
  bool dateOnly_ = false;
  std::int64_t seconds_ = 0;  // UTC, since the Unix epoch
  std::int32_t nanos_ = 0;
  std::int32_t offset_ = 0;
};

}  // namespace api
