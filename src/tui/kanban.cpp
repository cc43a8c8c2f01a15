/*
 * Loads a board with one page of tasks per column, narrowed by the board's default tags, and shows
 * the columns as a collapsible outline in the terminal. fetchBoardKanban does the loading and lets
 * a column fail on its own, and columnFailures turns those failures into one message. KanbanView
 * flattens the columns into header and task rows and keeps a cursor and scroll offset over them.
 * It rebuilds the rows whenever a column is folded or opened, so key handling, selection and View
 * always agree on the rows.
 */
#include "tui/kanban.h"

#include <fmt/format.h>

#include <algorithm>

#include "text/strings.h"
#include "tui/list_helpers.h"
#include "tui/styles.h"
#include "util/quote.h"

namespace tui {

// Each tag becomes its own CONTAINS clause, joined with AND, and quotes inside a tag are doubled.
// For example, {"a", "it's"} gives "tags CONTAINS 'a' AND tags CONTAINS 'it''s'", and no tags give
// an empty filter.
std::string buildBoardTagFilter(const std::vector<std::string>& tags) {
  std::string filter;
  for (const auto& tag : tags) {
    if (!filter.empty()) filter += " AND ";
    filter += "tags CONTAINS '";
    for (char c : tag) {
      if (c == '\'') filter += '\'';
      filter += c;
    }
    filter += '\'';
  }
  return filter;
}

// When one side is empty the other is returned alone, so an AND is never left dangling; two empty
// sides give an empty query.
std::string combineQueries(std::string_view columnQuery, std::string_view filter) {
  if (columnQuery.empty()) return std::string(filter);
  if (filter.empty()) return std::string(columnQuery);
  return fmt::format("{} AND {}", columnQuery, filter);
}

util::Result<BoardKanban> fetchBoardKanban(const api::Client& client, const std::string& boardID) {
  auto board = client.GetBoard(boardID);
  if (!board) return std::unexpected(board.error());
  BoardKanban result{std::move(*board), {}};
  // The filter is built once and added to every column's own query.
  const std::string filter = buildBoardTagFilter(result.board.default_tags);
  for (const auto& column : result.board.columns) {
    kanbanColumn loaded{column.name, {}, 0};
    api::QueryBoardTasksRequest req{combineQueries(column.query, filter), 1, 50};
    if (auto page = client.QueryBoardTasks(boardID, req)) {
      // total comes from the reply, so it can be larger than the tasks held here, and it is what
      // the header and TotalTasks show.
      loaded.tasks = std::move(page->data);
      loaded.total = page->total;
    } else {
      // A failed column does not fail the board: it keeps its error, no tasks and a total of 0.
      loaded.error = std::move(page.error().message);
    }
    result.columns.push_back(std::move(loaded));
  }
  return result;
}

std::string columnFailures(const std::vector<kanbanColumn>& columns) {
  std::vector<const kanbanColumn*> failed;
  for (const auto& column : columns) {
    if (column.error) failed.push_back(&column);
  }
  // There is no message when nothing failed; one failure is named alone, and several are counted
  // and joined with "; ".
  if (failed.empty()) return {};
  if (failed.size() == 1)
    return fmt::format("column {} could not be loaded: {}", util::quote(failed[0]->name), *failed[0]->error);
  std::vector<std::string> each;
  for (const kanbanColumn* column : failed)
    each.push_back(fmt::format("{}: {}", util::quote(column->name), *column->error));
  return fmt::format("{} columns could not be loaded: {}", failed.size(), text::Join(each, "; "));
}

KanbanView::KanbanView(api::Board board, std::vector<kanbanColumn> columns)
    : board_(std::move(board)), columns_(std::move(columns)), expanded_(columns_.size(), true) {}

void KanbanView::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
}

std::int64_t KanbanView::TotalTasks() const {
  std::int64_t total = 0;
  // This sums the service's totals, not the tasks actually loaded.
  for (const auto& column : columns_) total += column.total;
  return total;
}

// Each column's header is followed by its tasks only while it is expanded. For example, an open
// column with 2 tasks and a closed one give H0, T0, T1, H1. cursor_ and scrollY_ index this list.
std::vector<KanbanView::flatItem> KanbanView::flatItems() const {
  std::vector<flatItem> items;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    items.push_back({true, static_cast<int>(c), 0});
    if (!expanded_[c]) continue;
    for (std::size_t t = 0; t < columns_[c].tasks.size(); ++t)
      items.push_back({false, static_cast<int>(c), static_cast<int>(t)});
  }
  return items;
}

const api::Task* KanbanView::taskAt(int index) const {
  auto items = flatItems();
  // Out of range or a header row gives null, so the Selected getters return "".
  if (index < 0 || index >= static_cast<int>(items.size()) || items[index].isHeader) return nullptr;
  return &columns_[items[index].colIdx].tasks[items[index].taskIdx];
}

std::string KanbanView::SelectedTaskID() const {
  const api::Task* task = taskAt(cursor_);
  return task ? task->id : "";
}

std::string KanbanView::SelectedTaskTitle() const {
  const api::Task* task = taskAt(cursor_);
  return task ? task->title : "";
}

// This keeps the cursor inside the window. With 5 visible rows, cursor 7 and scrollY 0, scrollY
// becomes 3, which makes row 7 the last one shown.
void KanbanView::adjustScroll() {
  if (scrollY_ > cursor_) scrollY_ = cursor_;
  if (cursor_ >= scrollY_ + visibleRows()) scrollY_ = cursor_ - visibleRows() + 1;
}

void KanbanView::toggleAtCursor() {
  auto items = flatItems();
  if (cursor_ < 0 || cursor_ >= static_cast<int>(items.size())) return;
  const flatItem item = items[cursor_];
  // A task row only exists while its column is open, so toggling from one closes the column. The
  // cursor then moves to that column's header, because the row it was on disappears.
  expanded_[item.colIdx] = !expanded_[item.colIdx];
  if (!expanded_[item.colIdx] && !item.isHeader) {
    items = flatItems();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (items[i].isHeader && items[i].colIdx == item.colIdx) {
        cursor_ = static_cast<int>(i);
        break;
      }
    }
  }
  items = flatItems();
  // The list may have shrunk, so the cursor is clamped to its last row.
  if (cursor_ >= static_cast<int>(items.size())) cursor_ = static_cast<int>(items.size()) - 1;
  adjustScroll();
}

void KanbanView::toggleAll() {
  // If any column is open, all are closed; otherwise all are opened. Only closing can shorten the
  // list, so only that case clamps the cursor.
  const bool anyExpanded = std::find(expanded_.begin(), expanded_.end(), true) != expanded_.end();
  std::fill(expanded_.begin(), expanded_.end(), !anyExpanded);
  if (anyExpanded) {
    const int count = static_cast<int>(flatItems().size());
    if (cursor_ >= count) cursor_ = count - 1;
    if (cursor_ < 0) cursor_ = 0;
  }
  adjustScroll();
}

std::optional<kanbanOpenTaskMsg> KanbanView::handleKey(std::string_view key) {
  const auto items = flatItems();
  // With no columns there are no rows, and every key is ignored.
  if (items.empty()) return std::nullopt;
  const int last = static_cast<int>(items.size()) - 1;
  if (key == "j" || key == "down") {
    if (cursor_ < last) ++cursor_, adjustScroll();
  } else if (key == "k" || key == "up") {
    if (cursor_ > 0) --cursor_, adjustScroll();
  } else if (key == "g") {
    cursor_ = 0;
    // g sets the offset directly, since the top row always fits.
    scrollY_ = 0;
  } else if (key == "G") {
    cursor_ = last;
    adjustScroll();
  } else if (key == " " || key == "space" || key == "tab") {
    toggleAtCursor();
  } else if (key == "enter") {
    if (cursor_ < 0 || cursor_ > last) return std::nullopt;
    // Enter on a header folds or opens it, like space; on a task it returns that task's ID for
    // opening.
    if (items[cursor_].isHeader) {
      toggleAtCursor();
    } else {
      return kanbanOpenTaskMsg{columns_[items[cursor_].colIdx].tasks[items[cursor_].taskIdx].id};
    }
  } else if (key == "F") {
    toggleAll();
  }
  return std::nullopt;
}

}  // namespace tui

namespace tui {

std::string KanbanView::renderHeader(const kanbanColumn& column, bool expanded, bool selected) const {
  // A failed column says so where its count would stand.
  const std::string count = column.error ? "could not be loaded" : fmt::format("{}", column.total);
  std::string text = fmt::format("{} {} ({})", expanded ? "▼" : "▶", lineText(column.name), count);
  // The width never drops below 10, even in a very narrow view.
  const int limit = std::max(width_ - 2, 10);
  text = truncateStr(text, static_cast<std::size_t>(limit));
  if (selected) return kanbanHeaderSelectedStyle.Width(width_).Render(text);
  return kanbanHeaderStyle.Render(text);
}

std::string KanbanView::renderTask(const api::Task& task, bool selected) const {
  std::string marker;
  if (task.status == "todo")
    marker = statusTodoStyle.Render("●");
  else if (task.status == "in-progress")
    marker = statusInProgressStyle.Render("●");
  else if (task.status == "done")
    marker = statusDoneStyle.Render("●");
  else
    marker = dimStyle.Render("○");
  // The task title keeps at least 5 columns of room.
  const int limit = std::max(width_ - 8, 5);
  std::string line = fmt::format("    {} {}", marker, truncateStr(lineText(task.title), static_cast<std::size_t>(limit)));
  if (selected) return kanbanTaskSelectedStyle.Width(width_).Render(line);
  return line;
}

std::string KanbanView::View() const {
  // Without columns the view shows only a dim note, not blank rows.
  if (columns_.empty()) return dimStyle.Render("(no columns)");
  const auto items = flatItems();
  const int count = static_cast<int>(items.size());
  const int end = std::min(scrollY_ + visibleRows(), count);
  std::vector<std::string> lines;
  for (int i = scrollY_; i < end; ++i) {
    const auto& item = items[static_cast<std::size_t>(i)];
    const auto& column = columns_[static_cast<std::size_t>(item.colIdx)];
    if (item.isHeader)
      lines.push_back(renderHeader(column, expanded_[static_cast<std::size_t>(item.colIdx)], i == cursor_));
    else
      lines.push_back(renderTask(column.tasks[static_cast<std::size_t>(item.taskIdx)], i == cursor_));
  }
  while (static_cast<int>(lines.size()) < visibleRows()) lines.emplace_back();
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace tui
