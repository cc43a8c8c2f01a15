/*
 * Turns RFC 3339 text, a bare date or an HTTP Date header into a Time that holds UTC seconds,
 * nanoseconds and the offset the text carried, and writes such a Time back as text. Small cursor
 * helpers share a position that they move only over what they matched, so each parser chains them
 * with && and stops at the first mismatch. Field ranges are checked only after the whole text has
 * matched. Each formatter goes through civilOf, which turns the stored UTC seconds and offset back
 * into calendar fields.
 */
#include "api/time.h"

#include <fmt/format.h>

namespace api {
namespace {

using namespace std::chrono;

struct Civil {
  int year, month, day, hour, minute, second;
};

// The offset is added before the instant is split into days, so the calendar day is the one local
// to the sender. floor keeps instants before 1970 correct: local -1 gives the day 1969-12-31 and
// rest 86399, which is 23:59:59.
Civil civilOf(std::int64_t utcSeconds, std::int32_t offset) {
  std::int64_t local = utcSeconds + offset;
  sys_seconds point{seconds(local)};
  sys_days day = floor<days>(point);
  year_month_day ymd{day};
  std::int64_t rest = (point - day).count();
  return Civil{int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(rest / 3600),
               int(rest / 60 % 60), int(rest % 60)};
}

// Reads exactly n decimal digits.
bool digits(std::string_view text, std::size_t& pos, int n, int& out) {
  // The position moves only on success. On a non-digit, out may already hold a partial value,
  // which callers never use.
  if (pos + n > text.size()) return false;
  out = 0;
  for (int i = 0; i < n; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  pos += n;
  return true;
}

// Fails at the end of the text as well as on a different character.
bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// The fields of an HTTP date as written, before they are checked.
struct HTTPDate {
  // The index into the day-name tables, which matches weekday::c_encoding so that ParseHTTPDate
  // can compare the two directly.
  int weekday = 0;  // 0 for Sunday
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

constexpr std::string_view kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kLongDayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// pos never passes the end of the text here, because every helper advances only over characters it
// matched, so substr cannot throw.
bool literal(std::string_view text, std::size_t& pos, std::string_view word) {
  if (!text.substr(pos).starts_with(word)) return false;
  pos += word.size();
  return true;
}

// The index of the name that stands at pos, exactly as written (HTTP's names
// are case-sensitive); -1 for none.
template <std::size_t N>
int named(std::string_view text, std::size_t& pos, const std::string_view (&names)[N]) {
  // The first match wins. On "Sunday, ..." the short table matches "Sun", but the ", " that must
  // follow is missing, so the IMF-fixdate attempt fails and the RFC 850 attempt reads the long
  // name instead.
  for (std::size_t i = 0; i < N; ++i) {
    if (literal(text, pos, names[i])) return int(i);
  }
  return -1;
}

// Reads HH:MM:SS with no range check; ParseHTTPDate checks the ranges.
bool timeOfDay(std::string_view text, std::size_t& pos, HTTPDate& date) {
  return digits(text, pos, 2, date.hour) && expect(text, pos, ':') && digits(text, pos, 2, date.minute) &&
         expect(text, pos, ':') && digits(text, pos, 2, date.second);
}

// The two forms that write the day before the month: "Sun, 06 Nov 1994
// 08:49:37 GMT" (IMF-fixdate, the form every server of today sends) and
// "Sunday, 06-Nov-94 08:49:37 GMT" (the obsolete RFC 850 form). RFC 850's
// two-digit years from 70 are of the 1900s, the others of the 2000s: a fixed
// rule, so one text reads as one instant whenever it is read.
std::optional<HTTPDate> dayFirstDate(std::string_view text, const std::string_view (&days)[7], char separator,
                                     int yearDigits) {
  HTTPDate date;
  std::size_t pos = 0;
  date.weekday = named(text, pos, days);
  if (date.weekday < 0 || !literal(text, pos, ", ") || !digits(text, pos, 2, date.day) ||
      !expect(text, pos, separator))
    return std::nullopt;
  // named returns -1 for no match, so a month of 0 marks a missing month name.
  date.month = named(text, pos, kMonthNames) + 1;
  if (date.month == 0 || !expect(text, pos, separator) || !digits(text, pos, yearDigits, date.year) ||
      !expect(text, pos, ' ') || !timeOfDay(text, pos, date) || !literal(text, pos, " GMT") || pos != text.size())
    return std::nullopt;
  // "06-Nov-94" gives 1994 and "06-Nov-25" gives 2025.
  if (yearDigits == 2) date.year += date.year >= 70 ? 1900 : 2000;
  return date;
}

// "Sun Nov  6 08:49:37 1994", C's asctime form: a day below 10 after a space.
std::optional<HTTPDate> asctimeDate(std::string_view text) {
  HTTPDate date;
  std::size_t pos = 0;
  date.weekday = named(text, pos, kDayNames);
  if (date.weekday < 0 || !expect(text, pos, ' ')) return std::nullopt;
  date.month = named(text, pos, kMonthNames) + 1;
  if (date.month == 0 || !expect(text, pos, ' ')) return std::nullopt;
  // A second space marks a one-digit day: "Nov  6" reads one digit and "Nov 16" reads two.
  const bool oneDigit = expect(text, pos, ' ');
  if (!digits(text, pos, oneDigit ? 1 : 2, date.day) || !expect(text, pos, ' ') || !timeOfDay(text, pos, date) ||
      !expect(text, pos, ' ') || !digits(text, pos, 4, date.year) || pos != text.size())
    return std::nullopt;
  return date;
}

}  // namespace

util::Result<Time> Time::Parse(std::string_view text) {
  auto bad = [&](std::string_view why) {
    return util::fail(fmt::format("invalid RFC 3339 time \"{}\": {}", text, why));
  };
  std::size_t pos = 0;
  int y, mo, d, h, mi, s;
  // The year must have exactly four digits, so years before 1000 need leading zeros and years past
  // 9999 cannot be written.
  if (!digits(text, pos, 4, y) || !expect(text, pos, '-') || !digits(text, pos, 2, mo) ||
      !expect(text, pos, '-') || !digits(text, pos, 2, d))
    return bad("expected a date YYYY-MM-DD");
  if (!expect(text, pos, 'T')) return bad("expected T between date and time");
  if (!digits(text, pos, 2, h) || !expect(text, pos, ':') || !digits(text, pos, 2, mi) ||
      !expect(text, pos, ':') || !digits(text, pos, 2, s))
    return bad("expected a time HH:MM:SS");
  // For ".25", the loop collects 25 over 2 digits and the scaling below multiplies it by 10^7,
  // giving 250000000 ns. Because at most 9 digits are taken, the value always fits in int32.
  std::int32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    int count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (count == 9) return bad("fractional second longer than 9 digits");
      nanos = nanos * 10 + (text[pos] - '0');
      ++count;
      ++pos;
    }
    if (count == 0) return bad("empty fractional second");
    for (int i = count; i < 9; ++i) nanos *= 10;
  }
  std::int32_t offset = 0;
  if (pos < text.size() && text[pos] == 'Z') {
    ++pos;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    int oh, om;
    if (!digits(text, pos, 2, oh) || !expect(text, pos, ':') || !digits(text, pos, 2, om))
      return bad("expected an offset ±HH:MM");
    if (oh > 23 || om > 59) return bad("offset out of range");
    // "-05:30" gives -19800 seconds, which is west of UTC.
    offset = sign * (oh * 3600 + om * 60);
  } else {
    return bad("expected Z or an offset");
  }
  if (pos != text.size()) return bad("unexpected text after the offset");

  year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
  // ok() rejects a month of 13 as well as a day such as 02-30 or a 02-29 outside a leap year.
  if (!ymd.ok()) return bad("day out of range");
  if (h > 23) return bad("hour out of range");
  if (mi > 59) return bad("minute out of range");
  if (s > 59) return bad("second out of range");

  Time t;
  t.set_ = true;
  // Subtracting the offset turns local time into UTC: "09:30:00+02:00" is stored as 07:30:00 UTC,
  // with the +02:00 kept in offset_ for display.
  t.seconds_ = sys_days(ymd).time_since_epoch().count() * 86400 + h * 3600 + mi * 60 + s - offset;
  t.nanos_ = nanos;
  t.offset_ = offset;
  return t;
}

util::Result<Time> Time::ParseDateOrTime(std::string_view text) {
  // A time is longer than a date; only the date's length is read as one.
  if (text.size() != 10) return Parse(text);
  std::size_t pos = 0;
  int y, mo, d;
  if (!digits(text, pos, 4, y) || !expect(text, pos, '-') || !digits(text, pos, 2, mo) ||
      !expect(text, pos, '-') || !digits(text, pos, 2, d))
    return util::fail(fmt::format("invalid date \"{}\": expected YYYY-MM-DD or an RFC 3339 time", text));
  year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
  if (!ymd.ok()) return util::fail(fmt::format("invalid date \"{}\": day out of range", text));
  Time t;
  t.set_ = true;
  t.dateOnly_ = true;
  // Midnight UTC, with the offset and nanoseconds left at 0, so Date() writes back exactly the
  // date that was read.
  t.seconds_ = sys_days(ymd).time_since_epoch().count() * 86400;
  return t;
}

std::optional<Time> Time::ParseHTTPDate(std::string_view text) {
  // Each attempt starts again at position 0. The order tries IMF-fixdate first, then RFC 850, then
  // asctime.
  std::optional<HTTPDate> date = dayFirstDate(text, kDayNames, ' ', 4);
  if (!date) date = dayFirstDate(text, kLongDayNames, '-', 2);
  if (!date) date = asctimeDate(text);
  if (!date) return std::nullopt;
  year_month_day ymd{year(date->year), month(unsigned(date->month)), day(unsigned(date->day))};
  // A weekday that disagrees with the date makes the whole text no date at all.
  if (!ymd.ok() || weekday(sys_days(ymd)).c_encoding() != unsigned(date->weekday)) return std::nullopt;
  // A second of 60 is a leap second, which HTTP allows.
  if (date->hour > 23 || date->minute > 59 || date->second > 60) return std::nullopt;
  // A second of 60 is simply added as seconds, so 23:59:60 becomes 00:00:00 of the next day.
  return FromUTC(sys_days(ymd) + hours(date->hour) + minutes(date->minute) + seconds(date->second));
}

Time Time::FromUTC(sys_seconds secs, std::int32_t nanos) {
  Time t;
  t.set_ = true;
  t.seconds_ = secs.time_since_epoch().count();
  t.nanos_ = nanos;
  return t;
}

Time Time::FromUTC(system_clock::time_point point) {
  // Flooring keeps the remainder in [0, 1e9) ns even for instants before the epoch.
  auto secs = floor<seconds>(point);
  return FromUTC(secs, std::int32_t(duration_cast<nanoseconds>(point - secs).count()));
}

Time Time::Now() { return FromUTC(system_clock::now()); }

Time Time::withOffset(std::int32_t offsetSeconds) const {
  // A date alone is no instant to show elsewhere: it stays the day it names.
  if (dateOnly_) return *this;
  // Only the offset used for display changes; seconds_ and nanos_ stay as they are, so
  // compareInstants still sees the same instant.
  Time t = *this;
  t.offset_ = offsetSeconds;
  return t;
}

std::string Time::Format() const {
  if (!set_) return {};
  if (dateOnly_) return Date();
  Civil c = civilOf(seconds_, offset_);
  std::string out = fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}", c.year, c.month, c.day, c.hour,
                                c.minute, c.second);
  if (nanos_ != 0) {
    std::string frac = fmt::format("{:09d}", nanos_);
    // nanos_ is non-zero, so find_last_not_of always finds a digit: 250000000 is trimmed to "25".
    frac.erase(frac.find_last_not_of('0') + 1);
    out += '.';
    out += frac;
  }
  if (offset_ == 0) {
    out += 'Z';
  } else {
    int abs = offset_ < 0 ? -offset_ : offset_;
    out += fmt::format("{}{:02d}:{:02d}", offset_ < 0 ? '-' : '+', abs / 3600, abs / 60 % 60);
  }
  return out;
}

std::string Time::Date() const {
  if (!set_) return {};
  Civil c = civilOf(seconds_, offset_);
  return fmt::format("{:04d}-{:02d}-{:02d}", c.year, c.month, c.day);
}

std::string Time::DateTime() const {
  if (!set_) return {};
  if (dateOnly_) return Date();
  Civil c = civilOf(seconds_, offset_);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}", c.year, c.month, c.day, c.hour, c.minute);
}

std::string Time::DateTimeSeconds() const {
  if (!set_) return {};
  if (dateOnly_) return Date();
  Civil c = civilOf(seconds_, offset_);
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}", c.year, c.month, c.day, c.hour, c.minute,
                     c.second);
}

std::strong_ordering compareInstants(const Time& a, const Time& b) {
  // Two unset times compare equal. The offset and the date-only flag play no part, so 09:30+02:00
  // and 07:30Z are equal here even though operator== tells them apart.
  if (a.set_ != b.set_) return a.set_ ? std::strong_ordering::greater : std::strong_ordering::less;
  if (auto c = a.seconds_ <=> b.seconds_; c != 0) return c;
  return a.nanos_ <=> b.nanos_;
}

}  // namespace api
