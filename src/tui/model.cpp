#include "tui/model.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>

#include "tui/editor.h"
#include "tui/list_helpers.h"
#include "tui/styles.h"
#include "tui/task_document.h"
#include "text/utf8.h"

namespace tui {
namespace {

constexpr int kInputLimit = 64;

TextInput newInput(std::string prompt) {
  TextInput input;
  input.SetPrompt(std::move(prompt));
  input.SetPromptStyle(promptStyle);
  input.SetCharLimit(kInputLimit);
  return input;
}

}  // namespace

Model NewModel(ClientRef client, std::string version, std::string contextName, std::string apiURL,
               std::string userName) {
  Model m;
  m.client = std::move(client);
  m.version = std::move(version);
  m.contextName = std::move(contextName);
  m.apiURL = std::move(apiURL);
  m.userName = std::move(userName);
  m.commandInput = newInput(":");
  m.filterInput = newInput("/");
  return m;
}

namespace {

ClientRef clientOf(const config::Config& cfg, const config::Selection& selection) {
  config::Connection connection = config::ResolveConnection(cfg, selection);
  return std::make_shared<const api::Client>(
      api::NewClient(connection.apiURL, connection.credential, std::move(connection.credentialError)));
}

}  // namespace

util::Result<Model> New(std::string version, config::Selection selection) {
  auto cfg = config::Load(selection);
  if (!cfg) return util::wrap("failed to load config (run 'qv login' first)", cfg.error());
  // No check for a credential: a context without one still opens, and the
  // service's refusals show on the status line.
  Model m = NewModel(clientOf(*cfg, selection), std::move(version), cfg->current_context,
                     cfg->GetAPIURL(selection), cfg->GetCurrentContext(selection).user);
  m.selection = std::move(selection);
  return m;
}

int Model::tableHeight() const { return std::max(3, height - 11); }

void Model::setError(std::string_view prefix, std::string_view text) {
  statusMsg = errorStyle.Render(fmt::format("{}{}", prefix, lineText(text)));
}

bool Model::failed(const std::optional<util::Error>& err) {
  if (err) setError("Error: ", err->message);
  return err.has_value();
}

Cmd livenessProbe(ClientRef client) {
  return Func([client = std::move(client)]() -> Msg { return livenessMsg{client->HealthCheck().has_value()}; });
}

Cmd livenessTick() {
  return Tick(std::chrono::seconds(10), []() -> Msg { return livenessTickMsg{}; });
}

Cmd Model::Init() {
  auto list = getOrCreateView(currentRes);
  return Batch({list->Init(), livenessProbe(client), livenessTick()});
}

std::pair<Model, Cmd> Model::Update(const Msg& msg) const {
  Model next = *this;
  Cmd cmd = next.update(msg);
  return {std::move(next), std::move(cmd)};
}

std::shared_ptr<ResourceView> Model::currentView() const {
  auto it = views.find(currentRes);
  return it == views.end() ? nullptr : it->second;
}

std::shared_ptr<ResourceView> Model::getOrCreateView(ResourceType resource) {
  if (auto it = views.find(resource); it != views.end()) return it->second;
  auto created = NewResourceView(resource, client);
  if (width > 0) created->SetSize(width, tableHeight());
  views[resource] = created;
  return created;
}

Cmd Model::switchResource(ResourceType resource) {
  if (view == appView::detail || view == appView::kanban) {
    view = appView::list;
    kanbanView.reset();
  }
  if (!filterText.empty()) {
    applyFilter("");
    filterText.clear();
  }
  currentRes = resource;
  statusMsg.clear();
  auto list = getOrCreateView(resource);
  return list->ItemCount() == 0 ? list->Init() : Cmd();
}

Cmd Model::refreshCurrent() {
  auto list = getOrCreateView(currentRes);
  statusMsg = "Refreshing...";
  return list->LoadData();
}

void Model::applyFilter(std::string_view text) {
  if (auto list = currentView()) list->SetFilter(text);
}

Cmd Model::update(const Msg& msg) {
  if (const auto* size = msg.as<WindowSizeMsg>()) {
    width = size->width;
    height = size->height;
    if (auto list = currentView()) list->SetSize(width, tableHeight());
    if (view == appView::detail) detail.SetSize(width, tableHeight());
    if (view == appView::kanban && kanbanView) kanbanView->SetSize(width, tableHeight());
    if (view == appView::contextPicker && ctxPicker) ctxPicker->SetSize(width, tableHeight());
    if (view == appView::workspaceList && wsList) wsList->SetSize(width, tableHeight());
    if (view == appView::workspacePicker && wsPicker) wsPicker->SetSize(width, tableHeight());
    return {};
  }
  if (const auto* key = msg.as<KeyMsg>()) return handleKey(*key);
  if (auto cmd = updateWorkspaces(msg)) return std::move(*cmd);
  if (const auto* m = msg.as<switchResourceMsg>()) return switchResource(m->Resource);
  if (msg.is<refreshMsg>()) return refreshCurrent();
  if (const auto* m = msg.as<switchContextMsg>()) return switchContext(m->Name);
  if (const auto* m = msg.as<contextSelectedMsg>()) return switchContext(m->name);
  if (const auto* m = msg.as<dataLoadedMsg>()) {
    setError("Error: ", m->Err.message);
    return {};
  }

  auto showDetail = [&](const std::optional<util::Error>& err, auto build, std::string taskID) -> Cmd {
    if (failed(err)) return {};
    detail = build();
    detail.SetSize(width, tableHeight());
    detailTaskID = std::move(taskID);
    view = appView::detail;
    return {};
  };
  if (const auto* m = msg.as<taskDetailMsg>())
    return showDetail(m->err, [&] { return buildTaskDetail(*m->task); }, m->task ? m->task->id : "");
  if (const auto* m = msg.as<budgetDetailMsg>())
    return showDetail(m->err, [&] { return buildBudgetDetail(*m->budget); }, "");
  if (const auto* m = msg.as<expenseDetailMsg>())
    return showDetail(m->err, [&] { return buildExpenseDetail(*m->expense); }, "");
  if (const auto* m = msg.as<accountDetailMsg>())
    return showDetail(m->err, [&] { return buildAccountDetail(*m->account); }, "");
  if (const auto* m = msg.as<incomeDetailMsg>())
    return showDetail(m->err, [&] { return buildIncomeDetail(*m->income); }, "");
  if (const auto* m = msg.as<boardDetailMsg>())
    return showDetail(m->err, [&] { return buildBoardDetail(*m->board); }, "");

  if (const auto* m = msg.as<kanbanOpenTaskMsg>()) {
    prevView = appView::kanban;
    return loadTaskDetail(client, m->taskID);
  }
  if (const auto* m = msg.as<boardKanbanMsg>()) {
    if (failed(m->err)) return {};
    kanbanView = std::make_shared<KanbanView>(*m->board, m->columns);
    kanbanView->SetSize(width, tableHeight());
    view = appView::kanban;
    return {};
  }

  if (const auto* m = msg.as<taskForEditMsg>()) {
    if (failed(m->err)) return {};
    return editTaskInEditor(*m->task);
  }
  if (const auto* m = msg.as<editorFinishedMsg>()) {
    if (m->err) {
      // The file is ours whatever the editor did: nothing is sent, and
      // nothing of the task is left behind in the temporary folder.
      removeTempFile(m->tmpFile);
      setError("Editor: ", m->err->message);
      return {};
    }
    statusMsg = "Saving...";
    return processEditorResult(client, m->taskID, m->tmpFile, m->written);
  }
  if (const auto* m = msg.as<taskEditedMsg>()) {
    if (failed(m->err)) return {};
    statusMsg = "Task updated.";
    std::vector<Cmd> cmds;
    if (auto it = views.find(ResourceType::Tasks); it != views.end()) cmds.push_back(it->second->LoadData());
    if (view == appView::detail && !detailTaskID.empty()) cmds.push_back(loadTaskDetail(client, detailTaskID));
    return Batch(std::move(cmds));
  }
  if (const auto* m = msg.as<newTaskEditorFinishedMsg>()) {
    if (m->err) {
      removeTempFile(m->tmpFile);
      setError("Editor: ", m->err->message);
      return {};
    }
    statusMsg = "Creating task...";
    return processNewTaskResult(client, m->tmpFile);
  }
  if (const auto* m = msg.as<newTaskCreatedMsg>()) {
    if (failed(m->err)) return {};
    statusMsg = "Task created.";
    if (auto it = views.find(ResourceType::Tasks); it != views.end()) return it->second->LoadData();
    return {};
  }

  if (const auto* m = msg.as<livenessMsg>()) {
    liveStatus = m->ok;
    return {};
  }
  if (msg.is<livenessTickMsg>()) return Batch({livenessProbe(client), livenessTick()});

  // The lists' loaded messages and the widgets' own messages: only the
  // current list takes them, and it takes only its own kind.
  if (auto list = currentView()) return list->Update(msg);
  return {};
}

// ---- Keys -----------------------------------------------------------------

Cmd Model::handleKey(const KeyMsg& key) {
  const std::string& k = key.key;
  if (k == "ctrl+c") return Quit();
  if (mode == appMode::command) return handleCommandMode(key);
  if (mode == appMode::filter) return handleFilterMode(key);
  if (k == ":") {
    mode = appMode::command;
    commandInput.Reset();
    commandInput.Focus();
    return {};
  }
  switch (view) {
    case appView::contextPicker: return handleContextKey(key);
    case appView::kanban: return handleDrillKey(key);
    case appView::detail: return handleDetailKey(key);
    case appView::workspaceList: return handleWorkspaceKey(key);
    case appView::workspacePicker: return handleWorkspacePickerKey(key);
    case appView::list: break;
  }

  if (k == "q") return Quit();
  if (k == "/") {
    mode = appMode::filter;
    filterInput.Reset();
    filterInput.Focus();
    return {};
  }
  if (k == "d") return openDetail();
  if (k == "e") return editSelected();
  if (k == "n") return createNewTask();
  if (k == "w") return startWorkspace();
  if (k == "r") return refreshCurrent();
  if (k == "enter") return drillDown();
  if (k == "g" || k == "G") {
    auto list = currentView();
    return list ? list->Update(KeyMsg{k == "g" ? "home" : "end"}) : Cmd();
  }
  if (auto resource = resolveResourceName(k)) return switchResource(*resource);
  if (auto list = currentView()) return list->Update(key);
  return {};
}

Cmd Model::handleCommandMode(const KeyMsg& key) {
  if (key.key == "enter") {
    const std::string line(text::TrimSpace(commandInput.Value()));
    mode = appMode::normal;
    commandInput.Blur();
    if (line.empty()) return {};
    auto command = resolveCommand(line);
    if (!command) {
      statusMsg = fmt::format("Unknown command: {}", lineText(line));
      return {};
    }
    if (std::holds_alternative<quitCommand>(*command)) return Quit();
    return std::visit([&](const auto& msg) -> Cmd { return update(Msg(msg)); }, *command);
  }
  if (key.key == "esc") {
    mode = appMode::normal;
    commandInput.Blur();
    return {};
  }
  return commandInput.Update(key);
}

Cmd Model::handleFilterMode(const KeyMsg& key) {
  if (key.key == "enter") {
    filterText = filterInput.Value();
    mode = appMode::normal;
    filterInput.Blur();
    applyFilter(filterText);
    return {};
  }
  if (key.key == "esc") {
    filterText.clear();
    mode = appMode::normal;
    filterInput.Blur();
    applyFilter("");
    return {};
  }
  if (key.key == "up" || key.key == "down") {
    auto list = currentView();
    return list ? list->Update(key) : Cmd();
  }
  Cmd cmd = filterInput.Update(key);
  applyFilter(filterInput.Value());
  return cmd;
}

Cmd Model::handleDetailKey(const KeyMsg& key) {
  const std::string& k = key.key;
  if (k == "q" || k == "esc" || k == "backspace") {
    view = prevView;
    detailTaskID.clear();
    return {};
  }
  if (k == "e") return detailTaskID.empty() ? Cmd() : loadTaskForEdit(client, detailTaskID);
  if (k == "w") return detailTaskID.empty() ? Cmd() : startWorkspace();
  return detail.Update(key);
}

Cmd Model::handleDrillKey(const KeyMsg& key) {
  const std::string& k = key.key;
  if (k == "q" || k == "esc" || k == "backspace") {
    view = appView::list;
    kanbanView.reset();
    return {};
  }
  if (!kanbanView) return {};
  if (k == "d") {
    const std::string id = kanbanView->SelectedTaskID();
    if (id.empty()) return {};
    prevView = appView::kanban;
    return loadTaskDetail(client, id);
  }
  if (k == "e") {
    const std::string id = kanbanView->SelectedTaskID();
    return id.empty() ? Cmd() : loadTaskForEdit(client, id);
  }
  if (k == "w") return startWorkspaceFromKanban();
  if (k == "r") {
    statusMsg = "Refreshing...";
    return loadBoardKanban(client, kanbanView->BoardID());
  }
  if (auto open = kanbanView->handleKey(k))
    return Func([open = *open]() -> Msg { return open; });
  return {};
}

Cmd Model::handleContextKey(const KeyMsg& key) {
  const std::string& k = key.key;
  if (k == "q" || k == "esc" || k == "backspace") {
    view = appView::list;
    ctxPicker.reset();
    return {};
  }
  return ctxPicker ? ctxPicker->Update(key) : Cmd();
}

// ---- Actions on the selected row -------------------------------------------

Cmd Model::openDetail() {
  auto list = currentView();
  if (!list || list->ItemCount() == 0) return {};
  prevView = appView::list;
  std::string id = list->GetFullID();
  if (id.empty()) return {};
  return loadDetail(currentRes, client, std::move(id));
}

Cmd Model::drillDown() {
  auto list = currentView();
  if (!list || list->ItemCount() == 0) return {};
  if (currentRes != ResourceType::Boards) return openDetail();
  std::string id = list->GetFullID();
  return id.empty() ? Cmd() : loadBoardKanban(client, std::move(id));
}

Cmd Model::editSelected() {
  if (currentRes != ResourceType::Tasks) {
    statusMsg = "Edit only supported for tasks";
    return {};
  }
  auto list = currentView();
  if (!list || list->ItemCount() == 0) return {};
  std::string id = list->GetFullID();
  return id.empty() ? Cmd() : loadTaskForEdit(client, std::move(id));
}

Cmd Model::createNewTask() {
  if (currentRes != ResourceType::Tasks) {
    statusMsg = "New only supported for tasks";
    return {};
  }
  return createNewTaskInEditor();
}

// ---- Context switch -------------------------------------------------------

Cmd Model::switchContext(const std::string& name) {
  auto cfg = config::Load(selection);
  if (!cfg) {
    setError("Error: ", cfg.error().message);
    return {};
  }
  if (name.empty()) {
    ctxPicker = NewContextPicker(*cfg, width, tableHeight());
    view = appView::contextPicker;
    return {};
  }
  if (!cfg->UseContext(name)) {
    std::vector<std::string> names;
    for (const auto& n : cfg->GetContextNames()) names.push_back(lineText(n));
    statusMsg = errorStyle.Render("Unknown context: " + lineText(name)) +
                fmt::format("  Available: {}", fmt::join(names, ", "));
    return {};
  }
  if (auto saved = config::Save(*cfg); !saved) {
    setError("Failed to save config: ", saved.error().message);
    return {};
  }
  selection.SwitchTo(name);
  apiURL = cfg->GetAPIURL(selection);
  client = clientOf(*cfg, selection);
  contextName = cfg->current_context;
  userName = cfg->GetCurrentContext(selection).user;
  views.clear();
  view = appView::list;
  kanbanView.reset();
  ctxPicker.reset();
  filterText.clear();
  statusMsg = "Switched to context: " + lineText(name);
  return getOrCreateView(currentRes)->Init();
}

// ---- Commands -------------------------------------------------------------

Cmd loadBoardKanban(ClientRef client, std::string boardID) {
  return Func([client = std::move(client), boardID = std::move(boardID)]() -> Msg {
    auto loaded = fetchBoardKanban(*client, boardID);
    if (!loaded) return boardKanbanMsg{nullptr, {}, loaded.error()};
    return boardKanbanMsg{std::make_shared<const api::Board>(std::move(loaded->board)), std::move(loaded->columns),
                          std::nullopt};
  });
}

Cmd loadTaskForEdit(ClientRef client, std::string taskID) {
  return Func([client = std::move(client), taskID = std::move(taskID)]() -> Msg {
    auto task = client->GetTask(taskID);
    if (!task) return taskForEditMsg{nullptr, task.error()};
    return taskForEditMsg{std::make_shared<const api::Task>(std::move(*task)), std::nullopt};
  });
}

namespace {

// The terminal goes to `sh -c "<editor> '<file>'"`; `finished` builds the
// flow's message from how the editor ended.
Cmd openInEditor(const std::string& path, std::function<Msg(util::Status)> finished) {
  return ExecProcess({"sh", "-c", editorCommandLine(getEditor(), path)}, std::move(finished));
}

}  // namespace

Cmd editTaskInEditor(const api::Task& task) {
  auto path = writeTempFile("qv-task-", ".md", taskToApplyFormat(task));
  if (!path) return Func([err = path.error()]() -> Msg { return editorFinishedMsg{"", "", err}; });
  return openInEditor(*path, [id = task.id, file = *path, written = documentDates(task)](util::Status status) -> Msg {
    if (!status) return editorFinishedMsg{id, file, status.error(), written};
    return editorFinishedMsg{id, file, std::nullopt, written};
  });
}

Cmd createNewTaskInEditor() {
  auto path = writeTempFile("qv-new-task-", ".md", kNewTaskTemplate);
  if (!path) return Func([err = path.error()]() -> Msg { return newTaskEditorFinishedMsg{"", err}; });
  return openInEditor(*path, [file = *path](util::Status status) -> Msg {
    if (!status) return newTaskEditorFinishedMsg{file, status.error()};
    return newTaskEditorFinishedMsg{file, std::nullopt};
  });
}

Cmd processEditorResult(ClientRef client, std::string taskID, std::string tmpFile, DocumentDates written) {
  return Func([client = std::move(client), taskID = std::move(taskID), tmpFile = std::move(tmpFile),
               written = std::move(written)]() -> Msg {
    auto status = processEditedTask(*client, taskID, tmpFile, written);
    return taskEditedMsg{status ? std::nullopt : std::optional<util::Error>(status.error())};
  });
}

Cmd processNewTaskResult(ClientRef client, std::string tmpFile) {
  return Func([client = std::move(client), tmpFile = std::move(tmpFile)]() -> Msg {
    auto status = processNewTask(*client, tmpFile);
    return newTaskCreatedMsg{status ? std::nullopt : std::optional<util::Error>(status.error())};
  });
}

}  // namespace tui
