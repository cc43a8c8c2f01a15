// Free JSON values in their plain text form, as detail views print metadata.
#include <gtest/gtest.h>

#include <string>

#include "api/json_value.h"
#include "cmd/plain_value.h"

namespace plain_value_test {

// Strings print raw without quotes, and null prints as "<nil>". Arrays print as space-separated
// items in brackets. Objects print as "map[" with keys sorted by byte, so "B" comes before "a".
// Numbers are doubles: 999999 stays plain, 1000000 becomes 1e+06, and 0.00001 becomes 1e-05.
// Exponents carry a sign and at least two digits. 9007199254740993 prints as the nearest double.
TEST(PlainValue, JsonValuesPrintInPlainForm) {
  struct Case {
    const char* json;
    const char* want;
  };
  const Case cases[] = {
      {R"("text as is")", "text as is"},
      {R"("")", ""},
      {R"("quote \" and \\ kept raw")", "quote \" and \\ kept raw"},
      {"true", "true"},
      {"false", "false"},
      {"null", "<nil>"},
      {"3", "3"},
      {"-3", "-3"},
      {"2.5", "2.5"},
      {"0", "0"},
      {"-0.0", "-0"},
      {"0.1", "0.1"},
      {"100000", "100000"},
      {"999999", "999999"},
      {"1000000", "1e+06"},
      {"1000000.0", "1e+06"},
      {"1234567", "1.234567e+06"},
      {"0.0001", "0.0001"},
      {"0.00001", "1e-05"},
      {"0.000015", "1.5e-05"},
      {"123456.789", "123456.789"},
      {"1e100", "1e+100"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"5e-324", "5e-324"},
      {"9007199254740993", "9.007199254740992e+15"},  // beyond a double's integers: rounds like one
      {"18446744073709551615", "1.8446744073709552e+19"},
      {"[]", "[]"},
      {R"(["a","b"])", "[a b]"},
      {R"([1,"x",null,true,[2,3]])", "[1 x <nil> true [2 3]]"},
      {"{}", "map[]"},
      {R"({"b":2,"a":"x","B":null})", "map[B:<nil> a:x b:2]"},
      {R"({"k":{"z":[1],"y":{}}})", "map[k:map[y:map[] z:[1]]]"},
      {R"([{"a":1e6}])", "[map[a:1e+06]]"},
  };
  for (const auto& c : cases) {
    // A row whose JSON fails to parse stops at the assertion instead of formatting an empty value.
    auto value = api::JsonValue::parse(c.json);
    ASSERT_TRUE(value.has_value()) << c.json;
    EXPECT_EQ(cmd::formatPlainValue(*value), c.want) << c.json;
  }
}

// Digits are the fewest that read back to the same double. So 0.1 + 0.2 needs seventeen
// significant digits, while 123456.5 stays plain.
TEST(PlainValue, NumbersUseTheShortestRoundTripDigits) {
  struct Case {
    double value;
    const char* want;
  };
  const Case cases[] = {
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3, "0.3333333333333333"},
      {-1e-5, "-1e-05"},
      {123456.5, "123456.5"},
      {1e21, "1e+21"},
      {-2.5e-7, "-2.5e-07"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cmd::formatPlainNumber(c.value), c.want) << c.want;
  }
}

}  // namespace
