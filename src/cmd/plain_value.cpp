/*
 * Renders free JSON values as plain text for the human views. formatPlainValue hands the value to
 * a recursive append that builds one string, and every number, whatever its JSON type, reaches
 * formatPlainNumber as a double. formatPlainNumber asks std::to_chars for the shortest exact
 * digits in scientific form, reads the decimal exponent from them, and either keeps that form with
 * a padded exponent or formats the value again in fixed notation.
 */
#include "cmd/plain_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace cmd {
namespace {

using Json = nlohmann::ordered_json;

// Appends one value to `out` and recurses into arrays and objects, so nested containers nest their
// brackets: [1,[2,3]] becomes [1 [2 3]].
void append(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      out += "<nil>";
      return;
    case Json::value_t::string:
      out += value.get_ref<const std::string&>();
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
      // Integers go through double like floats do, so 1000000 prints as 1e+06 here just as
      // 1000000.0 would.
      out += formatPlainNumber(static_cast<double>(value.get<std::int64_t>()));
      return;
    case Json::value_t::number_unsigned:
      out += formatPlainNumber(static_cast<double>(value.get<std::uint64_t>()));
      return;
    case Json::value_t::number_float:
      out += formatPlainNumber(value.get<double>());
      return;
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value) {
        if (!first) out += ' ';
        append(out, element);
        first = false;
      }
      out += ']';
      return;
    }
    case Json::value_t::object: {
      // The service's key order carries no meaning; byte order makes the
      // view the same on every run.
      std::vector<const std::string*> keys;
      keys.reserve(value.size());
      // Collects pointers to the object's own keys instead of copies; `value` is not changed while
      // they are in use.
      for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(&it.key());
      std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return *a < *b; });
      out += "map[";
      bool first = true;
      for (const std::string* key : keys) {
        if (!first) out += ' ';
        out += *key;
        out += ':';
        // The keys come back in sorted order, so {"b":1,"a":2} prints as map[a:2 b:1].
        append(out, value.at(*key));
        first = false;
      }
      out += ']';
      return;
    }
    case Json::value_t::binary:
      out += "<binary>";
      return;
  }
}

}  // namespace

std::string formatPlainNumber(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  // The shortest digits that read back exactly, in scientific form, give the
  // decimal exponent that picks the notation.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::size_t e = sci.find('e');
  // The exponent is the text after 'e': 1.5e-05 gives -5, 1e+06 gives 6.
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // Example: 1e+06 has exponent 6 and stays in this form, while 123456 has exponent 5 and falls
  // through to fixed notation.
  if (exponent < -4 || exponent >= 6) {
    // At least two exponent digits, with its sign: 1e+06, 1.5e-05, 1e+100.
    std::string out(sci.substr(0, e));
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    // Pads a one-digit exponent with a zero, so exponent -5 gives e-05 and 100 gives e+100.
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
    return out;
  }
  // Fixed notation of the shortest exact digits: 0.0001 (exponent -4) prints as 0.0001, and 123456
  // as 123456.
  auto [fixedEnd, fixedEc] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (fixedEc != std::errc()) return "NaN";
  return std::string(buf, fixedEnd);
}

std::string formatPlainValue(const Json& value) {
  std::string out;
  append(out, value);
  return out;
}

// Unwraps the API value and formats the JSON it holds.
std::string formatPlainValue(const api::JsonValue& value) { return formatPlainValue(value.raw()); }

}  // namespace cmd
