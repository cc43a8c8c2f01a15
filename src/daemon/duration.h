// Durations as the daemon's log lines and control server show them: hours,
// minutes and seconds with the seconds' fraction ("1h2m3.0456s", "5m0s",
// "30s"; "250ms" under a second).
#pragma once

#include <chrono>
#include <string>

namespace qvdaemon {

std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace qvdaemon
