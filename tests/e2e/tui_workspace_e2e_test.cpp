// Agent workspaces in `qv tui` as a user meets them: under tmux, with bash
// as the user's shell and a stand-in `claude` on PATH, against the fake
// service. The workspace's shell gets the whole terminal while attached;
// Ctrl+] gives it back to the UI.
#include <sys/stat.h>

#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/eventually.h"
#include "support/fake_service.h"
#include "support/processes.h"
#include "support/run_qv.h"
#include "support/temp_home.h"
#include "support/tmux_session.h"

namespace tui_workspace_e2e_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::FakeService;
using testing_support::TempHome;
using testing_support::TmuxSession;

const std::string kTaskA = "aaaaaaaa-0000-4000-8000-000000000001";
const std::string kTaskB = "bbbbbbbb-0000-4000-8000-000000000002";

using testing_support::processEnded;
using testing_support::eventually;

class TuiWorkspace : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string taskA = R"({"id":")" + kTaskA + R"(","title":"Write report","status":"todo","metadata":{"cwd":")" +
                              (home.path() / "project").string() + R"("}})";
    service.on("GET", "/api/v1/todolist")
        .replyJSON(200, R"({"items":[)" + taskA + R"(,{"id":")" + kTaskB + R"(","title":"Fix bug","status":"done"}]})");
    service.on("GET", "/api/v1/todolist/" + kTaskA).replyJSON(200, taskA);
    service.on("GET", "/api/v1/todolist/" + kTaskA + "/board").replyJSON(200, R"({"id":"board-1","name":"Sprint"})");
    service.on("GET", "/api/v1/kanban/boards/board-1")
        .replyJSON(200, R"({"id":"board-1","name":"Sprint","metadata":{"kanbanPrompt":"Team rules: don't push"}})");
    service.on("GET", "/api/v1/health").reply(200);
    home.write(".config/qv/config.yaml", "current-context: main\ncontexts:\n  - name: main\n    context:\n      api_url: " +
                                             service.url() + "\n      token: t1\n      user: alice\n");
    fs::create_directories(home.path() / "project");

    // The agent notes what it was given and where, and the descriptors of
    // the shell that started it, then answers every line it reads.
    home.write("bin/claude",
               "#!/bin/sh\n"
               "echo $$ >> \"$HOME/agent-pids\"\n"
               "printf '%s\\n' \"$#\" \"$1\" \"$2\" > \"$HOME/agent-flags\"\n"
               "printf '%s' \"$3\" > \"$HOME/agent-system-prompt\"\n"
               "printf '%s' \"$4\" > \"$HOME/agent-prompt\"\n"
               "echo $PPID > \"$HOME/shell-pid\"\n"
               "echo \"agent ready in $(basename \"$PWD\")\"\n"
               "while IFS= read -r line; do echo \"agent heard: $line\"; done\n");
    fs::permissions(home.path() / "bin/claude", fs::perms::owner_all);
    // The prompt names the shell's folder, so a test sees which shell has
    // the screen.
    home.write(".bashrc", "PS1='[\\W] '\n");
  }

  std::unique_ptr<TmuxSession> start() {
    const char* path = std::getenv("PATH");
    testing_support::TmuxOptions options{
        .env = {{"SHELL", "/bin/bash"},
                {"PATH", (home.path() / "bin").string() + ":" + fs::path(QV_BINARY).parent_path().string() + ":" +
                             (path ? path : "/usr/bin:/bin")}},
        .workingDir = home.path().string()};
    auto session = std::make_unique<TmuxSession>(home, std::vector<std::string>{QV_BINARY, "tui"}, options);
    EXPECT_TRUE(session->started());
    EXPECT_TRUE(session->waitFor("Fix bug")) << session->screen();
    return session;
  }

  int pidIn(const std::string& file) const {
    auto text = home.read(file);
    return text ? std::atoi(text->c_str()) : 0;
  }

  FakeService service;
  TempHome home;
};

TEST_F(TuiWorkspace, StartsTheAgentOnATaskDetachesReattachesAndKills) {
  auto tui = start();
  tui->keys({"w"});
  ASSERT_TRUE(tui->waitFor("Workspace Actions(5)")) << tui->screen();
  tui->keys({"j", "Enter"});  // Refine Requirement

  // The shell runs in the task's folder, with the command line typed in.
  ASSERT_TRUE(tui->waitFor("agent ready in project")) << tui->screen();
  EXPECT_EQ(tui->display("#{alternate_on}"), "0");
  EXPECT_NE(tui->screen().find("claude --dangerously-skip-permissions --append-system-prompt \"$(qv skills)\" 'Team"),
            std::string::npos)
      << tui->screen();
  EXPECT_EQ(home.read("agent-flags"), "4\n--dangerously-skip-permissions\n--append-system-prompt\n");
  EXPECT_EQ(home.read("agent-prompt"),
            "Team rules: don't push\n\nRefine the requirements for task " + kTaskA +
                ". Start by running: qv describe task " + kTaskA +
                "\nThen analyze the task description, structure it into a clear format (What, Why, Details, "
                "Constraints, Open Questions), present it to the user for approval, and save the refined requirements "
                "back using qv apply.");
  std::string skills = testing_support::runQv({"skills"}).out;
  while (skills.ends_with('\n')) skills.pop_back();
  ASSERT_FALSE(skills.empty());
  EXPECT_EQ(home.read("agent-system-prompt"), skills);
  const int shell = pidIn("shell-pid"), agent = pidIn("agent-pids");
  ASSERT_GT(shell, 0);
  ASSERT_GT(agent, 0);

  tui->type("hello");
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitFor("agent heard: hello")) << tui->screen();

  // Ctrl+] gives the terminal back; what was typed with it is dropped.
  tui->keys({"C-]"});
  ASSERT_TRUE(tui->waitFor("Workspace detached (Ctrl+] to detach)")) << tui->screen();
  EXPECT_EQ(tui->display("#{alternate_on}"), "1");

  tui->type(":ws");
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitFor("Workspaces(1)")) << tui->screen();
  EXPECT_NE(tui->screen().find("running"), std::string::npos) << tui->screen();
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitForGone("Workspaces(1)")) << tui->screen();
  tui->type("again");
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitFor("agent heard: again")) << tui->screen();
  tui->keys({"C-]"});
  // Attached from the list, detached to the tasks.
  ASSERT_TRUE(tui->waitFor("Tasks(2)")) << tui->screen();
  EXPECT_EQ(tui->display("#{alternate_on}"), "1");

  // Interactive bash ignores SIGTERM: the hang-up of its terminal ends it,
  // and the agent with it.
  tui->type(":ws");
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitFor("Workspaces(1)")) << tui->screen();
  tui->keys({"x"});
  ASSERT_TRUE(tui->waitFor("Workspace killed")) << tui->screen();
  EXPECT_NE(tui->screen().find("Workspaces(0)"), std::string::npos) << tui->screen();
  EXPECT_TRUE(eventually([&] { return processEnded(shell) && processEnded(agent); }));

  tui->keys({"q"});
  tui->keys({"q"});
  EXPECT_EQ(tui->waitForExit(), 0) << tui->screen();
  EXPECT_TRUE(tui->terminalRestored());
  // Only the one command line was ever typed.
  EXPECT_EQ(home.read("agent-pids"), std::to_string(agent) + "\n");
}

TEST_F(TuiWorkspace, APlainShellHoldsNothingOfAnotherWorkspaceAndItsExitIsNoticed) {
  auto tui = start();
  tui->keys({"w", "Enter"});
  ASSERT_TRUE(tui->waitFor("agent ready in project")) << tui->screen();
  const int first = pidIn("shell-pid");
  tui->keys({"C-]"});
  ASSERT_TRUE(tui->waitFor("Workspace detached")) << tui->screen();

  // "Open Shell" on the other task: nothing is typed. The task has no
  // record or board to give a folder, so the shell starts where the UI runs.
  tui->keys({"j", "w"});
  ASSERT_TRUE(tui->waitFor("Workspace Actions(5)")) << tui->screen();
  tui->keys({"End", "Enter"});
  // In HOME. The screen is read with trailing blanks cut, so the prompt's
  // space is there only while old text stands behind it on that row.
  ASSERT_TRUE(tui->waitFor("[~]")) << tui->screen();
  // The markers are printed by the commands, not echoed with them.
  tui->type("readlink /proc/$$/fd/* > fds; pwd > where; echo listed-$((40+2))");
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitFor("listed-42")) << tui->screen();
  EXPECT_EQ(home.read("where"), home.path().string() + "\n");
  // Its own terminal only: no master, pipe or socket of the UI or of the
  // first workspace.
  auto fds = home.read("fds");
  ASSERT_TRUE(fds.has_value());
  std::istringstream lines(*fds);
  std::string line, terminal;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    if (terminal.empty()) terminal = line;
    EXPECT_EQ(line, terminal) << *fds;
  }
  EXPECT_GE(count, 3) << *fds;
  EXPECT_TRUE(terminal.starts_with("/dev/pts/")) << *fds;

  // A resize while attached reaches the shell's terminal.
  tui->resize(90, 26);
  tui->type("echo \"size=$(stty size)\"");
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitFor("size=26 90")) << tui->screen();

  // The shell ending while attached hands the terminal back at once.
  tui->type("exit");
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitFor("Workspace exited")) << tui->screen();
  tui->type(":ws");
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitFor("Workspaces(1)")) << tui->screen();
  EXPECT_NE(tui->screen().find("aaaaaaaa"), std::string::npos) << tui->screen();
  EXPECT_EQ(tui->screen().find("bbbbbbbb"), std::string::npos) << tui->screen();

  // Quitting stops nothing itself; the terminal's hang-up ends the shell
  // left behind.
  EXPECT_FALSE(processEnded(first));
  tui->keys({"C-c"});
  EXPECT_EQ(tui->waitForExit(), 0) << tui->screen();
  EXPECT_TRUE(tui->terminalRestored());
  EXPECT_TRUE(eventually([&] { return processEnded(first); }));
  auto agents = home.read("agent-pids");
  ASSERT_TRUE(agents.has_value());
  EXPECT_EQ(std::count(agents->begin(), agents->end(), '\n'), 1);
}

// A workspace started on a task of one context stays with it when the UI
// switches to another: the `qv` run inside it asks the service the task
// belongs to, not the one the UI shows now.
TEST_F(TuiWorkspace, AWorkspaceKeepsItsContextAfterTheUISwitches) {
  FakeService work;
  work.on("GET", "/api/v1/todolist").replyJSON(200, R"({"items":[{"id":"cccccccc-0000","title":"Work item","status":"todo"}]})");
  work.on("GET", "/api/v1/health").reply(200);
  home.write(".config/qv/config.yaml", "current-context: main\ncontexts:\n  - name: main\n    context:\n      api_url: " +
                                           service.url() + "\n      token: t1\n      user: alice\n" +
                                           "  - name: work\n    context:\n      api_url: " + work.url() +
                                           "\n      token: t2\n      user: bob\n");
  auto tui = start();
  tui->keys({"w"});
  ASSERT_TRUE(tui->waitFor("Workspace Actions(5)")) << tui->screen();
  tui->keys({"End", "Enter"});  // Open Shell
  ASSERT_TRUE(tui->waitFor("[project]")) << tui->screen();
  tui->keys({"C-]"});
  ASSERT_TRUE(tui->waitFor("Workspace detached")) << tui->screen();
  tui->type(":ctx work");
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitFor("Work item")) << tui->screen();

  tui->type(":ws");
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitFor("Workspaces(1)")) << tui->screen();
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitForGone("Workspaces(1)")) << tui->screen();
  tui->type("qv describe task " + kTaskA + " > described 2>&1; echo \"context=$QV_CONTEXT described-$((40+2))\"");
  tui->keys({"Enter"});
  ASSERT_TRUE(tui->waitFor("described-42")) << tui->screen();
  EXPECT_NE(tui->screen().find("context=main described-42"), std::string::npos) << tui->screen();
  EXPECT_NE(home.read("project/described").value_or("").find("Write report"), std::string::npos)
      << home.read("project/described").value_or("");
  EXPECT_TRUE(work.requestsFor("GET", "/api/v1/todolist/" + kTaskA).empty());

  tui->keys({"C-]"});
  ASSERT_TRUE(tui->waitFor("Workspace detached")) << tui->screen();
  tui->keys({"C-c"});
  EXPECT_EQ(tui->waitForExit(), 0) << tui->screen();
}

TEST_F(TuiWorkspace, AnEndingSignalWhileAttachedEndsTheAttachedShellAndTheUI) {
  // Interactive bash ignores SIGTERM and SIGINT: it is ended all the same.
  for (int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(signal);
    fs::remove(home.path() / "shell-pid");
    auto tui = start();
    tui->keys({"w", "Enter"});
    ASSERT_TRUE(tui->waitFor("agent ready in project")) << tui->screen();
    const int shell = pidIn("shell-pid");
    ASSERT_GT(shell, 0);
    auto qv = testing_support::childrenOf(std::stoi(tui->display("#{pane_pid}")));
    ASSERT_EQ(qv.size(), 1u);
    ASSERT_EQ(::kill(qv[0], signal), 0);
    EXPECT_EQ(tui->waitForExit(), 128 + signal) << tui->screen();
    EXPECT_TRUE(tui->terminalRestored());
    EXPECT_TRUE(eventually([&] { return processEnded(shell); }));
  }
}

}  // namespace
