// The terminal UI's key-to-bytes cost over a list of 1,000, 10,000 and
// 100,000 tasks on a 200x60 screen: from the key's Update through View to
// the bytes the renderer sends. Keys: a filter key that searches every row
// (the first character of a filter; one that many rows hold, one that none
// holds), one that narrows what the first left, and a cursor move. Also the UI loop's share of a load: taking the loaded
// list, whose rows the load formatted in the background.
#include <malloc.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "api/client.h"
#include "key_timing.h"
#include "tui/list_view.h"
#include "tui/model.h"
#include "tui/renderer.h"

namespace {

constexpr int kWidth = 200, kHeight = 60;

std::vector<api::Task> tasks(int n) {
  static const char* statuses[] = {"todo", "in-progress", "done", "blocked"};
  std::vector<api::Task> out;
  out.reserve(static_cast<std::size_t>(n));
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

std::string tasksOf(int n) { return n >= 1000 ? std::to_string(n / 1000) + "k tasks" : std::to_string(n) + " tasks"; }

struct SizeFigures {
  int n;
  bench::Figure formatting, filterKey;
};

}  // namespace

int main() {
  // Memory freed between runs stays with the process, at every size alike.
  // Otherwise the allocator hands the large blocks of a 100,000-row list back
  // to the system after each run and takes fresh ones for the next, and on a
  // virtual machine the faults of fresh pages (tens of microseconds each)
  // outweigh the formatting itself: the growth row would measure the kernel.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
  std::vector<SizeFigures> figures;
  auto client = std::make_shared<const api::Client>(api::NewClient("http://127.0.0.1:9", ""));
  std::size_t sink = 0;
  for (int n : {1000, 10000, 100000}) {
    tui::Model model = tui::NewModel(client, "bench", "default", "127.0.0.1:9", "bench");
    tui::Renderer renderer;
    auto apply = [&](const tui::Msg& msg) {
      auto [next, cmd] = model.Update(msg);
      model = std::move(next);
      return renderer.Frame(model.View(), kWidth, kHeight).size();
    };
    model.getOrCreateView(tui::ResourceType::Tasks);
    sink += apply(tui::WindowSizeMsg{kWidth, kHeight});

    const int perRun = n >= 100000 ? 30 : 200;
    // The load: formatting happens in the load's background command; the
    // UI loop only takes the list and draws.
    auto list = tui::prepareList(tasks(n));
    bench::report("load, UI loop's part", n,
                  bench::measure(5, [&](int) { sink += apply(tui::tasksLoadedMsg{list}); }));
    // The list made before each run and freed after it, untimed: the step is
    // the formatting alone, in the thread's own CPU time (it runs in the
    // background, where the work is what counts).
    std::vector<api::Task> records;
    tui::LoadedListRef<api::Task> held;
    const auto formatting = bench::measure(
        n >= 100000 ? 3 : (n >= 10000 ? 5 : 20), [&](int) { held = tui::prepareList(std::move(records)); },
        [&](int) {
          if (held) sink += held->records.size();
          held.reset();
          records = tasks(n);
        },
        bench::threadCPUUs);
    held.reset();
    bench::report("load, formatting (background, CPU)", n, formatting);

    // Up and down alternate, so the selection stays among the first rows.
    bench::report("cursor move", n,
                  bench::measure(perRun, [&](int i) { sink += apply(tui::KeyMsg{i % 2 ? "up" : "down"}); }));
    sink += apply(tui::KeyMsg{"/"});
    // A first character searches every row; the filter is emptied again,
    // untimed, before the next one. Each differs from the one before, whose
    // result the view keeps. "12" narrows what "1" left.
    static const char* many[] = {"1", "2", "3", "4"};
    static const char* none[] = {"z", "x", "j", "g"};
    auto clear = [&](int) {
      while (!model.input.filter.Value().empty()) sink += apply(tui::KeyMsg{"backspace"});
    };
    const auto everyRow = bench::measure(perRun, [&](int i) { sink += apply(tui::KeyMsg{many[i % 4]}); }, clear);
    bench::report("filter key, every row searched", n, everyRow);
    bench::report("filter key, no row matches", n,
                  bench::measure(perRun, [&](int i) { sink += apply(tui::KeyMsg{none[i % 4]}); }, clear));
    bench::report("filter key, narrowing", n,
                  bench::measure(perRun, [&](int) { sink += apply(tui::KeyMsg{"2"}); },
                                 [&](int i) {
                                   clear(i);
                                   sink += apply(tui::KeyMsg{"3"});  // so that "1" is searched afresh too
                                   clear(i);
                                   sink += apply(tui::KeyMsg{"1"});
                                 }));
    clear(0);
    figures.push_back({n, formatting, everyRow});
  }

  // The rows of scripts/bench's table: the dearest filter key at each size,
  // and how the formatting and that key grow from one size to the next.
  for (const auto& f : figures)
    bench::budgetRow("filter keystroke to frame bytes, " + tasksOf(f.n), f.filterKey);
  for (std::size_t i = 1; i < figures.size(); ++i) {
    const std::string step = " (" + tasksOf(figures[i].n) + " ÷ " + tasksOf(figures[i - 1].n) + ")";
    bench::growthRow("terminal UI, formatting a loaded list, CPU" + step, figures[i - 1].formatting, figures[i].formatting);
    bench::growthRow("terminal UI, filter keystroke" + step, figures[i - 1].filterKey, figures[i].filterKey);
  }
  return sink == 0;
}
