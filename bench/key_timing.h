// How the terminal UI benches time a keystroke: the same step many times per
// run, three runs side by side, each run's median; reported as the median of
// the three with the smallest and largest, and as ratios to the 2 ms a
// keystroke may take from key to frame bytes. Lines starting "ROW|" are rows
// of scripts/bench's table.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace bench {

inline constexpr double kBudgetUs = 2000;
inline constexpr int kRuns = 3;

struct Figure {
  double medianUs = 0, minUs = 0, maxUs = 0;  // over the runs' medians
  std::vector<double> runs;                   // each run's median, in run order
};

// Microseconds on the wall clock: what a user waits.
inline double wallUs() {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Microseconds this thread has run: the work a step does, whatever else the
// machine runs meanwhile (a step long enough to lose its core to another
// process would otherwise seem to grow with the list).
inline double threadCPUUs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e6 + static_cast<double>(ts.tv_nsec) / 1e3;
}

// `step(i)` is timed `perRun` times in each of three runs; `untimed(i)`, when
// given, runs before each timed step (to set up what the step needs).
template <typename Step, typename Untimed>
Figure measure(int perRun, Step step, Untimed untimed, double (*clock)() = wallUs) {
  std::vector<double> medians;
  for (int run = 0; run < kRuns; ++run) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(perRun));
    for (int i = 0; i < perRun; ++i) {
      untimed(i);
      const double start = clock();
      step(i);
      us.push_back(clock() - start);
    }
    std::sort(us.begin(), us.end());
    medians.push_back(us[us.size() / 2]);
  }
  std::vector<double> runs = medians;
  std::sort(medians.begin(), medians.end());
  return {medians[medians.size() / 2], medians.front(), medians.back(), std::move(runs)};
}

template <typename Step>
Figure measure(int perRun, Step step) {
  return measure(perRun, step, [](int) {});
}

// A row of scripts/bench's table: the median of the values with their
// smallest and largest.
inline void tableRow(const std::string& measure, std::vector<double> values, const char* goal) {
  std::sort(values.begin(), values.end());
  std::printf("ROW|%s|%.2f|%.2f|%.2f|%s\n", measure.c_str(), values[values.size() / 2], values.front(), values.back(),
              goal);
}

// The figure as a row of the table: each run's median over the 2 ms budget.
inline void budgetRow(const std::string& measure, const Figure& f) {
  std::vector<double> ratios;
  for (double us : f.runs) ratios.push_back(us / kBudgetUs);
  tableRow(measure + " ÷ 2 ms", ratios, "<= 1");
}

// How much longer the same step takes on the larger list: run by run, the
// larger list's median over the smaller one's.
inline void growthRow(const std::string& measure, const Figure& smaller, const Figure& larger) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < smaller.runs.size() && i < larger.runs.size(); ++i)
    ratios.push_back(larger.runs[i] / smaller.runs[i]);
  tableRow(measure, ratios, "<= 12");
}

inline void report(const char* what, int rows, Figure f) {
  std::printf("%-34s %7d rows  median %8.1f us (min %8.1f, max %8.1f)  ratio to 2 ms %5.2f (min %5.2f, max %5.2f)\n",
              what, rows, f.medianUs, f.minUs, f.maxUs, f.medianUs / kBudgetUs, f.minUs / kBudgetUs,
              f.maxUs / kBudgetUs);
}

}  // namespace bench
