/*
 * Formats durations, amounts and identifiers as short text; durations choose a unit by magnitude
 * and share decimal, which prints a fixed-point count without its fraction's trailing zeros.
 */
#include "util/short_forms.h"

#include <cstdint>

#include <fmt/format.h>

namespace util {
namespace {

// "<whole>.<fraction>" with the fraction's trailing zeros (and a bare point)
// dropped; `digits` is the number of fraction digits in `value`.
std::string decimal(std::uint64_t value, int digits) {
  std::uint64_t scale = 1;
  for (int i = 0; i < digits; ++i) scale *= 10;
  std::string out = fmt::format("{}", value / scale);
  std::uint64_t fraction = value % scale;
  if (fraction == 0) return out;
  // Zero-padded to `digits` so the fraction's leading zeros survive: 45600 at 6 digits gives
  // "045600", trimmed to "0456".
  std::string text = fmt::format("{:0{}}", fraction, digits);
  while (text.back() == '0') text.pop_back();
  return out + "." + text;
}

}  // namespace

std::string formatDuration(std::chrono::nanoseconds duration) {
  std::int64_t n = duration.count();
  std::string sign = n < 0 ? "-" : "";
  // Negating in unsigned arithmetic keeps the magnitude of the smallest int64 representable.
  std::uint64_t u = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  if (u == 0) return "0s";
  if (u < 1'000) return fmt::format("{}{}ns", sign, u);
  if (u < 1'000'000) return sign + decimal(u, 3) + "µs";
  if (u < 1'000'000'000) return sign + decimal(u, 6) + "ms";
  std::uint64_t seconds = u / 1'000'000'000;
  std::uint64_t hours = seconds / 3600;
  std::uint64_t minutes = seconds / 60 % 60;
  std::string out = sign;
  if (hours > 0) out += fmt::format("{}h", hours);
  if (hours > 0 || minutes > 0) out += fmt::format("{}m", minutes);
  // Only the seconds within the current minute remain: 3723.0456s gives "1h2m", then 3045600000ns
  // prints as "3.0456s".
  return out + decimal(u % 60'000'000'000, 9) + "s";
}

std::string formatAmount(double amount) { return fmt::format("{:.2f}", amount); }

std::string shortID(std::string_view id) { return std::string(id.substr(0, 8)); }

}  // namespace util
