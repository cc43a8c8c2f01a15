// The model's side of agent workspaces: "w" on a task from the list, the
// detail and the kanban view, the action picker, the configuration lookup,
// the workspace list, and what the model does when an attach ends. The
// workspaces are real processes on a stand-in shell; the attach itself is a
// hand-over the driver records.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/eventually.h"
#include "model_driver.h"
#include "plain_text.h"
#include "support/env_guard.h"
#include "support/service_client.h"
#include "tui/model.h"
#include "tui/styles.h"

namespace model_workspace_test {

namespace fs = std::filesystem;
using tui::appView;
using tui_testing::Driver;
using testing_support::eventually;

const std::string kTaskA = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kTaskB = "bbbbbbbb-0000-4000-8000-000000000002";

class ModelWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(taskDir());
    fs::create_directories(boardDir());
    const std::string task = R"({"id":")" + kTaskA + R"(","title":"Write report","status":"todo","metadata":{"cwd":")" +
                             taskDir().string() + R"("}})";
    auto& s = home.service;
    s.on("GET", "/api/v1/todolist")
        .replyJSON(200, R"({"items":[)" + task + R"(,{"id":")" + kTaskB + R"(","title":"Fix bug","status":"done"}]})");
    s.on("GET", "/api/v1/todolist/" + kTaskA).replyJSON(200, task);
    s.on("GET", "/api/v1/todolist/" + kTaskA + "/board").replyJSON(200, R"({"id":"board-0001-x","name":"Ops"})");
    s.on("GET", "/api/v1/kanban/boards/board-0001-x")
        .replyJSON(200, R"({"id":"board-0001-x","name":"Ops","columns":[{"name":"Todo","query":"q"}],)"
                        R"("metadata":{"projectDir":")" + boardDir().string() + R"(","kanbanPrompt":"Board's rules"}})");
    s.on("GET", "/api/v1/kanban/boards")
        .replyJSON(200, R"({"owned_boards":[{"id":"board-0001-x","name":"Ops","columns":[{"name":"Todo","query":"q"}]}],"shared_boards":[]})");
    s.on("POST", "/api/v1/kanban/boards/board-0001-x/query").replyJSON(200, R"({"data":[)" + task + R"(],"total":1})");
    s.on("GET", "/api/v1/budget").replyJSON(200, R"({"budgets":[]})");
    s.on("GET", "/api/v1/health").reply(200);

    // A shell that notes where it started and the line typed into it, then
    // stays until its terminal hangs up; and one that ends at once.
    script("wait.sh", "pwd > '" + file("pwd") + "'\nIFS= read -r line\nprintf '%s' \"$line\" > '" + file("typed") +
                          "'\ncat > /dev/null\n");
    script("exit.sh", "exit 0\n");
    useShell("wait.sh");
  }

  void TearDown() override {
    for (const auto& map : maps_)
      for (auto& [id, ws] : *map) ws->kill();
  }

  void script(const std::string& name, const std::string& body) {
    home.home.write(name, "#!/bin/sh\n" + body);
    chmod(file(name).c_str(), 0755);
  }
  void useShell(const std::string& name) { env.set("SHELL", file(name)); }
  std::string file(const std::string& name) const { return (home.home.path() / name).string(); }
  fs::path taskDir() const { return home.home.path() / "task dir"; }
  fs::path boardDir() const { return home.home.path() / "board dir"; }

  Driver started() {
    auto model = tui::New("v", config::Selection{});
    EXPECT_TRUE(model.has_value());
    Driver d(std::move(*model));
    d.start();
    maps_.push_back(d.model.workspaces);
    return d;
  }

  // Starts a workspace for the task as a finished configuration lookup would.
  std::shared_ptr<tui::workspace> launch(Driver& d, const std::string& taskID, const std::string& shell) {
    useShell(shell);
    d.send(tui::workspaceConfigMsg{{taskID, "Title of " + taskID.substr(0, 8), "", "", ""}});
    auto it = d.model.workspaces->find(taskID);
    EXPECT_NE(it, d.model.workspaces->end()) << d.model.statusMsg;
    return it == d.model.workspaces->end() ? nullptr : it->second;
  }

  std::size_t configLookups() const { return home.service.requestsFor("GET", "/api/v1/todolist/" + kTaskA + "/board").size(); }

  testing_support::LoggedInHome home;
  testing_support::EnvGuard env;
  std::vector<std::shared_ptr<tui::workspaceMap>> maps_;
};

bool isAttach(const tui::Cmd& cmd) { return cmd.kind() == tui::Cmd::Kind::ExecObject; }

TEST_F(ModelWorkspace, ThePickerOpensFromListDetailAndKanbanAndItsBackKeysReturnThere) {
  struct Case {
    std::vector<std::string> keys;
    appView from;
    std::string back;
  };
  for (const auto& c : std::vector<Case>{{{}, appView::list, "esc"},
                                         {{"d"}, appView::detail, "q"},
                                         {{"6", "enter", "j"}, appView::kanban, "backspace"}}) {
    auto d = started();
    for (const auto& k : c.keys) d.key(k);
    ASSERT_EQ(d.model.screens.top(), c.from);
    d.key("w");
    ASSERT_EQ(d.model.screens.top(), appView::workspacePicker);
    ASSERT_NE(d.model.screens.workspacePicker(), nullptr);
    EXPECT_EQ(d.model.screens.workspacePicker()->taskID(), kTaskA);
    EXPECT_EQ(d.model.screens.returnView(), c.from);
    const std::string frame = tui::plain(d.frame());
    for (const char* text : {"Workspace Actions(5)", "ACTION", "Start Implementation", "Open Shell", "<Enter>select"})
      EXPECT_NE(frame.find(text), std::string::npos) << text << "\n" << frame;
    d.key(c.back);
    EXPECT_EQ(d.model.screens.top(), c.from);
    EXPECT_EQ(d.model.screens.workspacePicker(), nullptr);
    EXPECT_TRUE(d.handOvers.empty());
    EXPECT_EQ(configLookups(), 0u);
  }
}

// Screens nest: a task's detail opened from a board, the action picker over
// that detail. Each returns to the screen it was opened over, whether it is
// left by its back keys or by a chosen action; the workspace list goes back
// to the list whatever it was opened over.
TEST_F(ModelWorkspace, NestedScreensReturnThroughEachScreenTheyWereOpenedOver) {
  auto d = started();
  for (const char* k : {"6", "enter", "j", "d"}) d.key(k);
  ASSERT_EQ(d.model.screens.top(), appView::detail);
  ASSERT_EQ(d.model.screens.returnView(), appView::kanban);
  d.key("w");
  ASSERT_EQ(d.model.screens.top(), appView::workspacePicker);
  d.key("esc");
  EXPECT_EQ(d.model.screens.top(), appView::detail);
  EXPECT_EQ(d.model.detailTaskID(), kTaskA);
  d.key("q");
  EXPECT_EQ(d.model.screens.top(), appView::kanban);
  d.key("backspace");
  EXPECT_EQ(d.model.screens.top(), appView::list);

  for (const char* k : {"6", "enter", "j", "d", "w", "enter"}) d.key(k);
  ASSERT_EQ(d.handOvers.size(), 1u) << d.model.statusMsg;
  EXPECT_EQ(d.model.screens.top(), appView::detail);
  EXPECT_EQ(d.model.screens.workspacePicker(), nullptr);
  d.key("q");
  EXPECT_EQ(d.model.screens.top(), appView::kanban);

  d.key("d");
  d.command("ws");
  ASSERT_EQ(d.model.screens.top(), appView::workspaceList);
  d.key("esc");
  EXPECT_EQ(d.model.screens.top(), appView::list);
  EXPECT_EQ(d.model.screens.kanban(), nullptr);
  EXPECT_EQ(d.model.screens.detail(), nullptr);
}

TEST_F(ModelWorkspace, AChosenActionLooksUpTheTaskAndBoardStartsTheShellThereAndAttaches) {
  auto d = started();
  d.key("w");
  d.key("enter");  // Start Implementation
  ASSERT_EQ(d.handOvers.size(), 1u) << d.model.statusMsg;
  EXPECT_TRUE(isAttach(d.handOvers[0]));
  EXPECT_EQ(d.model.screens.top(), appView::list);
  EXPECT_EQ(d.model.screens.workspacePicker(), nullptr);
  EXPECT_EQ(d.model.statusMsg, "");  // "Resolving workspace config..." is cleared once it is ready
  EXPECT_EQ(configLookups(), 1u);
  EXPECT_EQ(home.service.requestsFor("GET", "/api/v1/kanban/boards/board-0001-x").size(), 1u);

  ASSERT_EQ(d.model.workspaces->count(kTaskA), 1u);
  auto ws = d.model.workspaces->at(kTaskA);
  EXPECT_TRUE(ws->isRunning());
  EXPECT_EQ(ws->taskTitle(), "Write report");
  // The task's folder wins over the board's; the board prompt comes first,
  // its apostrophe quoted for the shell.
  ASSERT_TRUE(eventually([&] { return home.home.exists("typed"); }));
  EXPECT_EQ(home.home.read("pwd"), taskDir().string() + "\n");
  EXPECT_EQ(home.home.read("typed"),
            R"x(claude --dangerously-skip-permissions --append-system-prompt "$(qv skills)" 'Board'\''s rules)x");

  // The attach ends by a detach: the workspace stays.
  d.send(d.handOvers[0].finish({}));
  EXPECT_EQ(d.model.statusMsg, "Workspace detached (Ctrl+] to detach)");
  EXPECT_EQ(d.model.workspaces->count(kTaskA), 1u);
}

// A workspace's `qv` (the agent's `qv describe task`, its progress notes)
// goes to the context the workspace was started in: a later switch of the
// UI moves neither a running workspace nor the QV_CONTEXT the UI itself was
// started with into a workspace started after it.
TEST_F(ModelWorkspace, AWorkspaceCarriesTheContextItWasStartedIn) {
  script("env.sh", "printf '%s %s\\n' \"${QV_CONTEXT-unset}\" \"${QV_API_URL-unset}\" > '" + file("env.tmp") +
                       "'\nmv '" + file("env.tmp") + "' '" + file("env") + "'\ncat > /dev/null\n");
  struct Case {
    const char* name;
    config::Selection selection;
    std::vector<std::pair<std::string, std::string>> env;
    bool startFirst;  // the workspace starts before the switch to work, else after it
    std::string want;
  };
  const std::string url = home.service.url();
  const std::vector<Case> cases = {
      {"started on home, then a switch", {}, {}, true, "home unset"},
      {"a run on QV_CONTEXT=home switched to work", {{}, {.context = "home"}}, {{"QV_CONTEXT", "home"}}, false,
       "work unset"},
      {"the URL variable applies", {{}, {.apiURL = url}}, {{"QV_API_URL", url}}, true, "home " + url},
      {"--context home ignores the URL variable", {"home", {.apiURL = "http://127.0.0.1:1"}},
       {{"QV_API_URL", "http://127.0.0.1:1"}}, true, "home unset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::EnvGuard vars;
    for (const auto& [name, value] : c.env) vars.set(name, value);
    // Every run starts on home; a switch saves work as the current context.
    home.home.write(".config/qv/config.yaml", "current-context: home\ncontexts:\n"
                                              "  - name: home\n    context:\n      api_url: " + home.service.url() +
                                              "\n      token: home-token\n"
                                              "  - name: work\n    context:\n      api_url: " + home.service.url() +
                                              "\n      token: work-token\n");
    fs::remove(file("env"));
    useShell("env.sh");
    auto model = tui::New("v", c.selection);
    ASSERT_TRUE(model.has_value()) << model.error().message;
    Driver d(std::move(*model));
    d.start();
    maps_.push_back(d.model.workspaces);
    if (!c.startFirst) d.command("ctx work");
    d.key("w");
    d.key("enter");
    ASSERT_EQ(d.model.workspaces->count(kTaskA), 1u) << d.model.statusMsg;
    if (c.startFirst) d.command("ctx work");
    ASSERT_EQ(d.model.header.contextName, "work");
    ASSERT_TRUE(eventually([&] { return home.home.exists("env"); }));
    EXPECT_EQ(home.home.read("env"), c.want + "\n");
    for (auto& [id, ws] : *d.model.workspaces) ws->kill();
  }
}

TEST_F(ModelWorkspace, ARunningWorkspaceIsAttachedAtOnceFromEveryEntryPoint) {
  auto d = started();
  auto ws = launch(d, kTaskA, "wait.sh");
  ASSERT_TRUE(ws);
  d.handOvers.clear();

  d.key("w");
  d.key("d");
  d.key("w");
  EXPECT_EQ(d.model.screens.top(), appView::detail);
  d.key("q");
  d.key("6");
  d.key("enter");
  d.key("j");
  d.key("w");
  EXPECT_EQ(d.model.screens.top(), appView::kanban);
  // A chosen action for it (from a picker opened before it started) is not
  // applied either.
  d.send(tui::workspaceActionSelectedMsg{kTaskA, "Write report", tui::workspaceActions()[0]});

  ASSERT_EQ(d.handOvers.size(), 4u);
  for (const auto& cmd : d.handOvers) EXPECT_TRUE(isAttach(cmd));
  EXPECT_EQ(d.model.screens.workspacePicker(), nullptr);
  EXPECT_EQ(configLookups(), 0u);
  EXPECT_EQ(d.model.workspaces->at(kTaskA), ws);
}

TEST_F(ModelWorkspace, AnEndedWorkspaceIsReplacedAndAnExitForgetsOnlyWhatHasEnded) {
  auto d = started();
  auto ended = launch(d, kTaskA, "exit.sh");
  ASSERT_TRUE(ended);
  ASSERT_TRUE(eventually([&] { return !ended->isRunning(); }));

  // "w" offers the actions again; choosing one starts a new shell.
  useShell("wait.sh");
  d.key("w");
  ASSERT_EQ(d.model.screens.top(), appView::workspacePicker);
  d.key("end");  // Open Shell
  d.key("enter");
  auto fresh = d.model.workspaces->at(kTaskA);
  EXPECT_NE(fresh, ended);
  EXPECT_TRUE(fresh->isRunning());

  // An exit reported for a workspace that still runs keeps it.
  d.send(tui::workspaceFinishedMsg{kTaskA, false});
  EXPECT_EQ(d.model.statusMsg, "Workspace exited");
  EXPECT_EQ(d.model.workspaces->count(kTaskA), 1u);

  fresh->kill();
  ASSERT_TRUE(eventually([&] { return !fresh->isRunning(); }));
  d.send(d.handOvers.back().finish({}));
  EXPECT_EQ(d.model.statusMsg, "Workspace exited");
  EXPECT_EQ(d.model.workspaces->count(kTaskA), 0u);
  // "Open Shell" typed nothing.
  EXPECT_FALSE(home.home.exists("typed"));
}

TEST_F(ModelWorkspace, AShellThatCannotStartIsReportedAndLeavesNoWorkspace) {
  auto d = started();
  auto ended = launch(d, kTaskA, "exit.sh");
  ASSERT_TRUE(eventually([&] { return !ended->isRunning(); }));
  d.handOvers.clear();
  useShell("wait.sh");
  d.send(tui::workspaceConfigMsg{{kTaskA, "Write report", "", "/nonexistent/dir", ""}});
  EXPECT_EQ(d.model.statusMsg,
            tui::errorStyle.Render("Workspace: chdir /nonexistent/dir: no such file or directory"));
  EXPECT_TRUE(d.model.workspaces->empty());
  EXPECT_TRUE(d.handOvers.empty());
}

TEST_F(ModelWorkspace, TheWorkspaceListAttachesKillsAndDropsEndedWorkspaces) {
  auto d = started();
  d.command("ws");
  ASSERT_EQ(d.model.screens.top(), appView::workspaceList);
  EXPECT_NE(tui::plain(d.frame()).find("Workspaces(0)"), std::string::npos) << d.frame();
  d.model.statusMsg = "before";
  d.key("enter");
  d.key("x");
  EXPECT_TRUE(d.handOvers.empty());
  EXPECT_EQ(d.model.statusMsg, "before");
  d.key("esc");
  EXPECT_EQ(d.model.screens.top(), appView::list);
  EXPECT_EQ(d.model.screens.workspaceList(), nullptr);

  auto running = launch(d, kTaskA, "wait.sh");
  auto ended = launch(d, kTaskB, "exit.sh");
  ASSERT_TRUE(running && ended);
  ASSERT_TRUE(eventually([&] { return !ended->isRunning(); }));
  d.handOvers.clear();

  d.command("workspace");
  ASSERT_EQ(d.model.screens.workspaceList()->ItemCount(), 2);
  const std::string frame = tui::plain(d.frame());
  for (const char* text : {"Workspaces(2)", "aaaaaaaa", "Title of aaaaaaaa", "running", "exited", "<x>kill"})
    EXPECT_NE(frame.find(text), std::string::npos) << text << "\n" << frame;

  // Rows follow taskIDs; the ended one goes when it is asked for.
  ASSERT_EQ(d.model.screens.workspaceList()->taskIDs(), (std::vector<std::string>{kTaskA, kTaskB}));
  d.key("down");
  d.key("enter");
  EXPECT_EQ(d.model.statusMsg, "Workspace already exited");
  EXPECT_EQ(d.model.screens.top(), appView::workspaceList);
  EXPECT_EQ(d.model.screens.workspaceList()->taskIDs(), std::vector<std::string>{kTaskA});
  EXPECT_EQ(d.model.workspaces->count(kTaskB), 0u);

  d.key("x");
  EXPECT_EQ(d.model.statusMsg, "Workspace killed");
  EXPECT_EQ(d.model.screens.workspaceList()->ItemCount(), 0);
  EXPECT_TRUE(d.model.workspaces->empty());
  EXPECT_TRUE(eventually([&] { return !running->isRunning(); }));
  EXPECT_TRUE(d.handOvers.empty());

  // Enter on a running one attaches, and the list gives way to the tasks.
  auto again = launch(d, kTaskA, "wait.sh");
  ASSERT_TRUE(again);
  d.handOvers.clear();
  d.command("ws");
  d.key("enter");
  ASSERT_EQ(d.handOvers.size(), 1u);
  EXPECT_TRUE(isAttach(d.handOvers[0]));
  EXPECT_EQ(d.model.screens.top(), appView::list);
  EXPECT_EQ(d.model.screens.workspaceList(), nullptr);
}

TEST_F(ModelWorkspace, RequestsForUnknownWorkspaces) {
  auto d = started();
  d.send(tui::workspaceAttachMsg{"nope"});
  EXPECT_EQ(d.model.statusMsg, "Workspace not found");
  d.model.statusMsg = "unchanged";
  d.send(tui::workspaceKillMsg{"nope"});
  EXPECT_EQ(d.model.statusMsg, "unchanged");
  d.send(tui::workspaceFinishedMsg{"nope", true});
  EXPECT_EQ(d.model.statusMsg, "Workspace detached (Ctrl+] to detach)");
  EXPECT_TRUE(d.model.workspaces->empty());
}

TEST_F(ModelWorkspace, ATitleFromTheServiceIsDrawnSafelyInTheList) {
  auto d = started();
  useShell("wait.sh");
  d.send(tui::workspaceConfigMsg{{kTaskA, "Evil\x1b]0;pwned\x07\ntitle\xff", "", "", ""}});
  d.command("ws");
  const std::string frame = d.frame();
  EXPECT_EQ(frame.find("\x1b]0;"), std::string::npos);
  EXPECT_EQ(frame.find('\x07'), std::string::npos);
  EXPECT_NE(tui::plain(frame).find("Evil\uFFFD]0;pwned\uFFFD title\uFFFD"), std::string::npos) << frame;
}

}  // namespace
