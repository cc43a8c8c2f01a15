#include "util/quote.h"

#include <gtest/gtest.h>

namespace quote_test {

TEST(Quote, EscapesLikeGoPercentQ) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"work", "\"work\""},
      {"a b", "\"a b\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"it's", "\"it's\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"\x1b[0m", "\"\\x1b[0m\""},
      {"\x7f", "\"\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},            // printable non-ASCII stays
      {"\xe6\x97\xa5\xe6\x9c\xac", "\"\xe6\x97\xa5\xe6\x9c\xac\""},
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji: a symbol, printable
      {"\xc2\x85", "\"\\u0085\""},                   // C1 control
      {"\xc2\xa0", "\"\\u00a0\""},                   // no-break space is not the ASCII space
      {"\xe2\x80\x8b", "\"\\u200b\""},               // zero-width space
      {"\xef\xbb\xbf", "\"\\ufeff\""},
      {"\xee\x80\x80", "\"\\ue000\""},               // private use
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},       // language tag
      {"\xff", "\"\\xff\""},                         // invalid UTF-8, byte by byte
      {"a\xc3", "\"a\\xc3\""},                       // truncated sequence
      {"\xc0\xaf", "\"\\xc0\\xaf\""},                // overlong
      {"\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},       // surrogate
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},          // a real replacement character prints
  };
  for (const auto& [input, quoted] : cases) {
    EXPECT_EQ(util::quote(input), quoted) << input;
  }
}

TEST(Quote, IsPrintableWhenQuotingWouldEscapeNothingButQuotesAndBackslashes) {
  EXPECT_TRUE(util::isPrintable(""));
  EXPECT_TRUE(util::isPrintable("caf\xc3\xa9 \"q\" \\ \xf0\x9f\x98\x80"));
  EXPECT_FALSE(util::isPrintable("tab\t"));
  EXPECT_FALSE(util::isPrintable("del\x7f"));
  EXPECT_FALSE(util::isPrintable("\xc2\x85"));
  EXPECT_FALSE(util::isPrintable("\xc2\xa0"));
  EXPECT_FALSE(util::isPrintable("a\xc3"));
}

}  // namespace
