// Where the agent workspaces join the model: the "w" key of the lists, the
// detail view and the kanban view. Opening the action picker and starting or
// attaching a workspace hang from here.
#include "tui/model.h"

namespace tui {

Cmd Model::startWorkspace() {
  if (view == appView::list && currentRes != ResourceType::Tasks) {
    statusMsg = "Workspaces only supported for tasks";
    return {};
  }
  return {};
}

Cmd Model::startWorkspaceFromKanban() { return {}; }

}  // namespace tui
