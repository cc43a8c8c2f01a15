// A board shown as one vertical list: a header line per column and, under
// each unfolded column, one line per task its query returned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/board.h"
#include "api/client.h"
#include "api/task.h"
#include "util/result.h"

namespace tui {

struct kanbanColumn {
  std::string name;
  std::vector<api::Task> tasks;  // the first page of the column's query
  std::int64_t total = 0;        // what the service counts; 0 when the query failed
  // Why the query failed; none when it did not. A column that could not be
  // loaded must not pass for one without tasks.
  std::optional<std::string> error;
};

// The columns whose query failed, each named with its reason, for the
// status line; empty when every column loaded.
std::string columnFailures(const std::vector<kanbanColumn>& columns);

// Enter on a task line: open that task's detail.
struct kanbanOpenTaskMsg {
  std::string taskID;
};

// "tags CONTAINS '<tag>'" per default tag (apostrophes doubled), joined with
// " AND "; empty without tags.
std::string buildBoardTagFilter(const std::vector<std::string>& tags);

// "<column> AND <filter>", or whichever side is not empty.
std::string combineQueries(std::string_view columnQuery, std::string_view filter);

struct BoardKanban {
  api::Board board;
  std::vector<kanbanColumn> columns;
};

// Fetches the board, then each column's first 50 tasks with the board's tag
// filter added, one request after another. A column whose query fails keeps
// its error and shows no tasks; only a failed board fetch is an error.
util::Result<BoardKanban> fetchBoardKanban(const api::Client& client, const std::string& boardID);

class KanbanView {
 public:
  KanbanView(api::Board board, std::vector<kanbanColumn> columns);

  void SetSize(int width, int height);
  // The task under the cursor; empty on a header row or outside the rows.
  std::string SelectedTaskID() const;
  std::string SelectedTaskTitle() const;
  const std::string& BoardName() const { return board_.name; }
  const std::string& BoardID() const { return board_.id; }
  std::int64_t TotalTasks() const;

  // Movement, folding, and Enter; Enter on a task asks for its detail.
  std::optional<kanbanOpenTaskMsg> handleKey(std::string_view key);

  std::string View() const;

  // For tests and the renderer.
  int cursor() const { return cursor_; }
  int scrollY() const { return scrollY_; }
  bool expanded(std::size_t column) const { return expanded_.at(column); }

  struct flatItem {
    bool isHeader = false;
    int colIdx = 0;
    int taskIdx = 0;
  };
  std::vector<flatItem> flatItems() const;

 private:
  int visibleRows() const { return height_ > 1 ? height_ : 1; }
  void adjustScroll();
  void toggleAtCursor();
  void toggleAll();
  const api::Task* taskAt(int index) const;
  std::string renderHeader(const kanbanColumn& column, bool expanded, bool selected) const;
  std::string renderTask(const api::Task& task, bool selected) const;

  api::Board board_;
  std::vector<kanbanColumn> columns_;
  std::vector<bool> expanded_;
  int cursor_ = 0;
  int scrollY_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace tui
