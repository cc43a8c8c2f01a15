// Durations as a number and a unit, repeated: "1h30m", "500ms", "1.5h",
// "-2s"; util::formatDuration prints them back in the same form
// ("1h30m0s"). A duration is a signed count of nanoseconds in 64 bits.
#include <cstdint>
#include <string>

#include "cli/command.h"
#include "util/quote.h"

namespace cli {
namespace {

// Two to the 63rd, the size of the most negative 64-bit count; a negative total may reach it, a
// positive one must stay one below.
constexpr std::uint64_t kMax = std::uint64_t{1} << 63;

struct Unit {
  std::string_view name;
  std::uint64_t nanos;
};

// Each spelling a unit may take, matched whole and case-sensitively; "us" and the two micro
// spellings all mean 1000 ns.
constexpr Unit kUnits[] = {
    {"ns", 1},
    {"us", 1000},
    {"\u00b5s", 1000},  // micro sign
    {"\u03bcs", 1000},  // Greek mu
    {"ms", 1000000},
    {"s", 1000000000},
    {"m", 60ull * 1000000000},
    {"h", 3600ull * 1000000000},
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

util::Result<std::chrono::nanoseconds> parseDuration(std::string_view text) {
  // The flag's error names the text; these say what is wrong with it.
  auto invalid = [] { return util::fail("not a duration (such as 90s, 5m or 1h30m)"); };
  auto range = [] {
    return util::fail("out of range: a duration from -2562047h47m16.854775808s to 2562047h47m16.854775807s");
  };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare zero, signed or not, needs no unit; "00" or "0.0" still go through the loop and need
  // one.
  if (s == "0") return std::chrono::nanoseconds{0};
  if (s.empty()) return invalid();

  std::uint64_t total = 0;
  // Each pass reads one number and its unit, so "1h30m" takes two passes.
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) return invalid();
    // Whole part.
    std::uint64_t whole = 0;
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      // Checked before multiplying, so the 64-bit value never wraps.
      if (whole > kMax / 10) return range();
      whole = whole * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (whole > kMax) return range();
    }
    bool before = i > 0;
    s.remove_prefix(i);
    // Fraction, kept to as many digits as fit.
    std::uint64_t fraction = 0;
    double scale = 1;
    bool after = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      bool overflow = false;
      // Digits past what fits are read but dropped, and scale grows only for kept digits, so the
      // fraction loses precision, not range.
      for (i = 0; i < s.size() && isDigit(s[i]); ++i) {
        if (overflow) continue;
        if (fraction > (kMax - 1) / 10) {
          overflow = true;
          continue;
        }
        std::uint64_t next = fraction * 10 + static_cast<std::uint64_t>(s[i] - '0');
        if (next > kMax) {
          overflow = true;
          continue;
        }
        fraction = next;
        scale *= 10;
      }
      after = i > 0;
      s.remove_prefix(i);
    }
    // A lone "." is no number, while ".5s" and "5.s" are.
    if (!before && !after) return invalid();
    // Unit.
    for (i = 0; i < s.size() && s[i] != '.' && !isDigit(s[i]); ++i) {
    }
    if (i == 0) return util::fail("a number without a unit: durations take ns, us, ms, s, m or h (as in 30s)");
    std::string_view unitName = s.substr(0, i);
    s.remove_prefix(i);
    const Unit* unit = nullptr;
    for (const Unit& u : kUnits) {
      if (u.name == unitName) unit = &u;
    }
    if (unit == nullptr) {
      return util::fail("unknown unit " + util::quote(unitName) + ": durations take ns, us, ms, s, m or h");
    }
    // For "1.5h": whole 1 becomes 3600e9, fraction 5 with scale 10 adds 5 × 360e9, giving 5400e9
    // ns.
    if (whole > kMax / unit->nanos) return range();
    whole *= unit->nanos;
    if (fraction > 0) {
      whole += static_cast<std::uint64_t>(static_cast<double>(fraction) *
                                          (static_cast<double>(unit->nanos) / scale));
      if (whole > kMax) return range();
    }
    total += whole;
    if (total > kMax) return range();
  }
  // Wrapping 0 - total into int64 turns a total of 2^63 into the most negative duration.
  if (negative) return std::chrono::nanoseconds{static_cast<std::int64_t>(0 - total)};
  if (total > kMax - 1) return range();
  return std::chrono::nanoseconds{static_cast<std::int64_t>(total)};
}

}  // namespace cli
