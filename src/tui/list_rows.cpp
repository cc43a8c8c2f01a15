/*
 * Gives each list view its column layout and turns one service record into one row of display
 * cells. layoutFor hands out one static layout per resource type, and recalcColumnWidths sizes its
 * flex column from the screen width. The row builders pass service text through lineText or cut,
 * so each cell is a single line, and build the row with row(), which moves the cells in.
 */
#include "tui/list_rows.h"
#include "util/short_forms.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace tui {
namespace {

// A row of these cells, moved in: a braced list would copy every cell.
template <typename... Cells>
ListRow row(Cells&&... cells) {
  ListRow out;
  // The cell count is known at compile time, so the row allocates once.
  out.reserve(sizeof...(cells));
  (out.emplace_back(std::forward<Cells>(cells)), ...);
  return out;
}

std::string cut(std::string_view s, std::size_t n) {
  std::string line = lineText(s);
  // The length is measured after lineText, because its replacements can change the byte count;
  // only a line longer than n is truncated.
  return line.size() <= n ? line : truncateStr(line, n);
}

std::string joined(const std::vector<std::string>& items, std::string_view separator, std::size_t n) {
  // For example, tags {"a", "b"} with ", " give "a, b", which is then cut to n bytes like any
  // other cell.
  return cut(fmt::format("{}", fmt::join(items, separator)), n);
}

// The day the record happened: when it occurred, else when it was entered.
std::string dayOf(const api::Time& occurred, const api::Time& created) {
  return occurred ? occurred.Date() : created.Date();
}

}  // namespace

const ListLayout& layoutFor(ResourceType type) {
  // Each layout lists its columns, the index of the flex column and k, the width the other columns
  // use. For tasks, TITLE (index 2) gets width - 50: 120 columns give it 70.
  static const ListLayout tasks{{{"ID", 10}, {"STATUS", 14}, {"TITLE", 40}, {"TAGS", 20}}, 2, 50};
  static const ListLayout budgets{
      {{"ID", 10}, {"NAME", 25}, {"AMOUNT", 12}, {"CURRENCY", 10}, {"STARTS", 12}, {"PLANS", 6}}, 1, 60};
  static const ListLayout expenses{{{"ID", 10}, {"AMOUNT", 12}, {"CURRENCY", 10}, {"TITLE", 30}, {"DATE", 12}}, 3, 54};
  static const ListLayout accounts{
      {{"ID", 10}, {"NAME", 25}, {"BALANCE", 12}, {"CURRENCY", 10}, {"OFF_BUDGET", 10}, {"TAGS", 20}}, 1, 72};
  static const ListLayout incomes{
      {{"ID", 10}, {"AMOUNT", 12}, {"CURRENCY", 10}, {"TITLE", 25}, {"SOURCE", 15}, {"DATE", 12}}, 3, 69};
  static const ListLayout boards{
      {{"TYPE", 8}, {"ID", 10}, {"NAME", 25}, {"BOARD_TYPE", 12}, {"COLUMNS", 30}}, 2, 68};
  switch (type) {
    case ResourceType::Budgets: return budgets;
    case ResourceType::Expenses: return expenses;
    case ResourceType::Accounts: return accounts;
    case ResourceType::Incomes: return incomes;
    case ResourceType::Boards: return boards;
    case ResourceType::Tasks: break;
  }
  // Tasks, and any value the switch does not name, get the tasks layout.
  return tasks;
}

std::vector<ColumnSpec> recalcColumnWidths(const ListLayout& layout, const std::vector<ColumnSpec>& current,
                                           int width) {
  if (width < 40) return current;
  // Each call starts again from the layout's initial widths, so an earlier flex width never
  // carries over.
  std::vector<ColumnSpec> columns = layout.columns;
  // For expenses (k = 54), a width of 100 gives TITLE 46; a width of 60 gives 6, which is raised
  // to 10.
  columns[layout.flexColumn].width = std::max(10, width - layout.k);
  return columns;
}

std::vector<boardRow> boardRowsFrom(const api::BoardListResponse& list) {
  std::vector<boardRow> rows;
  rows.reserve(list.owned_boards.size() + list.shared_boards.size());
  for (const auto& b : list.owned_boards) rows.push_back({"owned", b});
  for (const auto& b : list.shared_boards) rows.push_back({"shared", b});
  return rows;
}

ListRow taskRow(const api::Task& t) {
  // Cells from service text go through lineText or cut; the formatted amounts, dates and counts in
  // the other builders are used as produced.
  return row(lineText(util::shortID(t.id)), lineText(t.status), cut(t.title, 60), joined(t.tags, ", ", 30));
}

ListRow budgetRow(const api::Budget& b) {
  return row(lineText(util::shortID(b.id)), cut(b.name, 30), util::formatAmount(b.initialAmount.amount),
             lineText(b.initialAmount.currency), b.startsAt.Date(), fmt::format("{}", b.plans.size()));
}

ListRow expenseRow(const api::Expense& e) {
  return row(lineText(util::shortID(e.id)), util::formatAmount(e.amount), lineText(e.currency), cut(e.title, 40),
             dayOf(e.occurredAt, e.created_at));
}

ListRow accountRow(const api::Account& a) {
  return row(lineText(util::shortID(a.id)), cut(a.name, 30), util::formatAmount(a.balance.amount),
             lineText(a.balance.currency), a.off_budget ? "yes" : "", joined(a.tags, ", ", 25));
}

ListRow incomeRow(const api::Income& i) {
  return row(lineText(util::shortID(i.id)), util::formatAmount(i.amount), lineText(i.currency), cut(i.title, 30),
             cut(i.source, 15), dayOf(i.occurredAt, i.created_at));
}

ListRow boardRowCells(const boardRow& r) {
  std::vector<std::string> names;
  names.reserve(r.board.columns.size());
  for (const auto& c : r.board.columns) names.push_back(c.name);
  // ownerType is one of the two literals set by boardRowsFrom. The column names are joined with "
  // | " and cut to 35 bytes.
  return row(r.ownerType, lineText(util::shortID(r.board.id)), cut(r.board.name, 30), lineText(r.board.board_type),
             joined(names, " | ", 35));
}

}  // namespace tui
