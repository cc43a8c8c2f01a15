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
// is, and the picker would only offer to start a second one.
Cmd Model::openWorkspace(const std::string& taskID, const std::string& title, appView returnView) {
  if (auto ws = runningWorkspace(*workspaces, taskID)) return attachWorkspace(ws);
  wsReturnView = returnView;
  wsPicker = std::make_shared<WorkspacePicker>(taskID, title, width, tableHeight());
  view = appView::workspacePicker;
  return {};
}

Cmd Model::startWorkspace() {
  // The detail view's "w" acts on the shown task, whatever list is current
  // (a task opened from a board's kanban view, say).
  if (view == appView::detail) {
    if (detailTaskID.empty()) return {};
    return openWorkspace(detailTaskID, detail.title(), appView::detail);
  }
  if (currentRes != ResourceType::Tasks) {
    statusMsg = "Workspaces only supported for tasks";
    return {};
  }
  auto list = currentView();
  if (!list || list->ItemCount() == 0) return {};
  std::string id = list->GetFullID();
  if (id.empty()) return {};
  return openWorkspace(id, selectedTitle(*list), appView::list);
}

Cmd Model::startWorkspaceFromKanban() {
  if (!kanbanView) return {};
  std::string id = kanbanView->SelectedTaskID();
  if (id.empty()) return {};
  return openWorkspace(id, kanbanView->SelectedTaskTitle(), appView::kanban);
}

Cmd Model::handleWorkspacePickerKey(const KeyMsg& key) {
  const std::string& k = key.key;
  if (k == "q" || k == "esc" || k == "backspace") {
    view = wsReturnView;
    wsPicker.reset();
    return {};
  }
  return wsPicker ? wsPicker->Update(key) : Cmd();
}

Cmd Model::handleWorkspaceKey(const KeyMsg& key) {
  const std::string& k = key.key;
  if (k == "q" || k == "esc" || k == "backspace") {
    view = appView::list;
    wsList.reset();
    return {};
  }
  return wsList ? wsList->Update(key) : Cmd();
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
  auto rebuildList = [&] { wsList = std::make_shared<WorkspaceList>(workspaces, width, tableHeight()); };

  if (const auto* m = msg.as<workspaceActionSelectedMsg>()) {
    view = wsReturnView;
    wsPicker.reset();
    std::string prompt = resolveActionPrompt(m->action, m->taskID);
    if (auto ws = runningWorkspace(*workspaces, m->taskID)) return attachWorkspace(ws);
    statusMsg = "Resolving workspace config...";
    return fetchWorkspaceConfig(client, m->taskID, m->taskTitle, std::move(prompt));
  }
  if (const auto* m = msg.as<workspaceConfigMsg>()) {
    statusMsg.clear();
    return launchOrAttachWorkspace(m->params);
  }
  if (msg.is<showWorkspaceListMsg>()) {
    rebuildList();
    view = appView::workspaceList;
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
      if (wsList) rebuildList();
      return Cmd();
    }
    view = appView::list;
    wsList.reset();
    return attachWorkspace(it->second);
  }
  if (const auto* m = msg.as<workspaceKillMsg>()) {
    auto it = workspaces->find(m->taskID);
    if (it == workspaces->end()) return Cmd();
    it->second->kill();
    workspaces->erase(it);
    statusMsg = "Workspace killed";
    if (view == appView::workspaceList) rebuildList();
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
