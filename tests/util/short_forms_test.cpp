#include "util/short_forms.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace short_forms_test {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

// Hours, minutes and seconds with the fraction, as the parser of the
// --interval flag reads them back; under a second, the largest unit that
// keeps an integer part.
TEST(FormatDuration, ReadsLikeHoursMinutesAndSecondsWithTheFraction) {
  const std::pair<nanoseconds, std::string> cases[] = {
      {0ns, "0s"},
      {1ns, "1ns"},
      {7ns, "7ns"},
      {1100ns, "1.1\u00b5s"},
      {1500us, "1.5ms"},
      {2200us, "2.2ms"},
      {250ms, "250ms"},
      {500ms, "500ms"},
      {1s, "1s"},
      {1500ms, "1.5s"},
      {30s, "30s"},
      {1min, "1m0s"},
      {90s, "1m30s"},
      {5min, "5m0s"},
      {59min + 59s, "59m59s"},
      {2h, "2h0m0s"},
      {90min, "1h30m0s"},
      {1h + 1min + 1s + 1ms, "1h1m1.001s"},
      {1h + 2min + 3s + 45600us, "1h2m3.0456s"},
      {-1500ms, "-1.5s"},
      {-1ns, "-1ns"},
      {nanoseconds(INT64_MAX), "2562047h47m16.854775807s"},
      {nanoseconds(INT64_MIN), "-2562047h47m16.854775808s"},
  };
  for (const auto& [d, text] : cases) EXPECT_EQ(util::formatDuration(d), text) << d.count();
}

}  // namespace short_forms_test
