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
  const std::pair<std::string, std::string> cases[] = {
      {"", "time: invalid duration \"\""},
      {"-", "time: invalid duration \"-\""},
      {"s", "time: invalid duration \"s\""},
      {".s", "time: invalid duration \".s\""},
      {"1", "time: missing unit in duration \"1\""},
      {"1h5", "time: missing unit in duration \"1h5\""},
      {"3x", "time: unknown unit \"x\" in duration \"3x\""},
      {"3 s", "time: unknown unit \" s\" in duration \"3 s\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
      {"99999999999999999999s", "time: invalid duration \"99999999999999999999s\""},
  };
  for (const auto& [text, message] : cases) {
    auto parsed = cli::parseDuration(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, message) << text;
  }
}

TEST(Duration, FormattedTextParsesBack) {
  for (std::int64_t nanos : {std::int64_t{1}, std::int64_t{999'999}, std::int64_t{86'400'000'000'123},
                             std::int64_t{-7'000'000'001}}) {
    auto parsed = cli::parseDuration(util::formatDuration(nanoseconds(nanos)));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->count(), nanos);
  }
}

}  // namespace
