// The terminal UI's one piece of state and its message loop: Init, Update
// and View as the runtime calls them. Every service call runs as a command
// whose result comes back as a message; Update never waits.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "config/config.h"
#include "tui/chrome.h"
#include "tui/colon_command.h"
#include "tui/command.h"
#include "tui/context_picker.h"
#include "tui/detail.h"
#include "tui/kanban.h"
#include "tui/list_view.h"
#include "tui/message.h"
#include "tui/resource_defs.h"
#include "tui/task_document.h"
#include "tui/textinput.h"
#include "tui/workspace_list.h"
#include "util/result.h"

namespace tui {

// The service's health, probed at start and then every 10 seconds.
struct livenessMsg {
  bool ok = false;
};
struct livenessTickMsg {};

// The kanban view's board, loaded.
struct boardKanbanMsg {
  std::shared_ptr<const api::Board> board;
  std::vector<kanbanColumn> columns;
  std::optional<util::Error> err;
};

// The editing flow, stage by stage.
struct taskForEditMsg {
  std::shared_ptr<const api::Task> task;
  std::optional<util::Error> err;
};
struct editorFinishedMsg {
  std::string taskID;
  std::string tmpFile;
  std::optional<util::Error> err;
  // The dates the document was written with: a save that keeps them leaves
  // the service's times alone.
  DocumentDates written;
};
struct taskEditedMsg {
  std::optional<util::Error> err;
};
struct newTaskEditorFinishedMsg {
  std::string tmpFile;
  std::optional<util::Error> err;
};
struct newTaskCreatedMsg {
  std::optional<util::Error> err;
};

class Model {
 public:
  Cmd Init();
  std::pair<Model, Cmd> Update(const Msg& msg) const;
  std::string View() const;

  // Rows a view may take: the terminal height minus 11 lines, at least 3.
  int tableHeight() const;

  ClientRef client;
  // How this run picks its context; a context switch changes it.
  config::Selection selection;
  std::string version;
  std::string contextName;
  std::string apiURL;
  std::string userName;
  int width = 0;
  int height = 0;
  ResourceType currentRes = ResourceType::Tasks;
  appView view = appView::list;
  appMode mode = appMode::normal;
  std::map<ResourceType, std::shared_ptr<ResourceView>> views;
  DetailModel detail;
  std::string detailTaskID;
  appView prevView = appView::list;
  std::shared_ptr<KanbanView> kanbanView;
  std::shared_ptr<ContextPicker> ctxPicker;
  // The workspaces started in this run, by full task ID; shared by every
  // copy of the model and by the workspace list.
  std::shared_ptr<workspaceMap> workspaces = std::make_shared<workspaceMap>();
  std::shared_ptr<WorkspaceList> wsList;
  std::shared_ptr<WorkspacePicker> wsPicker;
  appView wsReturnView = appView::list;
  TextInput commandInput;
  TextInput filterInput;
  std::string filterText;
  std::string statusMsg;
  bool liveStatus = false;

  // The steps of Update, each changing this model in place and returning the
  // command to run; exposed so tests can drive one step.
  Cmd update(const Msg& msg);
  Cmd handleKey(const KeyMsg& key);
  Cmd handleCommandMode(const KeyMsg& key);
  Cmd handleFilterMode(const KeyMsg& key);
  Cmd handleDetailKey(const KeyMsg& key);
  Cmd handleDrillKey(const KeyMsg& key);
  Cmd handleContextKey(const KeyMsg& key);
  Cmd handleWorkspaceKey(const KeyMsg& key);
  Cmd handleWorkspacePickerKey(const KeyMsg& key);
  // The workspace messages (action chosen, configuration ready, list shown,
  // attach, kill, attach ended); none for any other message.
  std::optional<Cmd> updateWorkspaces(const Msg& msg);
  void applyFilter(std::string_view text);

  std::shared_ptr<ResourceView> getOrCreateView(ResourceType resource);
  std::shared_ptr<ResourceView> currentView() const;
  Cmd switchResource(ResourceType resource);
  Cmd refreshCurrent();
  Cmd switchContext(const std::string& name);
  Cmd openDetail();
  Cmd drillDown();
  Cmd editSelected();
  Cmd createNewTask();
  // The "w" key of the lists and the detail, and of the kanban view.
  Cmd startWorkspace();
  Cmd startWorkspaceFromKanban();
  // "w" on a task: attaches its running workspace, else opens the action
  // picker, which returns to `returnView`.
  Cmd openWorkspace(const std::string& taskID, const std::string& title, appView returnView);
  // Attaches the task's running workspace, or starts a new one and attaches.
  Cmd launchOrAttachWorkspace(const workspaceParams& params);

  // The status line shows `prefix` and the text in the error style.
  void setError(std::string_view prefix, std::string_view text);
  // Shows a failed step's "Error: " status; true when there was an error.
  bool failed(const std::optional<util::Error>& err);
};

// A model on the Tasks list, before its first load: the two input lines
// set up, nothing else.
Model NewModel(ClientRef client, std::string version, std::string contextName, std::string apiURL,
               std::string userName);

// Reads the configuration and builds the model of the context `selection`
// picks. Fails with "failed to load config (run 'qv login' first): ...".
util::Result<Model> New(std::string version, config::Selection selection);

Cmd livenessProbe(ClientRef client);
Cmd livenessTick();
Cmd loadBoardKanban(ClientRef client, std::string boardID);
Cmd loadTaskForEdit(ClientRef client, std::string taskID);
// Writes the task's document into a new private temporary file and hands the
// terminal to the user's editor on it.
Cmd editTaskInEditor(const api::Task& task);
Cmd createNewTaskInEditor();
Cmd processEditorResult(ClientRef client, std::string taskID, std::string tmpFile, DocumentDates written = {});
Cmd processNewTaskResult(ClientRef client, std::string tmpFile);

}  // namespace tui
