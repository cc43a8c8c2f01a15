// The shared value forms of tables and detail views.
#include "cmd/value_format.h"
#include "util/short_forms.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace value_format_test {

// Unwraps the parse result with value(), so every literal passed here must be valid RFC 3339 for
// the test to run at all.
api::Time at(const char* rfc3339) { return api::Time::Parse(rfc3339).value(); }

// 23:05:09+05:30 is 17:35:09 UTC, yet all three forms print 23:05, so the stored offset is used
// and nothing is converted. A default-constructed Time prints as year one at midnight.
TEST(TimeForms, KeepTheOffsetTheTimestampCarriesAndShowUnsetAsTheZeroTime) {
  const api::Time late = at("2025-03-07T23:05:09+05:30");
  EXPECT_EQ(cmd::formatDate(late), "2025-03-07");
  EXPECT_EQ(cmd::formatDateTime(late), "2025-03-07 23:05");
  EXPECT_EQ(cmd::formatDateTimeSeconds(late), "2025-03-07 23:05:09");
  const api::Time unset;
  EXPECT_EQ(cmd::formatDate(unset), "0001-01-01");
  EXPECT_EQ(cmd::formatDateTime(unset), "0001-01-01 00:00");
  EXPECT_EQ(cmd::formatDateTimeSeconds(unset), "0001-01-01 00:00:00");
}

// 2.675 is stored as a binary value just below 2.675, so rounding to two places gives 2.67. No
// thousands separators are added, so 1234567.5 becomes 1234567.50.
TEST(Amounts, TwoDecimalsRoundedWithoutSeparators) {
  EXPECT_EQ(util::formatAmount(1234567.5), "1234567.50");
  EXPECT_EQ(util::formatAmount(-0.125), "-0.12");  // ties to even in binary: 0.125 is exact
  EXPECT_EQ(util::formatAmount(2.675), "2.67");    // 2.67499999...
  EXPECT_EQ(util::formatAmount(0), "0.00");
}

// The text is split at the first slash only, so "a/b/c" keeps "b/c". Text with no slash, including
// the empty string, comes back whole.
TEST(ShortMimeType, KeepsWhatFollowsTheFirstSlash) {
  EXPECT_EQ(cmd::shortMimeType("application/pdf"), "pdf");
  EXPECT_EQ(cmd::shortMimeType("image/svg+xml"), "svg+xml");
  EXPECT_EQ(cmd::shortMimeType("text/plain; charset=utf-8"), "plain; charset=utf-8");
  EXPECT_EQ(cmd::shortMimeType("a/b/c"), "b/c");
  EXPECT_EQ(cmd::shortMimeType("binary"), "binary");
  EXPECT_EQ(cmd::shortMimeType(""), "");
}

// Width counts UTF-8 characters, not bytes. In the line, each padded column is followed by a
// two-space gap: "ID" padded to 4 plus the gap gives "ID" and four spaces. "NAMES" already exceeds
// its width of 3, so it is kept whole. The last column has no width and is written verbatim,
// trailing spaces included, before the newline.
TEST(FixedWidth, PadsByCharactersAndNeverCuts) {
  EXPECT_EQ(cmd::padRight("ab", 4), "ab  ");
  EXPECT_EQ(cmd::padRight("\xC3\xA9t\xC3\xA9", 4), "\xC3\xA9t\xC3\xA9 ");  // "été": 3 characters, 5 bytes
  EXPECT_EQ(cmd::padRight("\xFF", 2), "\xFF ");                             // a stray byte counts one
  EXPECT_EQ(cmd::padRight("toolong", 3), "toolong");
  const std::array<std::size_t, 2> widths{4, 3};
  EXPECT_EQ(cmd::fixedWidthLine(widths, std::array<std::string, 3>{"ID", "NAMES", "last  "}),
            "ID    NAMES  last  \n");
}

// Sizes under 1024 bytes, and every negative size, print as whole bytes. GB is the largest unit.
// 1048575 prints as 1024.0 KB because the unit is still KB, and 1023.999 rounds up to one decimal.
TEST(HumanFileSize, UnitsOf1024WithOneDecimal) {
  struct Case {
    std::int64_t bytes;
    const char* want;
  };
  const Case cases[] = {
      {0, "0 B"},
      {-5, "-5 B"},
      {-2000000, "-2000000 B"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1587, "1.5 KB"},  // 1.5498...
      {1588, "1.6 KB"},  // 1.5507...
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {5 * 1048576 + 104858, "5.1 MB"},
      {1073741823, "1024.0 MB"},
      {1073741824, "1.0 GB"},
      {1099511627776, "1024.0 GB"},
      {INT64_MAX, "8589934592.0 GB"},
  };
  for (const auto& c : cases) {
    // Streaming the byte count names the failing case in the message.
    EXPECT_EQ(cmd::humanFileSize(c.bytes), c.want) << c.bytes;
  }
}

}  // namespace
