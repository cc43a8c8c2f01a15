/*
 * Shows the configured contexts in a table and turns Enter into a switch request. contextEntries
 * copies the configuration into entries; rebuildRows turns them into rows with screen-safe text.
 * Update reads the configured name back from entries_. Rows and entries_ are built in the same
 * order, so the table cursor also indexes entries_.
 */
#include "tui/context_picker.h"

#include <algorithm>

#include "tui/chrome.h"
#include "tui/list_helpers.h"
#include "tui/table_styles.h"

namespace tui {

std::vector<contextEntry> contextEntries(const config::Config& config) {
  std::vector<contextEntry> entries;
  entries.reserve(config.contexts.size());
  for (const auto& named : config.contexts)
    entries.push_back({named.name, stripProtocol(named.context.api_url), named.context.user,
                       named.name == config.current_context});
  return entries;
}

ContextPicker::ContextPicker(const config::Config& config, int width, int height) {
  table_.SetColumns({{"CURRENT", 8}, {"NAME", 20}, {"API", 35}, {"USER", 25}});
  table_.SetStyles(defaultTableStyles());
  table_.SetKeyMap(safeTableKeyMap());
  table_.Focus();
  loadFromConfig(config);
  SetSize(width, height);
}

void ContextPicker::loadFromConfig(const config::Config& config) {
  entries_ = contextEntries(config);
  rebuildRows();
}

void ContextPicker::rebuildRows() {
  std::vector<Row> rows;
  rows.reserve(entries_.size());
  for (const auto& e : entries_)
    rows.push_back({e.active ? "*" : "", lineText(e.name), lineText(e.apiURL), lineText(e.user)});
  table_.SetRows(std::move(rows));
}

void ContextPicker::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
  table_.SetWidth(width);
  table_.SetHeight(height);
  recalcColumnWidths();
}

void ContextPicker::recalcColumnWidths() {
  // Below 40 columns the previous column widths stay.
  if (width_ < 40) return;
  // The API column takes what is left after 59 columns, never less than 10: width 100 gives 41,
  // width 60 gives 10.
  table_.SetColumns({{"CURRENT", 8}, {"NAME", 20}, {"API", std::max(10, width_ - 59)}, {"USER", 25}});
}

Cmd ContextPicker::Update(const Msg& msg) {
  if (const auto* key = msg.as<KeyMsg>(); key && key->key == "enter") {
    // The row shows the name made safe for the screen; the entry holds the
    // name as configured, which the switch looks up.
    const int index = table_.Cursor();
    // Covers an empty table and a cursor beyond the entries.
    if (table_.SelectedRow() == nullptr || index >= static_cast<int>(entries_.size())) return {};
    // The name is captured by value, as Func requires.
    return Func([name = entries_[static_cast<std::size_t>(index)].name]() -> Msg { return contextSelectedMsg{name}; });
  }
  // Keys other than Enter, and all other messages, go to the table.
  return table_.Update(msg);
}

std::shared_ptr<ContextPicker> NewContextPicker(const config::Config& config, int width, int height) {
  return std::make_shared<ContextPicker>(config, width, height);
}

}  // namespace tui
