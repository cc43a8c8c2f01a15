/*
 * Tests the plain-scalar rules used when YAML is read and written. resolvePlainScalar sorts
 * unquoted text into null, bool, int, float or text by the YAML 1.2 core schema. It also carries
 * the parsed value in the integer, number or boolean field. isSafePlainScalar is stricter: it
 * accepts only text that no core-schema reader or YAML 1.1 reader would give another type. The
 * writer can therefore leave such text unquoted, and it still reads back as text.
 */
#include "cmd/yaml_scalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using cmd::ScalarType;

// A keyword counts only in the spellings seen here: lowercase, capitalised or all upper case. So
// "tRue" stays text, and "nil" and "yes" are not keywords. A prefix with no digits ("0x"), an
// exponent with no digits ("1e") and underscores all stay text. An integer too large for int64
// falls through to Float.
TEST(ResolvePlainScalar, TypesByTheCoreSchema) {
  const std::pair<std::string, ScalarType> cases[] = {
      {"", ScalarType::Null},        {"~", ScalarType::Null},       {"null", ScalarType::Null},
      {"NULL", ScalarType::Null},    {"nil", ScalarType::Text},     {"true", ScalarType::Bool},
      {"FALSE", ScalarType::Bool},   {"yes", ScalarType::Text},     {"tRue", ScalarType::Text},
      {"0", ScalarType::Int},        {"-12", ScalarType::Int},      {"+7", ScalarType::Int},
      {"0o17", ScalarType::Int},     {"0x1f", ScalarType::Int},     {"0x", ScalarType::Text},
      {"1.5", ScalarType::Float},    {"-.5", ScalarType::Float},    {"1.", ScalarType::Float},
      {"1e5", ScalarType::Float},    {"1e", ScalarType::Text},      {".inf", ScalarType::Float},
      {"-.Inf", ScalarType::Float},  {".NaN", ScalarType::Float},   {".", ScalarType::Text},
      {"2025-06-01", ScalarType::Text}, {"12.50 EUR", ScalarType::Text}, {"1_000", ScalarType::Text},
      {"+", ScalarType::Text},       {"99999999999999999999", ScalarType::Float},
  };
  for (const auto& [text, type] : cases) EXPECT_EQ(cmd::resolvePlainScalar(text).type, type) << text;
}

// 0x1f gives 1*16+15 = 31, and 0o17 gives 1*8+7 = 15. The int64 minimum must parse without
// overflowing, even though its magnitude has no positive int64.
TEST(ResolvePlainScalar, CarriesTheValue) {
  EXPECT_EQ(cmd::resolvePlainScalar("-12").integer, -12);
  EXPECT_EQ(cmd::resolvePlainScalar("0x1f").integer, 31);
  EXPECT_EQ(cmd::resolvePlainScalar("0o17").integer, 15);
  EXPECT_EQ(cmd::resolvePlainScalar("-9223372036854775808").integer, std::numeric_limits<std::int64_t>::min());
  EXPECT_DOUBLE_EQ(cmd::resolvePlainScalar("12.5").number, 12.5);
  EXPECT_DOUBLE_EQ(cmd::resolvePlainScalar("+1e2").number, 100);
  EXPECT_TRUE(std::isinf(cmd::resolvePlainScalar("-.inf").number));
  EXPECT_TRUE(cmd::resolvePlainScalar("True").boolean);
  EXPECT_FALSE(cmd::resolvePlainScalar("false").boolean);
}

// Quoted: whatever a YAML reader takes for another type, by the core schema
// or by the older 1.1 rules. A date stays plain: the apply reader keeps it
// text, as the appliers expect.
TEST(IsSafePlainScalar, RefusesWhatAnyReaderWouldType) {
  // ".iNf" is safe because mixed case is a float under neither rule set. "09" is an int in the
  // core schema. "0b101", "1:30", "1_000", "yes" and "Off" are typed by 1.1 readers. "a: b" and
  // "-x" start or contain YAML indicators. The empty string would read as null.
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},  {"2025-06-01", true}, {".iNf", true},    {"v1.2", true},
      {".inf", false},  {".NaN", false},      {"-.INF", false},  {"09", false},   {"0b101", false},
      {"1:30", false},  {"1_000", false},     {"yes", false},    {"Off", false},  {"~", false},
      {"a: b", false},  {"-x", false},        {"", false},
  };
  for (const auto& [text, safe] : cases) EXPECT_EQ(cmd::isSafePlainScalar(text), safe) << text;
}

}  // namespace
