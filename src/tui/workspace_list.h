// The workspace list (":ws") and the action picker ("w" on a task): two
// small tables over the model's workspaces and the fixed actions.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tui/command.h"
#include "tui/table.h"
#include "tui/workspace.h"
#include "tui/workspace_actions.h"

namespace tui {

using workspaceMap = std::map<std::string, std::shared_ptr<workspace>>;

// Sent by the list's Enter and "x", and by the picker's Enter.
struct workspaceAttachMsg {
  std::string taskID;
};
struct workspaceKillMsg {
  std::string taskID;
};
struct workspaceActionSelectedMsg {
  std::string taskID;
  std::string taskTitle;
  workspaceAction action;
};

class WorkspaceList {
 public:
  // Reads the map when its rows are built (now and on "r"); keeps a shared
  // reference to it.
  WorkspaceList(std::shared_ptr<const workspaceMap> workspaces, int width, int height);

  void rebuildRows();
  void SetSize(int width, int height);
  // Enter: attach, "x": kill, "r": re-read the map; other keys move the
  // selection.
  Cmd Update(const Msg& msg);
  std::string View() const { return table_.View(); }
  int ItemCount() const { return static_cast<int>(table_.Rows().size()); }
  const std::vector<std::string>& taskIDs() const { return taskIDs_; }

 private:
  void recalcColumnWidths();
  std::string selectedTaskID() const;

  Table table_;
  std::shared_ptr<const workspaceMap> workspaces_;
  std::vector<std::string> taskIDs_;
  int width_ = 0, height_ = 0;
};

class WorkspacePicker {
 public:
  WorkspacePicker(std::string taskID, std::string taskTitle, int width, int height);

  void SetSize(int width, int height);
  // Enter: the action under the cursor; other keys move the cursor.
  Cmd Update(const Msg& msg);
  std::string View() const { return table_.View(); }
  int ItemCount() const { return static_cast<int>(workspaceActions().size()); }
  const std::string& taskID() const { return taskID_; }

 private:
  Table table_;
  std::string taskID_;
  std::string taskTitle_;
};

}  // namespace tui
