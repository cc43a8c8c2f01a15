/*
 * Types unquoted YAML scalars and decides when a string may be written without quotes.
 * resolvePlainScalar tries null and boolean words, then octal, hex and signed decimal integers,
 * infinities, NaN and finally decimals, returning Text when nothing matches; integerScalar turns
 * digit strings into 64-bit integers or, past that range, doubles. isSafePlainScalar rejects
 * leading indicators, edge spaces, colons, non-printable text and anything the frontmatter reader
 * would type, then re-types the text with underscores removed.
 */
#include "cmd/yaml_scalar.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "frontmatter/yaml.h"
#include "util/quote.h"

namespace cmd {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctal(char c) { return c >= '0' && c <= '7'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

template <typename Pred>
bool allOf(std::string_view text, Pred pred) {
  // Empty text never satisfies allOf, so a bare "0x" or "-" does not count as digits.
  if (text.empty()) return false;
  for (char c : text)
    if (!pred(c)) return false;
  return true;
}

bool oneOf(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (text == w) return true;
  return false;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool isDecimal(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
  std::size_t intDigits = 0;
  while (i < t.size() && isDigit(t[i])) ++i, ++intDigits;
  std::size_t fracDigits = 0;
  bool dot = false;
  if (i < t.size() && t[i] == '.') {
    dot = true;
    ++i;
    while (i < t.size() && isDigit(t[i])) ++i, ++fracDigits;
  }
  // At least one digit must appear before or after the dot: "5", "5." and ".5" pass, while "." and
  // "-" fail.
  if (intDigits == 0 && (!dot || fracDigits == 0)) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    std::size_t expDigits = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  // Anything left over, such as "1.5x" or a second dot, makes the whole text not a decimal.
  return i == t.size();
}

PlainScalar floatScalar(double v) {
  PlainScalar s;
  s.type = ScalarType::Float;
  s.number = v;
  return s;
}

PlainScalar intScalar(std::int64_t v) {
  PlainScalar s;
  s.type = ScalarType::Int;
  s.integer = v;
  return s;
}

// Digits in `base`, with the sign applied; falls back to a double when the
// value does not fit in 64 bits.
PlainScalar integerScalar(std::string_view digits, int base, bool negative) {
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // from_chars fails past 2^64-1; in that case, or when the magnitude is out of range for the
  // sign, the double fallback below takes over.
  if (ec == std::errc() && end == digits.data() + digits.size()) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative && magnitude <= max) return intScalar(static_cast<std::int64_t>(magnitude));
    // The negative range reaches one further: "-9223372036854775808" has magnitude max+1 and maps
    // straight to INT64_MIN, since negating it as an int64 would overflow.
    if (negative && magnitude <= max + 1)
      return intScalar(magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min()
                                            : -static_cast<std::int64_t>(magnitude));
  }
  double value = 0;
  // The fallback accumulates in double; c | 0x20 lowercases hex letters, so "F" and "f" both give
  // 15.
  for (char c : digits) value = value * base + (isDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
  return floatScalar(negative ? -value : value);
}

}  // namespace

PlainScalar resolvePlainScalar(std::string_view t) {
  PlainScalar s;
  if (oneOf(t, {"", "~", "null", "Null", "NULL"})) {
    s.type = ScalarType::Null;
    return s;
  }
  if (oneOf(t, {"true", "True", "TRUE", "false", "False", "FALSE"})) {
    s.type = ScalarType::Bool;
    // The list above already fixed the spelling, so the first letter decides the value.
    s.boolean = t[0] == 't' || t[0] == 'T';
    return s;
  }
  // t is not empty here, because "" matched null above.
  const char first = t[0];
  // Text that cannot begin a number stays Text without further tests.
  if (!isDigit(first) && first != '-' && first != '+' && first != '.') return s;

  // Prefixed forms take no sign: "-0x1F" fails both tests and the decimal checks below, so it
  // stays Text.
  if (t.starts_with("0o") && allOf(t.substr(2), isOctal)) return integerScalar(t.substr(2), 8, false);
  if (t.starts_with("0x") && allOf(t.substr(2), isHex)) return integerScalar(t.substr(2), 16, false);
  {
    std::string_view digits = t;
    bool negative = false;
    if (digits[0] == '-' || digits[0] == '+') {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    if (allOf(digits, isDigit)) return integerScalar(digits, 10, negative);
    if (oneOf(digits, {".inf", ".Inf", ".INF"}))
      return floatScalar(negative ? -std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::infinity());
  }
  if (oneOf(t, {".nan", ".NaN", ".NAN"})) return floatScalar(std::numeric_limits<double>::quiet_NaN());
  if (isDecimal(t)) {
    double v = 0;
    // from_chars does not accept a leading "+", so it is dropped before parsing.
    std::string_view number = t[0] == '+' ? t.substr(1) : t;
    auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (end == number.data() + number.size() && (ec == std::errc() || ec == std::errc::result_out_of_range))
      return floatScalar(v);
  }
  return s;
}

bool isSafePlainScalar(std::string_view t) {
  if (t.empty()) return false;
  // Characters that open another kind of node, a comment, an anchor, a tag
  // or a directive when they come first.
  static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`";
  if (indicators.find(t.front()) != std::string_view::npos) return false;
  // Leading or trailing spaces would be stripped on reading, and a trailing colon would read as a
  // mapping key.
  if (t.front() == ' ' || t.back() == ' ' || t.back() == ':') return false;
  if (t.find(": ") != std::string_view::npos || t.find(" #") != std::string_view::npos) return false;
  // Control characters, line breaks and invalid UTF-8 cannot stand in a
  // plain scalar at all.
  if (!util::isPrintable(t)) return false;
  if (frontmatter::PlainScalarIsTyped(t)) return false;
  // The text is re-typed with underscores removed, so "1_000" is quoted because a YAML 1.1 reader
  // takes it as a number.
  if (t.find('_') != std::string_view::npos) {
    std::string withoutUnderscores;
    for (char c : t)
      if (c != '_') withoutUnderscores.push_back(c);
    if (!withoutUnderscores.empty() && resolvePlainScalar(withoutUnderscores).type != ScalarType::Text)
      return false;
  }
  return true;
}

}  // namespace cmd
