/*
 * Two table views: one lists the model's workspaces and one offers the fixed actions for a task.
 * Each turns Enter, and for the list also "x", into a message built inside a command rather than
 * acting itself. The list keeps taskIDs_ parallel to its rows, so a selection maps back to the
 * full ID. Its rows only change when rebuildRows is called again, either by "r" or by the owner.
 */
#include "tui/workspace_list.h"

#include "tui/list_helpers.h"
#include "tui/table_styles.h"
#include "util/short_forms.h"

namespace tui {

namespace {

// A row's first cell. The ID came from the service, like the title: both are
// drawn on one line, safely.
std::string idCell(std::string_view taskID) { return lineText(util::shortID(taskID)); }

}  // namespace

WorkspaceList::WorkspaceList(std::shared_ptr<const workspaceMap> workspaces, int width, int height)
    : workspaces_(std::move(workspaces)) {
  table_.SetColumns({{"TASK ID", 10}, {"TITLE", 40}, {"STATUS", 10}});
  table_.SetStyles(defaultTableStyles());
  table_.SetKeyMap(safeTableKeyMap());
  table_.Focus();
  // Rows come before SetSize, whose column widths apply to the table that already holds them.
  rebuildRows();
  SetSize(width, height);
}

void WorkspaceList::rebuildRows() {
  taskIDs_.clear();
  std::vector<Row> rows;
  // The map's key order, sorted by ID, fixes the row order and the taskIDs_ index alike.
  for (const auto& [taskID, ws] : *workspaces_) {
    taskIDs_.push_back(taskID);
    rows.push_back({idCell(taskID), truncateStr(lineText(ws->taskTitle()), 50), ws->isRunning() ? "running" : "exited"});
  }
  table_.SetRows(std::move(rows));
}

void WorkspaceList::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
  table_.SetWidth(width);
  table_.SetHeight(height);
  recalcColumnWidths();
}

void WorkspaceList::recalcColumnWidths() {
  // Below 40 columns the previous widths stay. At width 100 the title column gets 74.
  if (width_ < 40) return;
  table_.SetColumns({{"TASK ID", 10}, {"TITLE", width_ - 26}, {"STATUS", 10}});
}

std::string WorkspaceList::selectedTaskID() const {
  // The row's own task, by its place: two tasks whose IDs share their first
  // 8 characters show the same cell.
  if (table_.SelectedRow() == nullptr) return "";
  const auto row = static_cast<std::size_t>(table_.Cursor());
  return row < taskIDs_.size() ? taskIDs_[row] : "";
}

Cmd WorkspaceList::Update(const Msg& msg) {
  if (const auto* key = msg.as<KeyMsg>()) {
    if (key->key == "enter" || key->key == "x") {
      std::string id = selectedTaskID();
      // With no rows, Enter and "x" return an empty command.
      if (id.empty()) return {};
      if (key->key == "enter") return Func([id] { return Msg(workspaceAttachMsg{id}); });
      return Func([id] { return Msg(workspaceKillMsg{id}); });
    }
    if (key->key == "r") {
      rebuildRows();
      return {};
    }
  }
  return table_.Update(msg);
}

WorkspacePicker::WorkspacePicker(std::string taskID, std::string taskTitle, int width, int height)
    : taskID_(std::move(taskID)), taskTitle_(std::move(taskTitle)) {
  table_.SetColumns({{"ACTION", width - 4}});
  std::vector<Row> rows;
  for (const auto& action : workspaceActions()) rows.push_back({action.label});
  table_.SetRows(std::move(rows));
  table_.SetStyles(defaultTableStyles());
  table_.SetKeyMap(safeTableKeyMap());
  table_.Focus();
  table_.SetWidth(width);
  table_.SetHeight(height);
}

void WorkspacePicker::SetSize(int width, int height) {
  table_.SetWidth(width);
  table_.SetHeight(height);
  table_.SetColumns({{"ACTION", width - 4}});
}

Cmd WorkspacePicker::Update(const Msg& msg) {
  if (const auto* key = msg.as<KeyMsg>(); key && key->key == "enter") {
    int cursor = table_.Cursor();
    const auto& actions = workspaceActions();
    // The rows were built from workspaceActions in order, so the cursor indexes it directly; a
    // cursor past the end sends nothing.
    if (!table_.SelectedRow() || cursor >= static_cast<int>(actions.size())) return {};
    workspaceActionSelectedMsg selected{taskID_, taskTitle_, actions[static_cast<std::size_t>(cursor)]};
    return Func([selected] { return Msg(selected); });
  }
  return table_.Update(msg);
}

}  // namespace tui
