// One frame of the terminal UI's task list, 1,000, 10,000 and 100,000 rows on
// a 200x60 screen: the chrome and the table composed as the model's View
// composes them, then laid out by the renderer into the bytes it sends.
// Prints the time per frame against the 2 ms budget (a keystroke must never
// cost a visible frame of 16 ms).
#include <cstdio>
#include <string>
#include <vector>

#include "key_timing.h"
#include "tui/chrome.h"
#include "tui/renderer.h"
#include "tui/styles.h"
#include "tui/table.h"

namespace {

constexpr int kWidth = 200, kHeight = 60;

tui::Table makeTable(int count) {
  tui::Table table;
  table.SetColumns({{"ID", 10}, {"STATUS", 14}, {"TITLE", kWidth - 50}, {"TAGS", 20}});
  std::vector<tui::Row> rows;
  const char* statuses[] = {"todo", "in-progress", "done", "pending"};
  for (int i = 0; i < count; ++i) {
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

std::string view(const tui::Table& table, int count) {
  auto hints = tui::RenderHints(tui::appView::list);
  return tui::RenderHeader(tui::ResourceType::Tasks, hints, "0.99.12", "production", "https://api.example.com/api/v1",
                           "someone@example.com", true, kWidth) +
         "\n" + tui::RenderCommandBar(tui::appMode::normal, "", "", "", kWidth) + "\n" +
         tui::RenderContentTitle("Tasks", count, kWidth) + "\n" + table.View() + "\n" +
         tui::RenderStatusBar(tui::appMode::normal, "", std::to_string(count), kWidth);
}

}  // namespace

int main() {
  std::size_t bytes = 0;
  for (int rows : {1000, 10000, 100000}) {
    auto table = makeTable(rows);
    tui::Renderer renderer;
    // Every frame drawn from scratch (the first frame, a resize, a hand-over).
    bench::report("frame, full repaint", rows, bench::measure(500, [&](int i) {
                    table.MoveDown(i % 2 ? 1 : -1);
                    renderer.Repaint();
                    bytes += renderer.Frame(view(table, rows), kWidth, kHeight).size();
                  }));
    // A key that moves the selection: only the changed lines are sent.
    bench::report("frame, selection move", rows, bench::measure(500, [&](int) {
                    table.MoveDown(1);
                    bytes += renderer.Frame(view(table, rows), kWidth, kHeight).size();
                  }));
  }
  return bytes == 0;
}
