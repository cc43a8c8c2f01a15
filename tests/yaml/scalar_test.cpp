/*
 * Tests the scalar helpers, each against a table of inputs with the type, flag or exact text
 * expected. ResolvePlain types a plain scalar by the core schema and keeps both its value and its
 * text. PlainReadsBack decides whether a string may be written unquoted. DoubleQuoted and
 * LiteralBlock are the two writing forms, and FitsLiteralBlock decides which strings LiteralBlock
 * can take.
 */
#include "yaml/scalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace scalar_test {

using Type = yaml::Value::Type;

// By the core schema only empty, ~ and three casings of null are null, and only three casings of
// true/false are booleans. yes, nil and mixed casings stay text, as do 0x with no digits,
// underscores and dates. An integer too big for 64 bits becomes a float, not text.
TEST(ResolvePlain, TypesByTheCoreSchema) {
  const std::pair<std::string, Type> cases[] = {
      {"", Type::Null},        {"~", Type::Null},       {"null", Type::Null},
      {"NULL", Type::Null},    {"nil", Type::Text},     {"true", Type::Bool},
      {"FALSE", Type::Bool},   {"yes", Type::Text},     {"tRue", Type::Text},
      {"0", Type::Int},        {"-12", Type::Int},      {"+7", Type::Int},
      {"0o17", Type::Int},     {"0x1f", Type::Int},     {"0x", Type::Text},
      {"1.5", Type::Float},    {"-.5", Type::Float},    {"1.", Type::Float},
      {"1e5", Type::Float},    {"1e", Type::Text},      {".inf", Type::Float},
      {"-.Inf", Type::Float},  {".NaN", Type::Float},   {".", Type::Text},
      {"2025-06-01", Type::Text}, {"12.50 EUR", Type::Text}, {"1_000", Type::Text},
      {"+", Type::Text},       {"99999999999999999999", Type::Float},
  };
  for (const auto& [text, type] : cases) EXPECT_EQ(yaml::ResolvePlain(text).type, type) << text;
}

TEST(ResolvePlain, CarriesTheValue) {
  EXPECT_EQ(yaml::ResolvePlain("-12").integer, -12);
  EXPECT_EQ(yaml::ResolvePlain("0x1f").integer, 31);
  EXPECT_EQ(yaml::ResolvePlain("0o17").integer, 15);
  // The most negative int64 is read without overflow, although its magnitude alone does not fit in
  // an int64.
  EXPECT_EQ(yaml::ResolvePlain("-9223372036854775808").integer, std::numeric_limits<std::int64_t>::min());
  EXPECT_DOUBLE_EQ(yaml::ResolvePlain("12.5").number, 12.5);
  EXPECT_DOUBLE_EQ(yaml::ResolvePlain("+1e2").number, 100);
  EXPECT_TRUE(std::isinf(yaml::ResolvePlain("-.inf").number));
  EXPECT_TRUE(yaml::ResolvePlain("True").boolean);
  EXPECT_FALSE(yaml::ResolvePlain("false").boolean);
  // The text as written is kept beside the typed value.
  EXPECT_EQ(yaml::ResolvePlain("0x1f").text, "0x1f");
}

// Past 64 bits an integer becomes the double nearest to it, rounded once
// from its digits, as a decimal with a fraction or exponent would be.
TEST(ResolvePlain, RoundsIntegersPast64BitsOnce) {
  // Each number must come back as the nearest double. 1e20 has no exact double, and 2^64 is one
  // past the largest unsigned 64-bit value. The hex and octal rows are the same number as the
  // decimal row above them, so each base must also round only once.
  const std::pair<std::string, double> cases[] = {
      {"99999999999999999999", 1e20},
      {"-99999999999999999999", -1e20},
      {"18446744073709551616", 18446744073709551616.0},  // 2^64
      // 2^120 + 2^67 + 1: just past half way, so up; rounding at every
      // digit lost the final 1 and went down to 2^120.
      {"1329227995784916020477759649956757505", 0x1.0000000000001p+120},
      {"0x1000000000000080000000000000001", 0x1.0000000000001p+120},
      {"0o10000000000000000020000000000000000000001", 0x1.0000000000001p+120},
  };
  for (const auto& [text, number] : cases) {
    const yaml::Value v = yaml::ResolvePlain(text);
    EXPECT_EQ(v.type, Type::Float) << text;
    EXPECT_EQ(v.number, number) << text;
    // A rounded value that a double can hold is not out of range.
    EXPECT_FALSE(v.outOfRange) << text;
  }
}

// A number no double holds is still a number, marked so that no reader of
// it takes 0 (or infinity) for what the user wrote.
TEST(ResolvePlain, MarksNumbersNoDoubleHolds) {
  // Overflow (1e400, 400 nines, 300 hex digits, 400 octal digits) and underflow (1e-400) are
  // flagged. 1e308, the infinities written as .inf and -.INF, and 1e20 fit and are not flagged.
  const std::pair<std::string, bool> cases[] = {
      {"1e400", true},  {"-1e999", true},  {"1e-400", true}, {std::string(400, '9'), true},
      {"-" + std::string(400, '9'), true}, {"0x" + std::string(300, 'f'), true}, {"0o" + std::string(400, '7'), true},
      {"1e308", false}, {".inf", false},   {"-.INF", false}, {"99999999999999999999", false},
      {"12.50", false},
  };
  for (const auto& [text, outOfRange] : cases) {
    const yaml::Value v = yaml::ResolvePlain(text);
    EXPECT_EQ(v.type, Type::Float) << text;
    EXPECT_EQ(v.outOfRange, outOfRange) << text;
  }
}

// Plain only what every reader, by the core schema or by the older 1.1 rules
// (dates, yes/no, base 60, "<<"), reads back as the same string.
TEST(PlainReadsBack, RefusesWhatAnyReaderWouldTypeOrMisread) {
  // True only for text every reader keeps as the same string; .iNf stays plain because it is in no
  // casing the schemas read as infinity. Quotes are needed for .inf, a leading zero, base 2, base
  // 60, underscores, yes and Off, dates, "<<" and "=", leading indicators, ": ", a tab, a leading
  // "...", a line separator and invalid UTF-8.
  const std::pair<std::string, bool> cases[] = {
      {"plain", true},  {".iNf", true},       {"v1.2", true},    {"it's", true},  {"a-b: c", false},
      {".inf", false},  {".NaN", false},      {"-.INF", false},  {"09", false},   {"0b101", false},
      {"1:30", false},  {"1_000", false},     {"yes", false},    {"Off", false},  {"~", false},
      {"a: b", false},  {"-x", false},        {"", false},       {"?a", false},   {":a", false},
      {"2025-06-01", false}, {"2001-12-14 21:59:43.10 -5", false}, {"<<", false}, {"=", false},
      {"a\tb", false},  {"...x", false},      {"x\u2028y", false}, {"bad\xff", false},
  };
  for (const auto& [text, plain] : cases) EXPECT_EQ(yaml::PlainReadsBack(text), plain) << text;
}

TEST(DoubleQuoted, EscapesWhatAYamlFileCannotHoldAsItIs) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"bell\a\b\f\n\r\t\v", R"("bell\a\b\f\n\r\t\v")"},
      {std::string("nul\0esc\x1b del\x7f", 13), R"("nul\x00esc\x1b del\x7f")"},
      {"c1\u0085 ls\u2028 bom\uFEFF", R"("c1\u0085 ls\u2028 bom\ufeff")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", "\"bad\xEF\xBF\xBD\""},
  };
  for (const auto& [text, written] : cases) EXPECT_EQ(yaml::DoubleQuoted(text), written) << text;
}

TEST(LiteralBlock, ChompsAndIndentsAsTheTextNeeds) {
  struct Case {
    std::string text;
    std::string written;
  };
  // The header follows the text: |- when there is no final break, | for exactly one, |+ for
  // several. An explicit indent 2 is added when the text opens with a blank, a tab or empty lines.
  // Every line is written two spaces in, and empty lines stay empty.
  const Case cases[] = {
      {"two\nlines", "|-\n  two\n  lines\n"},
      {"one\n", "|\n  one\n"},
      {"kept\n\n\n", "|+\n  kept\n\n\n"},
      {" lead\nx", "|2-\n   lead\n  x\n"},
      {"\n\n  late lead\n", "|2\n\n\n    late lead\n"},
      {"a\n\nb\n", "|\n  a\n\n  b\n"},
      {"\ttab first\n", "|2\n  \ttab first\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(yaml::FitsLiteralBlock(c.text)) << c.text;
    // FitsLiteralBlock must accept the text before LiteralBlock writes it; the 2 gives the two
    // spaces before each line.
    EXPECT_EQ(yaml::LiteralBlock(c.text, "", 2), c.written) << c.text;
  }
  // Texts the block form cannot carry: a CR, a line of only blanks or of only a tab, text that is
  // nothing but line breaks, a control byte, or invalid UTF-8.
  for (std::string text : {"a\r\nb", "a\n  \nb", "\n", "\n\n", "bell\a\nx", "bad\xff\nx", "x\n\t\n"}) {
    EXPECT_FALSE(yaml::FitsLiteralBlock(text)) << text;
  }
}

}  // namespace
