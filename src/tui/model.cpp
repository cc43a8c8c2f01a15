#include "tui/model.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>

#include "tui/editor.h"
#include "tui/list_helpers.h"
#include "tui/styles.h"
#include "tui/task_document.h"
#include "tui/workspace_actions.h"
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
  m.header.version = std::move(version);
  m.header.contextName = std::move(contextName);
  m.header.apiURL = std::move(apiURL);
  m.header.userName = std::move(userName);
  m.input.command = newInput(":");
  m.input.filter = newInput("/");
  return m;
}

namespace {

ClientRef clientOf(const config::Config& cfg, const config::Selection& selection) {
  config::Connection connection = config::ResolveConnection(cfg, selection);
  return std::make_shared<const api::Client>(
      api::NewClient(connection.apiURL, connection.credential, std::move(connection.credentialError)));
}

// The current context's address as the file holds it, before QV_API_URL or
// anything else replaces it for a run.
std::string ownAddress(const config::Config& cfg) {
  const config::Context* stored = cfg.GetContext(cfg.current_context);
  return stored != nullptr && !stored->api_url.empty() ? stored->api_url : std::string(config::kDefaultAPIURL);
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
  m.contextAddress = ownAddress(*cfg);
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

std::string Model::detailTaskID() const {
  const auto* shown = screens.current<DetailScreen>();
  return shown ? shown->taskID : "";
}

Cmd livenessProbe(ClientRef client) {
  return Func([client = std::move(client)]() -> Msg { return livenessMsg{client->HealthCheck().has_value()}; });
}

Cmd livenessTick() {
  return Tick(std::chrono::seconds(10), []() -> Msg { return livenessTickMsg{}; });
}

Cmd Model::Init() {
  auto list = getOrCreateView(lists.current);
  return underThisContext(Batch({list->Init(), livenessProbe(client), livenessTick()}));
}

namespace {

Cmd marked(const Cmd& cmd, std::uint64_t context) {
  switch (cmd.kind()) {
    case Cmd::Kind::Func:
      return Func([cmd, context]() -> Msg {
        Msg reply = cmd.run();
        if (reply.empty()) return reply;
        return contextReplyMsg{context, std::move(reply)};
      });
    case Cmd::Kind::Batch: {
      std::vector<Cmd> children;
      for (const auto& child : cmd.children()) children.push_back(marked(child, context));
      return Batch(std::move(children));
    }
    default:
      // A timer makes no request, and the terminal's hand-overs end before
      // the user can switch.
      return cmd;
  }
}

// What a reply from an earlier context may still do: report the outcome of
// a write the user made there (a failed save names the file its text is kept
// in), and carry on a workspace, which is this machine's and outlives a
// switch.
bool outlivesItsContext(const Msg& msg) {
  return msg.is<taskEditedMsg>() || msg.is<newTaskCreatedMsg>() || msg.is<workspaceActionSelectedMsg>() ||
         msg.is<workspaceConfigMsg>() || msg.is<workspaceAttachMsg>() || msg.is<workspaceKillMsg>() ||
         msg.is<contextSelectedMsg>();
}

// Where an edit an earlier qv kept under the context's name went: said once
// the editor is done, since the editor covered the notice that opened it.
std::string earlierEditNote(const std::string& kept, const std::string& context) {
  if (context.empty()) return {};
  return fmt::format("; the edit was one an earlier qv kept for the context {}, moved to {} to stay with this "
                     "service's task",
                     context, kept);
}

}  // namespace

Cmd Model::underThisContext(const Cmd& cmd) const { return marked(cmd, contextSerial); }

std::pair<Model, Cmd> Model::Update(const Msg& msg) const {
  Model next = *this;
  const Msg* arrived = &msg;
  if (const auto* reply = msg.as<contextReplyMsg>()) {
    if (reply->context != contextSerial && !outlivesItsContext(reply->reply)) return {std::move(next), Cmd()};
    arrived = &reply->reply;
  }
  Cmd cmd = next.underThisContext(next.update(*arrived));
  return {std::move(next), std::move(cmd)};
}

std::shared_ptr<ResourceView> Model::currentView() const {
  auto it = lists.views.find(lists.current);
  return it == lists.views.end() ? nullptr : it->second;
}

std::shared_ptr<ResourceView> Model::getOrCreateView(ResourceType resource) {
  if (auto it = lists.views.find(resource); it != lists.views.end()) return it->second;
  auto created = NewResourceView(resource, client);
  if (width > 0) created->SetSize(width, tableHeight());
  lists.views[resource] = created;
  return created;
}

Cmd Model::switchResource(ResourceType resource) {
  // The detail and the board belong to the list being left; a picker or the
  // workspace list stays on screen over the new one.
  if (screens.top() == appView::detail || screens.top() == appView::kanban) screens.home();
  if (!lists.filterText.empty()) {
    applyFilter("");
    lists.filterText.clear();
  }
  lists.current = resource;
  statusMsg.clear();
  auto list = getOrCreateView(resource);
  return list->ItemCount() == 0 ? list->Init() : Cmd();
}

Cmd Model::refreshCurrent() {
  auto list = getOrCreateView(lists.current);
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
    screens.setSize(width, tableHeight());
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

  auto arrived = [&](const std::optional<util::Error>& err, auto build, std::string taskID) -> Cmd {
    if (!failed(err)) showDetail(build(), std::move(taskID));
    return {};
  };
  if (const auto* m = msg.as<taskDetailMsg>())
    return arrived(m->err, [&] { return buildTaskDetail(*m->task); }, m->task ? m->task->id : "");
  if (const auto* m = msg.as<budgetDetailMsg>())
    return arrived(m->err, [&] { return buildBudgetDetail(*m->budget); }, "");
  if (const auto* m = msg.as<expenseDetailMsg>())
    return arrived(m->err, [&] { return buildExpenseDetail(*m->expense); }, "");
  if (const auto* m = msg.as<accountDetailMsg>())
    return arrived(m->err, [&] { return buildAccountDetail(*m->account); }, "");
  if (const auto* m = msg.as<incomeDetailMsg>())
    return arrived(m->err, [&] { return buildIncomeDetail(*m->income); }, "");
  if (const auto* m = msg.as<boardDetailMsg>())
    return arrived(m->err, [&] { return buildBoardDetail(*m->board); }, "");

  // The detail opens over the board when it arrives, so it returns there.
  if (const auto* m = msg.as<kanbanOpenTaskMsg>()) return loadTaskDetail(client, m->taskID);
  if (const auto* m = msg.as<boardKanbanMsg>()) {
    if (failed(m->err)) return {};
    auto board = std::make_shared<KanbanView>(*m->board, m->columns);
    board->SetSize(width, tableHeight());
    screens.open(KanbanScreen{std::move(board)});
    if (std::string why = columnFailures(m->columns); !why.empty()) setError("Error: ", why);
    return {};
  }

  if (const auto* m = msg.as<taskForEditMsg>()) {
    if (failed(m->err)) return {};
    if (!m->keptText) return editTaskInEditor(*m->task);
    statusMsg = "Opening the edit kept in " + lineText(m->keptFile);
    if (!m->earlierContext.empty())
      statusMsg += ", which an earlier qv kept for the context " + lineText(m->earlierContext) +
                   " and which now stays with this service's task";
    const keptEditOpened kept{m->keptFile, keptAsRead(*m->keptText, m->keptBase), m->earlierContext};
    // Lines that showed a conflict describe the service's version of the
    // moment they were written: they are written afresh, or not at all.
    const std::string text = withoutConflictNotes(*m->keptText);
    if (!m->keptBase) return editTaskInEditor(*m->task, kept, text, std::nullopt);
    // A field the user changed that the service changed too since is shown
    // as the service holds it, the user's value beside it, and the edit is
    // measured against this version of the service's from now on.
    std::string now = taskToApplyFormat(*m->task);
    auto both = changedOnBothSides(text, *m->keptBase, now);
    if (both.empty()) return editTaskInEditor(*m->task, kept, text, m->keptBase);
    statusMsg +=
        fmt::format("; changed on the service since it began: {} (both versions shown)", fmt::join(both, ", "));
    std::string inView = editInViewOf(text, *m->keptBase, now, both);
    return editTaskInEditor(*m->task, kept, inView, std::move(now), std::move(both));
  }
  if (const auto* m = msg.as<editorFinishedMsg>()) {
    if (m->err) {
      // The file is ours whatever the editor did: nothing is sent, and
      // nothing of the task is left behind in the temporary folder.
      removeTempFile(m->tmpFile);
      setError("Editor: ", m->err->message + earlierEditNote(m->fromKept, m->earlierContext));
      return {};
    }
    // Said again here: the notice of the kept edit was on screen only
    // while the editor started.
    statusMsg = m->fromKept.empty() ? "Saving..." : "Saving the edit kept in " + lineText(m->fromKept) + "...";
    return processEditorResult(client, *m);
  }
  if (const auto* m = msg.as<taskEditedMsg>()) {
    const std::string earlier = earlierEditNote(m->fromKept, m->earlierContext);
    if (m->err && m->sent) {
      // The other fields went out: the task changed, and what was not sent
      // is said.
      setError("Task updated, but ", m->err->message + earlier);
    } else if (m->err) {
      setError("Error: ", m->err->message + earlier);
      return {};
    } else {
      statusMsg = "Task updated";
      if (!m->fromKept.empty()) statusMsg += " from the edit kept in " + lineText(m->fromKept);
      if (!m->earlierContext.empty())
        statusMsg += ", which an earlier qv kept for the context " + lineText(m->earlierContext);
      for (const auto& other : m->anotherKept) statusMsg += "; " + lineText(anotherEditKept(other));
      statusMsg += ".";
    }
    std::vector<Cmd> cmds;
    if (auto it = lists.views.find(ResourceType::Tasks); it != lists.views.end())
      cmds.push_back(it->second->LoadData());
    if (std::string shown = detailTaskID(); !shown.empty()) cmds.push_back(loadTaskDetail(client, std::move(shown)));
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
    if (auto it = lists.views.find(ResourceType::Tasks); it != lists.views.end()) return it->second->LoadData();
    return {};
  }

  if (const auto* m = msg.as<livenessMsg>()) {
    header.live = m->ok;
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
  // Only the command and filter lines bind Alt keys: anywhere else an Alt
  // key sent as Esc and a key is the Esc key pressed just before that key.
  const bool lineFocused = input.mode == appMode::command || input.mode == appMode::filter;
  if (key.escPrefixed && k.starts_with("alt+") && !(lineFocused && TextInput::BindsAlt(k))) {
    Cmd esc = handleKey(KeyMsg{"esc"});
    Cmd next = handleKey(KeyMsg{k.substr(4)});
    return Batch({std::move(esc), std::move(next)});
  }
  if (input.mode == appMode::command) return handleCommandMode(key);
  if (input.mode == appMode::filter) return handleFilterMode(key);
  if (k == ":") {
    input.mode = appMode::command;
    input.command.Reset();
    input.command.Focus();
    return {};
  }
  if (auto* shown = screens.current<ContextPickerScreen>()) return handleContextKey(*shown->picker, key);
  if (auto* shown = screens.current<KanbanScreen>()) return handleDrillKey(*shown->board, key);
  if (auto* shown = screens.current<DetailScreen>()) return handleDetailKey(*shown, key);
  if (auto* shown = screens.current<WorkspaceListScreen>()) return handleWorkspaceKey(*shown->list, key);
  if (auto* shown = screens.current<WorkspacePickerScreen>()) return handleWorkspacePickerKey(*shown->picker, key);

  if (k == "q") return Quit();
  if (k == "/") {
    input.mode = appMode::filter;
    input.filter.Reset();
    input.filter.Focus();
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
    const std::string line(text::TrimSpace(input.command.Value()));
    input.mode = appMode::normal;
    input.command.Blur();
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
    input.mode = appMode::normal;
    input.command.Blur();
    return {};
  }
  return input.command.Update(key);
}

Cmd Model::handleFilterMode(const KeyMsg& key) {
  if (key.key == "enter") {
    lists.filterText = input.filter.Value();
    input.mode = appMode::normal;
    input.filter.Blur();
    applyFilter(lists.filterText);
    return {};
  }
  if (key.key == "esc") {
    lists.filterText.clear();
    input.mode = appMode::normal;
    input.filter.Blur();
    applyFilter("");
    return {};
  }
  if (key.key == "up" || key.key == "down") {
    auto list = currentView();
    return list ? list->Update(key) : Cmd();
  }
  Cmd cmd = input.filter.Update(key);
  applyFilter(input.filter.Value());
  return cmd;
}

Cmd Model::handleDetailKey(DetailScreen& shown, const KeyMsg& key) {
  const std::string& k = key.key;
  if (isBackKey(k)) {
    screens.back();
    return {};
  }
  if (k == "e") return shown.taskID.empty() ? Cmd() : editTask(shown.taskID);
  if (k == "w") return shown.taskID.empty() ? Cmd() : startWorkspace();
  return shown.detail.Update(key);
}

Cmd Model::handleDrillKey(KanbanView& board, const KeyMsg& key) {
  const std::string& k = key.key;
  if (isBackKey(k)) {
    screens.back();
    return {};
  }
  if (k == "d") {
    const std::string id = board.SelectedTaskID();
    return id.empty() ? Cmd() : loadTaskDetail(client, id);
  }
  if (k == "e") {
    const std::string id = board.SelectedTaskID();
    return id.empty() ? Cmd() : editTask(id);
  }
  if (k == "w") return startWorkspaceFromKanban(board);
  if (k == "r") {
    statusMsg = "Refreshing...";
    return loadBoardKanban(client, board.BoardID());
  }
  if (auto open = board.handleKey(k))
    return Func([open = *open]() -> Msg { return open; });
  return {};
}

// The context picker goes back to the list, whatever it was opened over.
Cmd Model::handleContextKey(ContextPicker& picker, const KeyMsg& key) {
  if (isBackKey(key.key)) {
    screens.home();
    return {};
  }
  return picker.Update(key);
}

// ---- Actions on the selected row -------------------------------------------

void Model::showDetail(DetailModel detail, std::string taskID) {
  detail.SetSize(width, tableHeight());
  screens.open(DetailScreen{std::move(detail), std::move(taskID)});
}

Cmd Model::openDetail() {
  auto list = currentView();
  if (!list || list->ItemCount() == 0) return {};
  std::string id = list->GetFullID();
  if (id.empty()) return {};
  return loadDetail(lists.current, client, std::move(id));
}

Cmd Model::drillDown() {
  auto list = currentView();
  if (!list || list->ItemCount() == 0) return {};
  if (lists.current != ResourceType::Boards) return openDetail();
  std::string id = list->GetFullID();
  return id.empty() ? Cmd() : loadBoardKanban(client, std::move(id));
}

Cmd Model::editSelected() {
  if (lists.current != ResourceType::Tasks) {
    statusMsg = "Edit only supported for tasks";
    return {};
  }
  auto list = currentView();
  if (!list || list->ItemCount() == 0) return {};
  std::string id = list->GetFullID();
  return id.empty() ? Cmd() : editTask(std::move(id));
}

Cmd Model::editTask(std::string taskID) {
  return loadTaskForEdit(client, std::move(taskID), header.contextName, contextAddress);
}

Cmd Model::createNewTask() {
  if (lists.current != ResourceType::Tasks) {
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
    screens.open(ContextPickerScreen{NewContextPicker(*cfg, width, tableHeight())});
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
  ++contextSerial;
  header.apiURL = cfg->GetAPIURL(selection);
  client = clientOf(*cfg, selection);
  header.contextName = cfg->current_context;
  header.userName = cfg->GetCurrentContext(selection).user;
  contextAddress = ownAddress(*cfg);
  // Every screen showed the old context's records.
  lists.views.clear();
  screens.home();
  lists.filterText.clear();
  statusMsg = "Switched to context: " + lineText(name);
  return getOrCreateView(lists.current)->Init();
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

Cmd loadTaskForEdit(ClientRef client, std::string taskID, std::string context, std::string contextAddress) {
  return Func([client = std::move(client), taskID = std::move(taskID), context = std::move(context),
               contextAddress = std::move(contextAddress)]() -> Msg {
    auto task = client->GetTask(taskID);
    if (!task) return taskForEditMsg{nullptr, task.error()};
    taskForEditMsg msg{std::make_shared<const api::Task>(std::move(*task)), std::nullopt};
    const std::string service = keptEditService(client->BaseURL());
    // The newest kept edit that is still there; the user removed the
    // others' texts, and what they started from goes with them. Opening the
    // service's version while a kept edit cannot be read would let a save
    // settle the kept text unseen: nothing opens until it can be read or is
    // removed.
    auto newest = [&](const std::vector<std::string>& kept) -> std::optional<std::string> {
      for (auto file = kept.rbegin(); file != kept.rend(); ++file) {
        bool missing = false;
        auto text = readKeptEdit(*file, &missing);
        if (!text && missing) {
          removeLeftBase(*file);
          continue;
        }
        msg.keptFile = *file;
        if (!text) msg.err = text.error();
        return text ? std::optional<std::string>(std::move(*text)) : std::nullopt;
      }
      return std::nullopt;
    };
    auto kept = findKeptEdits(service, taskID);
    if (!kept) {
      msg.err = kept.error();
      return msg;
    }
    auto text = newest(*kept);
    // The previous version filed kept edits by the context's name and
    // opened them in that context: they are opened there once more, said,
    // and from then on stay with the service that context reaches now. A
    // name says nothing of the service behind it, so only the context's own
    // address opens them: not one a variable puts in its place for a run.
    const bool contextsOwn = keptEditService(api::normalizeBaseURL(contextAddress)) == service;
    if (!text && !msg.err && !context.empty() && contextsOwn) {
      auto earlier = findEarlierKeptEdits(context, taskID);
      if (!earlier) {
        msg.err = earlier.error();
        return msg;
      }
      text = newest(*earlier);
      if (text) {
        auto moved = refileKeptEdit(msg.keptFile, service, taskID);
        if (!moved) {
          msg.err = moved.error();
          return msg;
        }
        msg.keptFile = *moved;
        msg.earlierContext = context;
      }
    }
    if (!text) return msg;
    msg.keptText = std::move(*text);
    // A base that cannot be read is no proof of what the user saw, and
    // without it the save would send back what they never touched.
    if (auto base = readKeptBase(msg.keptFile))
      msg.keptBase = std::move(*base);
    else
      msg.err = base.error();
    return msg;
  });
}

namespace {

// The terminal goes to `sh -c "<editor> '<file>'"`; `finished` builds the
// flow's message from how the editor ended.
Cmd openInEditor(const std::string& path, std::function<Msg(util::Status)> finished) {
  return ExecProcess({"sh", "-c", editorCommandLine(getEditor(), path)}, std::move(finished));
}

}  // namespace

Cmd editTaskInEditor(const api::Task& task, const keptEditOpened& kept, std::string_view keptText,
                     std::optional<std::string> keptBase, std::vector<std::string> shown) {
  // Nothing is edited, but an earlier version's edit was moved all the same:
  // the failure says so.
  auto notOpened = [&kept](util::Error err) {
    return Func([err = std::move(err), kept]() -> Msg {
      editorFinishedMsg failed{"", "", err};
      failed.fromKept = kept.path;
      failed.earlierContext = kept.earlierContext;
      return failed;
    });
  };
  // A task the document cannot show as it is would be changed by a save the
  // user made no change in: it is not handed to the editor at all.
  if (auto holds = documentHolds(task); !holds) return notOpened(holds.error());
  // A kept edit is compared with what it started from, not with its own
  // text: the values typed before the refusal are still changes to send,
  // and a value the user left alone is not, whatever the service holds now.
  // Without its base, what the service holds is all there is to go by.
  std::string document = taskToApplyFormat(task);
  std::string offered(kept.path.empty() ? std::string_view(document) : keptText);
  auto path = writeTempFile("qv-task-", ".md", offered);
  if (!path) return notOpened(path.error());
  return openInEditor(*path, [id = task.id, file = *path, given = std::move(document), kept,
                              base = std::move(keptBase), offered = std::move(offered),
                              shown = std::move(shown)](util::Status status) -> Msg {
    std::optional<util::Error> err;
    if (!status) err = status.error();
    editorFinishedMsg finished{id, file, std::move(err), given, kept.path, base, offered, shown};
    finished.fromKeptRead = kept.read;
    finished.earlierContext = kept.earlierContext;
    return finished;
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

Cmd processEditorResult(ClientRef client, const editorFinishedMsg& finished) {
  editSave save{finished.given, finished.fromKept, finished.fromKeptRead, finished.base,
                keptEditService(client->BaseURL()), finished.offered, finished.shown};
  return Func([client = std::move(client), taskID = finished.taskID, tmpFile = finished.tmpFile,
               save = std::move(save), earlier = finished.earlierContext]() mutable -> Msg {
    taskEditedMsg edited{std::nullopt, taskID, save.fromKept};
    edited.earlierContext = earlier;
    if (auto status = processEditedTask(*client, taskID, tmpFile, save); !status) {
      edited.err = status.error();
      edited.sent = save.sent;
    } else if (auto kept = findKeptEdits(save.service, taskID)) {
      edited.anotherKept = settleKeptEdits(save, taskID, *kept);
    }
    return edited;
  });
}

Cmd processNewTaskResult(ClientRef client, std::string tmpFile) {
  return Func([client = std::move(client), tmpFile = std::move(tmpFile)]() -> Msg {
    auto status = processNewTask(*client, tmpFile);
    return newTaskCreatedMsg{status ? std::nullopt : std::optional<util::Error>(status.error())};
  });
}

}  // namespace tui
