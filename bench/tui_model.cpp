// The terminal UI's key-to-frame cost over a list of 1,000 tasks: a filter
// keystroke (Update rebuilds the rows, View composes the frame) and a cursor
// move. The yardstick is the 2 ms a keystroke may take; the ratio printed is
// the measured time over it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "api/client.h"
#include "tui/list_view.h"
#include "tui/model.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<api::Task> tasks(int n) {
  static const char* statuses[] = {"todo", "in-progress", "done", "blocked"};
  std::vector<api::Task> out;
  for (int i = 0; i < n; ++i) {
    api::Task t;
    char id[64];
    std::snprintf(id, sizeof id, "%08x-0000-4000-8000-%012d", i * 2654435761u, i);
    t.id = id;
    t.status = statuses[i % 4];
    t.title = "Task number " + std::to_string(i) + " about the quarterly report and its review";
    t.tags = {"work", "q" + std::to_string(i % 4), "team-" + std::to_string(i % 7)};
    out.push_back(std::move(t));
  }
  return out;
}

struct Figure {
  double medianUs = 0;
  double p99Us = 0;
};

template <typename Step>
Figure measure(int runs, Step step) {
  std::vector<double> us;
  us.reserve(runs);
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    step(i);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  return {us[static_cast<std::size_t>(runs / 2)], us[static_cast<std::size_t>(runs * 99 / 100)]};
}

void report(const char* what, Figure f) {
  constexpr double budgetUs = 2000;
  std::printf("%-32s median %7.1f us  p99 %7.1f us  = %.2fx of the 2 ms budget (median)\n", what, f.medianUs,
              f.p99Us, f.medianUs / budgetUs);
}

}  // namespace

int main() {
  auto client = std::make_shared<const api::Client>(api::NewClient("http://127.0.0.1:9", ""));
  tui::Model model = tui::NewModel(client, "bench", "default", "127.0.0.1:9", "bench");
  auto apply = [&](const tui::Msg& msg) {
    auto [next, cmd] = model.Update(msg);
    model = std::move(next);
    return model.View().size();
  };
  std::size_t sink = 0;
  model.getOrCreateView(tui::ResourceType::Tasks);
  sink += apply(tui::WindowSizeMsg{200, 60});
  sink += apply(tui::tasksLoadedMsg{tasks(1000)});

  constexpr int runs = 2000;
  // Up and down alternate, so the selection stays among the first rows.
  report("cursor move, 1,000 tasks", measure(runs, [&](int i) { sink += apply(tui::KeyMsg{i % 2 ? "up" : "down"}); }));
  sink += apply(tui::KeyMsg{"/"});
  // Typing "q1" and erasing it again: every keystroke refilters 1,000 rows.
  static const char* keys[] = {"q", "1", "backspace", "backspace"};
  report("filter keystroke, 1,000 tasks", measure(runs, [&](int i) { sink += apply(tui::KeyMsg{keys[i % 4]}); }));
  return sink == 0;
}
