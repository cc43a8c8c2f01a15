/*
 * Tests cli::parseDuration: the accepted forms with their nanosecond values, the rejected forms
 * with the exact message for each, and a round trip through util::formatDuration. A result
 * converts to true on success, gives nanoseconds through ->count() and gives the reason through
 * .error().message.
 */
#include <gtest/gtest.h>

#include "cli/command.h"
#include "util/short_forms.h"

namespace duration_test {

using std::chrono::nanoseconds;

TEST(Duration, ParsesUnitsSignsAndFractions) {
  struct Case {
    std::string text;
    std::int64_t nanos;
  };
  // Worked values: "1.5h" is 1.5 × 3600e9 = 5.4e12. "1h1m1s1ms1us1ns" is 3661e9 + 1e6 + 1e3 + 1.
  // Repeated units add, so "3m3m" is 6 minutes. Fraction digits past nanoseconds are dropped. Both
  // µ (U+00B5) and μ (U+03BC) mean micro. The last case is INT64_MAX: 2562047h is 9,223,369,200 s,
  // plus 2820 s plus 16.854775807 s. A minus sign allows a magnitude one beyond INT64_MAX, which
  // gives INT64_MIN.
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"0s", 0},
      {"5s", 5'000'000'000},
      {"30s", 30'000'000'000},
      {"1478s", 1'478'000'000'000},
      {"-5s", -5'000'000'000},
      {"+5s", 5'000'000'000},
      {"1.5h", 5'400'000'000'000},
      {"1h30m", 5'400'000'000'000},
      {"1h30m0s", 5'400'000'000'000},
      {".5s", 500'000'000},
      {"1.s", 1'000'000'000},
      {"500ms", 500'000'000},
      {"10us", 10'000},
      {"10\u00b5s", 10'000},
      {"10\u03bcs", 10'000},
      {"100ns", 100},
      {"1h1m1s1ms1us1ns", 3'661'001'001'001},
      {"3m3m", 360'000'000'000},
      {"1.0000000000000000000001s", 1'000'000'000},
      {"9223372036854775807ns", INT64_MAX},
      {"-9223372036854775808ns", INT64_MIN},
      {"2562047h47m16.854775807s", INT64_MAX},
  };
  for (const auto& c : cases) {
    auto parsed = cli::parseDuration(c.text);
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(parsed->count(), c.nanos) << c.text;
  }
}

TEST(Duration, RejectsMalformedTextWithTheReason) {
  // The limits are the int64 nanosecond range, written in formatted form.
  const std::string kRange =
      "out of range: a duration from -2562047h47m16.854775808s to 2562047h47m16.854775807s";
  // Text without digits gets the generic message. Digits with no unit fail, including a trailing
  // number such as "1h5". Other unit text is quoted whole in the message, including a leading
  // space. Out-of-range cases include one past either end, a large hour count, one nanosecond past
  // the maximum reached through the fraction, and more digits than int64 holds.
  const std::pair<std::string, std::string> cases[] = {
      {"", "not a duration (such as 90s, 5m or 1h30m)"},
      {"-", "not a duration (such as 90s, 5m or 1h30m)"},
      {"s", "not a duration (such as 90s, 5m or 1h30m)"},
      {".s", "not a duration (such as 90s, 5m or 1h30m)"},
      {"1", "a number without a unit: durations take ns, us, ms, s, m or h (as in 30s)"},
      {"1h5", "a number without a unit: durations take ns, us, ms, s, m or h (as in 30s)"},
      {"3x", "unknown unit \"x\": durations take ns, us, ms, s, m or h"},
      {"3 s", "unknown unit \" s\": durations take ns, us, ms, s, m or h"},
      {"1d", "unknown unit \"d\": durations take ns, us, ms, s, m or h"},
      {"9223372036854775808ns", kRange},
      {"-9223372036854775809ns", kRange},
      {"3000000h", kRange},
      {"2562047h47m16.854775808s", kRange},
      {"99999999999999999999s", kRange},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = cli::parseDuration(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, message) << text;
  }
}

TEST(Duration, FormattedTextParsesBack) {
  // The values need exact output: 1 ns, just under a millisecond, a day plus 123 ns, and a
  // negative value with a nanosecond remainder.
  for (std::int64_t nanos : {std::int64_t{1}, std::int64_t{999'999}, std::int64_t{86'400'000'000'123},
                             std::int64_t{-7'000'000'001}}) {
    auto parsed = cli::parseDuration(util::formatDuration(nanoseconds(nanos)));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->count(), nanos);
  }
}

}  // namespace
