#include "yaml/scalar.h"

#include <re2/re2.h>

#include <charconv>
#include <initializer_list>
#include <limits>
#include <string>

#include "text/utf8.h"
#include "util/quote.h"

namespace yaml {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isOctal(char c) { return c >= '0' && c <= '7'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

template <typename Pred>
bool allOf(std::string_view text, Pred pred) {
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
  if (intDigits == 0 && (!dot || fracDigits == 0)) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
    std::size_t expDigits = 0;
    while (i < t.size() && isDigit(t[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == t.size();
}

Value typed(Value::Type type, std::string_view text) {
  Value v;
  v.type = type;
  v.text = std::string(text);
  return v;
}

// Digits in `base`, with the sign applied; a double when the value does not
// fit in 64 bits.
Value integerValue(std::string_view text, std::string_view digits, int base, bool negative) {
  std::uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec == std::errc() && end == digits.data() + digits.size()) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    Value v = typed(Value::Type::Int, text);
    if (!negative && magnitude <= max) {
      v.integer = static_cast<std::int64_t>(magnitude);
      return v;
    }
    if (negative && magnitude <= max + 1) {
      v.integer = magnitude == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(magnitude);
      return v;
    }
  }
  // Past 64 bits: a double, rounded once from the digits themselves (adding
  // digit by digit would round at every step: 99999999999999999999 became
  // 1.0000000000000002e+20).
  Value v = typed(Value::Type::Float, text);
  double value = 0;
  std::errc failed{};
  if (base == 8) {
    // Each octal digit is three bits: the same number in hexadecimal, which
    // from_chars reads with correct rounding.
    std::string hex;
    int nibble = 0;
    std::size_t filled = (4 - digits.size() * 3 % 4) % 4;  // leading zero bits
    for (char c : digits) {
      for (int shift = 2; shift >= 0; --shift) {
        nibble = nibble << 1 | ((c - '0') >> shift & 1);
        if (++filled == 4) {
          hex += "0123456789abcdef"[nibble];
          nibble = 0;
          filled = 0;
        }
      }
    }
    failed = std::from_chars(hex.data(), hex.data() + hex.size(), value, std::chars_format::hex).ec;
  } else {
    const auto format = base == 16 ? std::chars_format::hex : std::chars_format::general;
    failed = std::from_chars(digits.data(), digits.data() + digits.size(), value, format).ec;
  }
  if (failed == std::errc::result_out_of_range) {
    v.number = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    v.outOfRange = true;
    return v;
  }
  v.number = negative ? -value : value;
  return v;
}

// The words a YAML 1.1 reader takes for null or a boolean. Every other
// form it types (below) opens with a digit, a sign, a dot, "<" or "=", so a
// text opening otherwise is typed only if it is one of these words.
bool wordTypedIn11(std::string_view text) {
  return oneOf(text, {"~",  "null", "Null", "NULL", "y",    "Y",    "yes",   "Yes",   "YES",   "n",   "N",
                      "no", "No",   "NO",   "true", "True", "TRUE", "false", "False", "FALSE", "on",  "On",
                      "ON", "off",  "Off",  "OFF"});
}

bool mayBeNumberOrDateIn11(char first) {
  return isDigit(first) || first == '-' || first == '+' || first == '.' || first == '<' || first == '=';
}

// Plain scalars that a YAML 1.1 reader takes for a number: "_" inside
// numbers, 0b binary, base-60 numbers (1:30), .inf and .nan.
const RE2& numberIn11() {
  static const RE2 re(
      "[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+|0o[0-7]+|"
      "[-+]?[1-9][0-9_]*(:[0-5]?[0-9])+|"
      "[-+]?([0-9][0-9_]*)?\\.[0-9_]*([eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*([eE][-+]?[0-9]+)|"
      "[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\\.[0-9_]*|"
      "[-+]?\\.(inf|Inf|INF)|\\.(nan|NaN|NAN)");
  return re;
}

// The rest of what a YAML 1.1 reader takes for another type: time stamps and
// dates, and the merge and value keys.
const RE2& dateOrKeyIn11() {
  static const RE2 re(
      "[0-9][0-9][0-9][0-9]-[0-9][0-9]?-[0-9][0-9]?"
      "(([Tt]|[ \\t]+)[0-9][0-9]?:[0-9][0-9]:[0-9][0-9](\\.[0-9]*)?"
      "(([ \\t]*)(Z|[-+][0-9][0-9]?(:[0-9][0-9])?))?)?|"
      "<<|=");
  return re;
}

}  // namespace

Value ResolvePlain(std::string_view t) {
  if (oneOf(t, {"", "~", "null", "Null", "NULL"})) return typed(Value::Type::Null, t);
  if (oneOf(t, {"true", "True", "TRUE", "false", "False", "FALSE"})) {
    Value v = typed(Value::Type::Bool, t);
    v.boolean = t[0] == 't' || t[0] == 'T';
    return v;
  }
  const char first = t[0];
  if (!isDigit(first) && first != '-' && first != '+' && first != '.') return Value::Text(std::string(t));

  if (t.starts_with("0o") && allOf(t.substr(2), isOctal)) return integerValue(t, t.substr(2), 8, false);
  if (t.starts_with("0x") && allOf(t.substr(2), isHex)) return integerValue(t, t.substr(2), 16, false);
  {
    std::string_view digits = t;
    bool negative = false;
    if (digits[0] == '-' || digits[0] == '+') {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    if (allOf(digits, isDigit)) return integerValue(t, digits, 10, negative);
    if (oneOf(digits, {".inf", ".Inf", ".INF"})) {
      Value v = typed(Value::Type::Float, t);
      v.number = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      return v;
    }
  }
  if (oneOf(t, {".nan", ".NaN", ".NAN"})) {
    Value v = typed(Value::Type::Float, t);
    v.number = std::numeric_limits<double>::quiet_NaN();
    return v;
  }
  if (isDecimal(t)) {
    double number = 0;
    std::string_view digits = t[0] == '+' ? t.substr(1) : t;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (end == digits.data() + digits.size()) {
      Value v = typed(Value::Type::Float, t);
      v.number = number;
      // Past the largest double, or so small that it would silently be 0.
      v.outOfRange = ec == std::errc::result_out_of_range;
      return v;
    }
  }
  return Value::Text(std::string(t));
}

bool PlainIsTyped(std::string_view text) {
  if (ResolvePlain(text).type != Value::Type::Text) return true;
  if (wordTypedIn11(text)) return true;
  re2::StringPiece piece(text.data(), text.size());
  if (mayBeNumberOrDateIn11(text[0]) &&
      (RE2::FullMatch(piece, numberIn11()) || RE2::FullMatch(piece, dateOrKeyIn11())))
    return true;
  // "_" is a digit separator to 1.1 readers: 1_000.5 is a number there.
  if (text.find('_') != std::string_view::npos) {
    std::string without;
    for (char c : text)
      if (c != '_') without.push_back(c);
    if (!without.empty() && ResolvePlain(without).type != Value::Type::Text) return true;
  }
  return false;
}

bool PlainReadsBack(std::string_view t) {
  if (t.empty()) return false;
  // Characters that open another kind of node, a comment, an anchor, a tag
  // or a directive when they come first ("-x" and ":x" only in some
  // contexts, but a reader need not know which).
  static constexpr std::string_view indicators = "-?:,[]{}#&*!|>'\"%@`";
  if (indicators.find(t.front()) != std::string_view::npos) return false;
  if (t.front() == ' ' || t.back() == ' ' || t.back() == ':') return false;
  if (t.find(": ") != std::string_view::npos || t.find(" #") != std::string_view::npos) return false;
  if (t.starts_with("...")) return false;
  // Control characters, tabs, line breaks (also U+0085, U+2028 and U+2029,
  // which 1.1 readers break lines at) and invalid UTF-8 cannot stand in a
  // plain scalar.
  if (!util::isPrintable(t)) return false;
  return !PlainIsTyped(t);
}

std::string DoubleQuoted(std::string_view text) {
  // A YAML file holds only UTF-8; the message quoting's escapes are all YAML
  // escapes too.
  return util::quote(text::ToValidUTF8(text));
}

std::string SingleQuoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

std::string Scalar(std::string_view text, ScalarStyle style) {
  if (PlainReadsBack(text)) return std::string(text);
  if (style.singleQuotes && !text.empty() && util::isPrintable(text) && !PlainIsTyped(text)) return SingleQuoted(text);
  return DoubleQuoted(text);
}

bool FitsLiteralBlock(std::string_view text) {
  bool content = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty()) {
      if (line.find_first_not_of(" \t") == std::string_view::npos) return false;
      content = true;
      // Tabs are the one character a block carries that isPrintable refuses.
      std::size_t from = 0;
      while (from < line.size()) {
        std::size_t tab = line.find('\t', from);
        if (tab == std::string_view::npos) tab = line.size();
        if (!util::isPrintable(line.substr(from, tab - from))) return false;
        from = tab + 1;
      }
    }
    start = end + 1;
  }
  // Line feeds alone: a block without content reads back empty.
  return content;
}

std::string LiteralBlock(std::string_view text, std::string_view indent, int step) {
  std::size_t trailing = 0;
  while (trailing < text.size() && text[text.size() - 1 - trailing] == '\n') ++trailing;
  std::string_view firstLine = text.substr(text.find_first_not_of('\n'));
  std::string out = "|";
  // A reader takes the block's indentation from its first non-empty line:
  // when that line starts with a space or a tab, the indentation must be
  // stated or the blank would be lost (or the block refused).
  if (firstLine.front() == ' ' || firstLine.front() == '\t') out += std::to_string(step);
  out += trailing == 0 ? "-" : trailing == 1 ? "" : "+";
  out += '\n';
  std::string pad(indent);
  pad.append(static_cast<std::size_t>(step), ' ');
  std::string_view body = text.substr(0, text.size() - (trailing > 0 ? 1 : 0));
  std::size_t start = 0;
  while (true) {
    std::size_t end = body.find('\n', start);
    std::string_view line = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty()) out.append(pad).append(line);
    out += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace yaml
