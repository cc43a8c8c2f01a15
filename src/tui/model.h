// The terminal UI's one piece of state and its message loop: Init, Update
// and View as the runtime calls them. Every service call runs as a command
// whose result comes back as a message; Update never waits.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/config.h"
#include "tui/chrome.h"
#include "tui/colon_command.h"
#include "tui/command.h"
#include "tui/context_picker.h"
#include "tui/detail.h"
#include "tui/kept_edits.h"
#include "tui/kanban.h"
#include "tui/list_view.h"
#include "tui/message.h"
#include "tui/resource_defs.h"
#include "tui/screens.h"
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
  // The newest kept edit of the task, an edit that was not saved whole,
  // kept in `keptFile`: the editor opens its text rather than the
  // service's version.
  std::string keptFile;
  std::optional<std::string> keptText;
  // What the kept edit started from; none when its base is not there.
  std::optional<std::string> keptBase;
  // Set when the kept edit was one the previous version filed under this
  // context's name: it is now filed under the context's service.
  std::string earlierContext;
};

// The kept edit an editor is handed in place of the service's version.
struct keptEditOpened {
  std::string path;
  // What its text and base held when read: the save replaces or removes it
  // only while it holds that.
  keptEditRead read;
  // Set when an earlier qv kept it under this context's name; said when the
  // editor is done, since the editor covers the notice that opened it.
  std::string earlierContext;
};
struct editorFinishedMsg {
  std::string taskID;
  std::string tmpFile;
  std::optional<util::Error> err;
  // The task's document as the service held it when the editor opened: a
  // save sends only what differs from it, or from `base` when set.
  std::string given;
  // The kept edit the editor was handed instead; empty when none.
  std::string fromKept;
  // What that kept edit is measured against, when known.
  std::optional<std::string> base;
  // The text the editor was handed, and the fields it showed as changed on
  // both sides.
  std::string offered;
  std::vector<std::string> shown;
  // What the kept edit held when read, and the context an earlier qv kept
  // it for (keptEditOpened).
  keptEditRead fromKeptRead;
  std::string earlierContext;
};
struct taskEditedMsg {
  std::optional<util::Error> err;
  std::string taskID;
  // The kept edit the save's editor opened.
  std::string fromKept;
  // Whether an update went out, though `err` says what was not sent.
  bool sent = false;
  // After a save that went through: where edits stay that were kept since
  // the editor opened, in place of one the save was done with.
  std::vector<std::string> anotherKept;
  // The context an earlier qv kept the opened edit for, when it did.
  std::string earlierContext;
};
struct newTaskEditorFinishedMsg {
  std::string tmpFile;
  std::optional<util::Error> err;
};
struct newTaskCreatedMsg {
  std::optional<util::Error> err;
};

// A background command's message, marked with the context it was made
// under (Model::contextSerial). One made under an earlier context fills none
// of this context's screens: its list, record or task belongs to another
// service and another account.
struct contextReplyMsg {
  std::uint64_t context = 0;
  Msg reply;
};

// What the header shows of the current context, and the liveness dot.
struct HeaderInfo {
  std::string version;
  std::string contextName;
  std::string apiURL;
  std::string userName;
  // The last liveness probe's answer; false until one succeeds.
  bool live = false;
};

// The resource lists: behind every screen, and the source of the title and
// status-bar counts whatever screen is open.
struct ResourceLists {
  ResourceType current = ResourceType::Tasks;
  // Created on first use, at most one per resource; a context switch drops
  // them all.
  std::map<ResourceType, std::shared_ptr<ResourceView>> views;
  // The filter committed with Enter; empty when none.
  std::string filterText;
};

// Who has the keyboard, and the two lines that can take it from the screen.
struct InputLines {
  appMode mode = appMode::normal;
  TextInput command;
  TextInput filter;
};

class Model {
 public:
  Cmd Init();
  std::pair<Model, Cmd> Update(const Msg& msg) const;
  std::string View() const;

  // Rows a view may take: the terminal height minus 11 lines, at least 3.
  int tableHeight() const;

  // The current context's service client; a context switch replaces it.
  ClientRef client;
  // How this run picks its context; a context switch changes it.
  config::Selection selection;
  HeaderInfo header;
  // The terminal's size from the last window-size message; 0 until the first.
  int width = 0;
  int height = 0;
  ResourceLists lists;
  // The screens open over the list; the top one has the content area.
  ScreenStack screens;
  InputLines input;
  // The status bar's message, possibly already styled; it stays until an
  // operation sets or clears it.
  std::string statusMsg;
  // The workspaces started in this run, by full task ID; shared by every
  // copy of the model and by the workspace list.
  std::shared_ptr<workspaceMap> workspaces = std::make_shared<workspaceMap>();
  // Counts the context switches: a reply to a request made under an earlier
  // context is not this context's.
  std::uint64_t contextSerial = 0;
  // The current context's own address, as the configuration file gives it
  // (the default when it gives none), whatever variable replaces it for
  // this run: an earlier qv filed kept edits by the context's name, and
  // they belong to this address alone.
  std::string contextAddress;

  // The full ID of the task whose detail is on screen; empty when the
  // detail is closed, hidden under another screen, or shows another kind.
  std::string detailTaskID() const;

  // Marks the messages of `cmd`'s background calls with this context.
  Cmd underThisContext(const Cmd& cmd) const;

  // The steps of Update, each changing this model in place and returning the
  // command to run; exposed so tests can drive one step.
  Cmd update(const Msg& msg);
  Cmd handleKey(const KeyMsg& key);
  Cmd handleCommandMode(const KeyMsg& key);
  Cmd handleFilterMode(const KeyMsg& key);
  Cmd handleDetailKey(DetailScreen& shown, const KeyMsg& key);
  Cmd handleDrillKey(KanbanView& board, const KeyMsg& key);
  Cmd handleContextKey(ContextPicker& picker, const KeyMsg& key);
  Cmd handleWorkspaceKey(WorkspaceList& list, const KeyMsg& key);
  Cmd handleWorkspacePickerKey(WorkspacePicker& picker, const KeyMsg& key);
  // The workspace messages (action chosen, configuration ready, list shown,
  // attach, kill, attach ended); none for any other message.
  std::optional<Cmd> updateWorkspaces(const Msg& msg);
  void applyFilter(std::string_view text);

  std::shared_ptr<ResourceView> getOrCreateView(ResourceType resource);
  std::shared_ptr<ResourceView> currentView() const;
  Cmd switchResource(ResourceType resource);
  Cmd refreshCurrent();
  Cmd switchContext(const std::string& name);
  // Shows an arrived record: the detail opens over the current screen, or
  // takes the new record where it is already open.
  void showDetail(DetailModel detail, std::string taskID);
  Cmd openDetail();
  Cmd drillDown();
  Cmd editSelected();
  // The edit key on a task: the newest kept edit of the task in this
  // context, else the task as the service holds it, in the user's editor.
  Cmd editTask(std::string taskID);
  Cmd createNewTask();
  // The "w" key of the lists and the detail, and of the kanban view.
  Cmd startWorkspace();
  Cmd startWorkspaceFromKanban(const KanbanView& board);
  // "w" on a task: attaches its running workspace, else opens the action
  // picker over the current screen.
  Cmd openWorkspace(const std::string& taskID, const std::string& title);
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
// Fetches the task, and reads its newest kept edit on the client's service
// and that edit's base when there is one. Without one, and when the client's
// service is `contextAddress` (the context's own), an edit the previous
// version kept under `context`'s name is filed under the service and read.
Cmd loadTaskForEdit(ClientRef client, std::string taskID, std::string context = {},
                    std::string contextAddress = {});
// Writes the task's document, or the kept edit's text when one is given,
// into a new private temporary file and hands the terminal to the user's
// editor on it. A save is compared with `keptBase` when there is one, else
// with the task's document; `shown` names the fields the text shows as
// changed on both sides.
Cmd editTaskInEditor(const api::Task& task, const keptEditOpened& kept = {}, std::string_view keptText = {},
                     std::optional<std::string> keptBase = std::nullopt, std::vector<std::string> shown = {});
Cmd createNewTaskInEditor();
// Sends the save in the background; the task's kept edits are those of the
// client's service.
Cmd processEditorResult(ClientRef client, const editorFinishedMsg& finished);
Cmd processNewTaskResult(ClientRef client, std::string tmpFile);

}  // namespace tui
