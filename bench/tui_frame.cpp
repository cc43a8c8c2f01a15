// One frame of the terminal UI's task list, 1,000 rows on a 200x60 screen:
// the chrome and the table composed as the model's View composes them, then
// laid out by the renderer. Prints the time per frame against the 2 ms
// budget (a keystroke must never cost a visible frame of 16 ms).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tui/chrome.h"
#include "tui/renderer.h"
#include "tui/styles.h"
#include "tui/table.h"

namespace {

constexpr int kWidth = 200, kHeight = 60, kRows = 1000;

tui::Table makeTable() {
  tui::Table table;
  table.SetColumns({{"ID", 10}, {"STATUS", 14}, {"TITLE", kWidth - 50}, {"TAGS", 20}});
  std::vector<tui::Row> rows;
  const char* statuses[] = {"todo", "in-progress", "done", "pending"};
  for (int i = 0; i < kRows; ++i) {
    char id[9];
    std::snprintf(id, sizeof id, "%08x", 0x1a2b0000u + static_cast<unsigned>(i));
    rows.push_back({id, statuses[i % 4], "Task number " + std::to_string(i) + " with a title of a usual length — café",
                    "backend, urgent, q" + std::to_string(i % 4)});
  }
  table.SetRows(std::move(rows));
  table.SetStyles({tui::Style().Bold(true).Padding(0, 1).Border(tui::NormalBorder(), false, false, true, false)
                       .BorderForeground(tui::Color("#D9DCCF", "#383838")),
                   tui::Style().Padding(0, 1),
                   tui::Style().Foreground(tui::Color("#FAFAFA")).Background(tui::accentColor)});
  table.SetWidth(kWidth);
  table.SetHeight(kHeight - 11);
  table.Focus();
  return table;
}

std::string view(const tui::Table& table) {
  auto hints = tui::RenderHints(tui::appView::list);
  return tui::RenderHeader(tui::ResourceType::Tasks, hints, "0.99.12", "production", "https://api.example.com/api/v1",
                           "someone@example.com", true, kWidth) +
         "\n" + tui::RenderCommandBar(tui::appMode::normal, "", "", "", kWidth) + "\n" +
         tui::RenderContentTitle("Tasks", kRows, kWidth) + "\n" + table.View() + "\n" +
         tui::RenderStatusBar(tui::appMode::normal, "", std::to_string(kRows), kWidth);
}

struct Stats {
  double median, p99;
};

template <typename F>
Stats measure(F&& frame) {
  std::vector<double> us;
  for (int i = 0; i < 2000; ++i) {
    auto start = std::chrono::steady_clock::now();
    frame(i);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

}  // namespace

int main() {
  auto table = makeTable();
  tui::Renderer renderer;
  std::size_t bytes = 0;

  // Every frame drawn from scratch (the first frame, a resize, a hand-over).
  auto full = measure([&](int i) {
    table.MoveDown(i % 2 ? 1 : -1);
    renderer.Repaint();
    bytes += renderer.Frame(view(table), kWidth, kHeight).size();
  });
  // A key that moves the selection: only the changed lines are sent.
  auto step = measure([&](int) {
    table.MoveDown(1);
    bytes += renderer.Frame(view(table), kWidth, kHeight).size();
  });

  constexpr double kBudgetUs = 2000;
  std::printf("tui frame, %d rows at %dx%d (budget 2 ms per frame)\n", kRows, kWidth, kHeight);
  std::printf("  full repaint   median %7.1f us  p99 %7.1f us  = %.2fx of the budget (median)\n", full.median, full.p99,
              full.median / kBudgetUs);
  std::printf("  selection move median %7.1f us  p99 %7.1f us  = %.2fx of the budget (median)\n", step.median, step.p99,
              step.median / kBudgetUs);
  return bytes == 0;
}
