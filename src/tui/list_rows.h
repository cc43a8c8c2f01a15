// What each list view shows: its columns, how they share the screen width,
// and how one record becomes one row. Pure functions, so the layouts can be
// checked without a terminal.
#pragma once

#include <string>
#include <vector>

#include "api/board.h"
#include "api/finance.h"
#include "api/task.h"
#include "tui/list_helpers.h"
#include "tui/resource_defs.h"

namespace tui {

struct ColumnSpec {
  std::string title;
  int width = 0;
};

// A view's columns at their initial widths, and the one column that takes
// what the screen has left: width - k, at least 10.
struct ListLayout {
  std::vector<ColumnSpec> columns;
  std::size_t flexColumn = 0;
  int k = 0;
};

const ListLayout& layoutFor(ResourceType type);

// The column widths for a view `width` columns wide. Below 40 nothing
// changes: `current` comes back as it is.
std::vector<ColumnSpec> recalcColumnWidths(const ListLayout& layout, const std::vector<ColumnSpec>& current, int width);

// One entry of the boards list: owned boards come first, then shared ones.
struct boardRow {
  std::string ownerType;  // "owned" or "shared"
  api::BoardWithMeta board;
};

// The board list as the view keeps it: owned, then shared, each in the
// service's order.
std::vector<boardRow> boardRowsFrom(const api::BoardListResponse& list);

// One row per record; the identifier cell comes first except on boards,
// whose first cell is the owner type.
ListRow taskRow(const api::Task& task);
ListRow budgetRow(const api::Budget& budget);
ListRow expenseRow(const api::Expense& expense);
ListRow accountRow(const api::Account& account);
ListRow incomeRow(const api::Income& income);
ListRow boardRowCells(const boardRow& row);

}  // namespace tui
