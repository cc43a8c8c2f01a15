#include "tui/list_helpers.h"

#include <fmt/format.h>

#include <algorithm>

#include "text/terminal_safe.h"
#include "text/utf8.h"

namespace tui {

std::string shortID(std::string_view id) { return std::string(id.substr(0, 8)); }

std::string truncateStr(std::string_view s, std::size_t n) { return text::Truncate(s, n); }

std::string formatAmount(double amount) { return fmt::format("{:.2f}", amount); }

std::string safeText(std::string_view s) { return text::TerminalSafe(s); }

std::string lineText(std::string_view s) {
  std::string out = safeText(s);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
  return out;
}

std::string foldForFilter(std::string_view s) { return text::ToLower(s); }

ListRow makeRow(std::vector<std::string> cells) {
  ListRow row;
  row.folded.reserve(cells.size());
  for (const auto& cell : cells) row.folded.push_back(foldForFilter(cell));
  row.cells = std::move(cells);
  return row;
}

bool rowMatchesFilter(const ListRow& row, std::string_view foldedFilter) {
  if (foldedFilter.empty()) return true;
  return std::any_of(row.folded.begin(), row.folded.end(),
                     [&](const std::string& cell) { return cell.find(foldedFilter) != std::string::npos; });
}

bool rowMatchesFilter(const std::vector<std::string>& row, std::string_view filter) {
  if (filter.empty()) return true;
  return rowMatchesFilter(makeRow(row), foldForFilter(filter));
}

}  // namespace tui
