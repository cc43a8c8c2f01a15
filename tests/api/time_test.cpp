/*
 * Checks api::Time, a moment kept together with the UTC offset it was written in. Parse reads
 * strict RFC 3339 text, ParseHTTPDate reads the date forms of HTTP headers, ParseDateOrTime also
 * accepts a bare day, and FromUTC and Now build values from clocks. Each test feeds text through a
 * parser, then checks the formatters, the offset, and the two kinds of comparison: compareInstants
 * orders by instant alone, while == and != also see the offset and whether a value is a day only.
 */
#include "api/time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace time_test {

// One accepted input and what each formatter must give back; offsetSeconds counts east of UTC, so
// +02:00 is 2 × 3600 = 7200 and -05:30 is -(5 × 3600 + 30 × 60) = -19800.
struct TimeCase {
  std::string text;
  std::string format;  // RFC 3339 written back
  std::string date, dateTime, dateTimeSeconds;
  int offsetSeconds;
};

TEST(Time, ParsesAndFormatsInTheOffsetItCarries) {
  const TimeCase cases[] = {
      {"2025-06-01T09:30:00Z", "2025-06-01T09:30:00Z", "2025-06-01", "2025-06-01 09:30", "2025-06-01 09:30:00", 0},
      {"2025-06-01T23:45:10+02:00", "2025-06-01T23:45:10+02:00", "2025-06-01", "2025-06-01 23:45",
       "2025-06-01 23:45:10", 7200},
      {"2025-01-01T00:15:00-05:30", "2025-01-01T00:15:00-05:30", "2025-01-01", "2025-01-01 00:15",
       "2025-01-01 00:15:00", -19800},
      // Fraction kept without trailing zeros; a zero fraction disappears.
      {"2025-06-01T09:30:00.250000Z", "2025-06-01T09:30:00.25Z", "2025-06-01", "2025-06-01 09:30",
       "2025-06-01 09:30:00", 0},
      {"2025-06-01T09:30:00.000Z", "2025-06-01T09:30:00Z", "2025-06-01", "2025-06-01 09:30", "2025-06-01 09:30:00",
       0},
      {"2024-02-29T12:00:00.123456789+00:00", "2024-02-29T12:00:00.123456789Z", "2024-02-29", "2024-02-29 12:00",
       "2024-02-29 12:00:00", 0},
      // Before the epoch and far ahead.
      {"1969-12-31T23:59:59Z", "1969-12-31T23:59:59Z", "1969-12-31", "1969-12-31 23:59", "1969-12-31 23:59:59", 0},
      {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z", "0001-01-01", "0001-01-01 00:00", "0001-01-01 00:00:00", 0},
      {"9999-12-31T23:59:59+14:00", "9999-12-31T23:59:59+14:00", "9999-12-31", "9999-12-31 23:59",
       "9999-12-31 23:59:59", 50400},
  };
  // The shorter forms print the wall clock in the carried offset, never converted to UTC, so
  // 23:45:10+02:00 shows as "2025-06-01 23:45"; an input offset of +00:00 comes back as Z, giving
  // zero a single spelling.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = api::Time::Parse(c.text);
    // ASSERT ends the whole test on a refusal, since every check below dereferences t.
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_TRUE(t->isSet());
    EXPECT_EQ(t->Format(), c.format);
    EXPECT_EQ(t->Date(), c.date);
    EXPECT_EQ(t->DateTime(), c.dateTime);
    EXPECT_EQ(t->DateTimeSeconds(), c.dateTimeSeconds);
    EXPECT_EQ(t->offsetSeconds(), c.offsetSeconds);
  }
}

TEST(Time, TheSameInstantInDifferentOffsetsComparesEqualAsAnInstant) {
  auto a = api::Time::Parse("2025-06-01T23:30:00+02:00");
  auto b = api::Time::Parse("2025-06-01T21:30:00Z");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(compareInstants(*a, *b), std::strong_ordering::equal);
  EXPECT_NE(*a, *b);  // the offsets differ, so they print differently
  EXPECT_EQ(a->utcSeconds(), b->utcSeconds());
  // withOffset keeps the instant and moves only the wall clock: 23:30 at +02:00 is 21:30 at Z, and
  // 21:30Z at -3600 seconds reads 20:30.
  EXPECT_EQ(a->withOffset(0).Format(), "2025-06-01T21:30:00Z");
  EXPECT_EQ(b->withOffset(-3600).DateTime(), "2025-06-01 20:30");
}

TEST(Time, RefusesTextThatIsNotRFC3339) {
  // Each entry breaks one rule: offset and seconds are required, the separator must be T, the
  // offset needs its colon, a fraction needs one to nine digits, each field must be in range for
  // its month (2025 is no leap year, so 02-30 fails), and nothing may follow the offset. Unlike
  // the HTTP dates below, second 60 is refused here.
  const char* bad[] = {
      "",
      "2025-06-01",
      "2025-06-01 09:30:00Z",
      "2025-06-01T09:30Z",
      "2025-06-01T09:30:00",
      "2025-06-01T09:30:00+0200",
      "2025-06-01T09:30:00.Z",
      "2025-06-01T09:30:00.1234567890Z",
      "2025-13-01T09:30:00Z",
      "2025-02-30T09:30:00Z",
      "2025-06-01T24:00:00Z",
      "2025-06-01T09:60:00Z",
      "2025-06-01T09:30:60Z",
      "2025-06-01T09:30:00+24:00",
      "2025-06-01T09:30:00Zjunk",
      "yesterday",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    auto t = api::Time::Parse(text);
    ASSERT_FALSE(t);
    // Whichever rule broke, the message names the standard.
    EXPECT_NE(t.error().message.find("RFC 3339"), std::string::npos);
  }
}

// A Date header reads only in the three forms HTTP defines, with every field
// in range and the weekday that of the date; anything else is no date, so a
// clock never comes from text a later reader could not write back.
TEST(Time, ReadsOnlyTheDateFormsOfHTTP) {
  struct Case {
    std::string text;
    std::optional<std::string> utc;  // none: not a date
  };
  // The accepted forms are a three-letter weekday with a four-digit year, a full weekday with a
  // dashed two-digit year, and the asctime form whose one-digit day is padded with a space; each
  // refusal mixes the forms, changes spacing or case, uses another zone name, or puts a field out
  // of range.
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z"},
      {"Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06T08:49:37Z"},
      {"Sun Nov  6 08:49:37 1994", "1994-11-06T08:49:37Z"},
      {"Mon Dec 14 00:06:00 2026", "2026-12-14T00:06:00Z"},
      {"Thu, 01 Jan 1970 00:00:00 GMT", "1970-01-01T00:00:00Z"},
      {"Tue, 29 Feb 2028 12:00:00 GMT", "2028-02-29T12:00:00Z"},
      // A leap second is a time of day HTTP allows.
      {"Wed, 31 Dec 2025 23:59:60 GMT", "2026-01-01T00:00:00Z"},
      // Two-digit years from 70 are of the 1900s, the others of the 2000s.
      {"Thursday, 01-Jan-70 00:00:00 GMT", "1970-01-01T00:00:00Z"},
      {"Monday, 01-Jan-24 10:00:00 GMT", "2024-01-01T10:00:00Z"},
      {"", std::nullopt},
      {"Sun, 06 Nov 1994 -1:-1:-1 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 +8:49:37 GMT", std::nullopt},
      {"Sun, +6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun,06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37GMT", std::nullopt},
      {"Sun, 06  Nov 1994 08:49:37 GMT", std::nullopt},
      {" Sun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 GMT ", std::nullopt},
      {"Sun, 6 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 94 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov -994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 19940 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 8:49:37 GMT", std::nullopt},
      {"Mon, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Xyz, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"sun, 06 nov 1994 08:49:37 gmt", std::nullopt},
      {"Sun, 31 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 24:00:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:60:00 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:61 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 UTC", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 +0000", std::nullopt},
      {"Sunday, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06-Nov-94 08:49:37 GMT", std::nullopt},
      {"Sunday, 06-Nov-1994 08:49:37 GMT", std::nullopt},
      {"Sun Nov 6 08:49:37 1994", std::nullopt},
      {"Sun Nov  6 08:49:37 94", std::nullopt},
      {"Sun Nov  6 08:49:37 1994 GMT", std::nullopt},
      {"1994-11-06T08:49:37Z", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto t = api::Time::ParseHTTPDate(c.text);
    // Mapping a refusal and a missing expectation to the same text lets one check cover both
    // outcomes and print the parsed time when a refusal was expected.
    EXPECT_EQ(t ? t->Format() : "no date", c.utc.value_or("no date"));
  }
}

TEST(Time, UnsetTimeFormatsAsNothingAndSortsFirst) {
  // A default-built Time holds no moment: its formatters return empty strings and compareInstants
  // puts it before even the epoch, so unset never reads as 1970-01-01.
  api::Time unset;
  EXPECT_FALSE(unset.isSet());
  EXPECT_EQ(unset.Format(), "");
  EXPECT_EQ(unset.Date(), "");
  EXPECT_EQ(unset.DateTime(), "");
  auto t = api::Time::Parse("1970-01-01T00:00:00Z");
  ASSERT_TRUE(t);
  EXPECT_EQ(compareInstants(unset, *t), std::strong_ordering::less);
  EXPECT_NE(unset, *t);
}

TEST(Time, FromUTCBuildsAnInstantInOffsetZero) {
  using namespace std::chrono;
  // The second argument is nanoseconds: 500'000'000 is half a second, which Format trims to .5.
  auto t = api::Time::FromUTC(sys_days(year(2025) / 3 / 4) + hours(5) + minutes(6) + seconds(7), 500'000'000);
  EXPECT_EQ(t.Format(), "2025-03-04T05:06:07.5Z");
  // Without the nanosecond argument the fraction is zero; the two instants are one day apart, so
  // secondsUntil gives 24 × 3600 = 86400.
  auto later = api::Time::FromUTC(sys_days(year(2025) / 3 / 5) + hours(5) + minutes(6) + seconds(7));
  EXPECT_EQ(t.secondsUntil(later), 86400);
  EXPECT_TRUE(api::Time::Now().isSet());
}

// Where a record allows a day in place of a time, the day is kept as a day:
// written back as it came, shown without a made-up time of day, and ordered
// as that day's first instant in UTC.
TEST(Time, ADateAloneIsReadWhereAllowedAndWrittenBackAsItCame) {
  auto day = api::Time::ParseDateOrTime("2026-01-01");
  ASSERT_TRUE(day) << day.error().message;
  EXPECT_TRUE(day->dateOnly());
  EXPECT_EQ(day->Format(), "2026-01-01");
  EXPECT_EQ(day->Date(), "2026-01-01");
  EXPECT_EQ(day->DateTime(), "2026-01-01");
  EXPECT_EQ(day->DateTimeSeconds(), "2026-01-01");
  // A day-only value has no time of day to shift, so the offset leaves it unchanged.
  EXPECT_EQ(day->withOffset(-5 * 3600).Format(), "2026-01-01");
  auto midnight = api::Time::Parse("2026-01-01T00:00:00Z");
  ASSERT_TRUE(midnight);
  EXPECT_EQ(compareInstants(*day, *midnight), std::strong_ordering::equal);
  // It still differs from the midnight it sorts with, so == tells a day from a time.
  EXPECT_NE(*day, *midnight);

  // A time reads as Parse reads it.
  auto time = api::Time::ParseDateOrTime("2026-01-01T09:30:00+02:00");
  ASSERT_TRUE(time);
  EXPECT_FALSE(time->dateOnly());
  EXPECT_EQ(time->Format(), "2026-01-01T09:30:00+02:00");

  struct Bad {
    std::string text, message;
  };
  // The message shows which reading judged the text: the ten-character inputs get the "invalid
  // date" wording, the others Parse's RFC 3339 wording naming the part it expected.
  const Bad bad[] = {
      {"2026-02-30", R"(invalid date "2026-02-30": day out of range)"},
      {"2026/01/01", R"(invalid date "2026/01/01": expected YYYY-MM-DD or an RFC 3339 time)"},
      {"2026-1-1", R"(invalid RFC 3339 time "2026-1-1": expected a date YYYY-MM-DD)"},
      {"2026-01-01T", R"(invalid RFC 3339 time "2026-01-01T": expected a time HH:MM:SS)"},
      {"", R"(invalid RFC 3339 time "": expected a date YYYY-MM-DD)"},
  };
  for (const Bad& b : bad) {
    auto parsed = api::Time::ParseDateOrTime(b.text);
    ASSERT_FALSE(parsed) << b.text;
    EXPECT_EQ(parsed.error().message, b.message);
  }
  // Everywhere else a date alone is still no time.
  EXPECT_FALSE(api::Time::Parse("2026-01-01"));
}

}  // namespace
