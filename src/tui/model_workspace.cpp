// Where the agent workspaces join the model: the "w" key of the lists, the
// detail view and the kanban view, the action picker, the workspace list,
// and what happens when an attach ends. The map of workspaces is touched only
// here, on the UI loop.
#include <algorithm>

#include "tui/model.h"

namespace tui {

namespace {

// The running workspace of the task, or nothing.
std::shared_ptr<workspace> runningWorkspace(const workspaceMap& workspaces, const std::string& taskID) {
  auto it = workspaces.find(taskID);
  if (it == workspaces.end() || !it->second->isRunning()) return nullptr;
  return it->second;
}

// The text of the selected row's TITLE cell, as the list shows it.
std::string selectedTitle(const ResourceView& list) {
  const Row* row = list.table().SelectedRow();
  if (!row) return "";
  const auto& columns = list.table().Columns();
  auto column = std::find_if(columns.begin(), columns.end(), [](const Column& c) { return c.title == "TITLE"; });
  auto index = static_cast<std::size_t>(column - columns.begin());
  return index < row->size() ? (*row)[index] : "";
}

}  // namespace

// A running workspace of the task is attached at once: the view stays as it
// is, and the picker would only offer to start a second one. The picker
// opens over the screen its "w" was pressed on and returns there.
Cmd Model::openWorkspace(const std::string& taskID, const std::string& title) {
  if (auto ws = runningWorkspace(*workspaces, taskID)) return attachWorkspace(ws);
  screens.open(WorkspacePickerScreen{std::make_shared<WorkspacePicker>(taskID, title, width, tableHeight())});
  return {};
}

Cmd Model::startWorkspace() {
  // The detail view's "w" acts on the shown task, whatever list is current
  // (a task opened from a board's kanban view, say).
  if (const auto* shown = screens.current<DetailScreen>()) {
    if (shown->taskID.empty()) return {};
    return openWorkspace(shown->taskID, shown->detail.title());
  }
  if (lists.current != ResourceType::Tasks) {
    statusMsg = "Workspaces only supported for tasks";
    return {};
  }
  auto list = currentView();
  if (!list || list->ItemCount() == 0) return {};
  std::string id = list->GetFullID();
  if (id.empty()) return {};
  return openWorkspace(id, selectedTitle(*list));
}

Cmd Model::startWorkspaceFromKanban(const KanbanView& board) {
  std::string id = board.SelectedTaskID();
  if (id.empty()) return {};
  return openWorkspace(id, board.SelectedTaskTitle());
}

Cmd Model::handleWorkspacePickerKey(WorkspacePicker& picker, const KeyMsg& key) {
  if (isBackKey(key.key)) {
    screens.back();
    return {};
  }
  return picker.Update(key);
}

// The workspace list goes back to the list, whatever it was opened over.
Cmd Model::handleWorkspaceKey(WorkspaceList& list, const KeyMsg& key) {
  if (isBackKey(key.key)) {
    screens.home();
    return {};
  }
  return list.Update(key);
}

Cmd Model::launchOrAttachWorkspace(const workspaceParams& params) {
  if (auto it = workspaces->find(params.taskID); it != workspaces->end()) {
    if (it->second->isRunning()) return attachWorkspace(it->second);
    workspaces->erase(it);
  }
  auto started = startWorkspaceProcess(params);
  if (!started) {
    setError("Workspace: ", started.error().message);
    return {};
  }
  (*workspaces)[params.taskID] = *started;
  return attachWorkspace(*started);
}

std::optional<Cmd> Model::updateWorkspaces(const Msg& msg) {
  auto newList = [&] { return std::make_shared<WorkspaceList>(workspaces, width, tableHeight()); };
  // The list re-reads the map in place: it stays where it is on the stack.
  auto rebuildList = [&] {
    if (auto* shown = screens.find<WorkspaceListScreen>()) shown->list = newList();
  };

  if (const auto* m = msg.as<workspaceActionSelectedMsg>()) {
    // The picker has done its work: back to the screen it was opened over.
    screens.closeFrom(appView::workspacePicker);
    std::string prompt = resolveActionPrompt(m->action, m->taskID);
    if (auto ws = runningWorkspace(*workspaces, m->taskID)) return attachWorkspace(ws);
    statusMsg = "Resolving workspace config...";
    return fetchWorkspaceConfig(client, m->taskID, m->taskTitle, std::move(prompt),
                                workspaceContext{header.contextName, selection.explicitContext()});
  }
  if (const auto* m = msg.as<workspaceConfigMsg>()) {
    statusMsg.clear();
    return launchOrAttachWorkspace(m->params);
  }
  if (msg.is<showWorkspaceListMsg>()) {
    screens.open(WorkspaceListScreen{newList()});
    return Cmd();
  }
  if (const auto* m = msg.as<workspaceAttachMsg>()) {
    auto it = workspaces->find(m->taskID);
    if (it == workspaces->end()) {
      statusMsg = "Workspace not found";
      return Cmd();
    }
    if (!it->second->isRunning()) {
      workspaces->erase(it);
      statusMsg = "Workspace already exited";
      rebuildList();
      return Cmd();
    }
    // After the attach the user is back on the list.
    screens.home();
    return attachWorkspace(it->second);
  }
  if (const auto* m = msg.as<workspaceKillMsg>()) {
    auto it = workspaces->find(m->taskID);
    if (it == workspaces->end()) return Cmd();
    it->second->kill();
    workspaces->erase(it);
    statusMsg = "Workspace killed";
    if (screens.top() == appView::workspaceList) rebuildList();
    return Cmd();
  }
  if (const auto* m = msg.as<workspaceFinishedMsg>()) {
    if (m->detached) {
      statusMsg = "Workspace detached (Ctrl+] to detach)";
      return Cmd();
    }
    statusMsg = "Workspace exited";
    if (auto it = workspaces->find(m->taskID); it != workspaces->end() && !it->second->isRunning())
      workspaces->erase(it);
    return Cmd();
  }
  return std::nullopt;
}

}  // namespace tui
