/*
 * Tests the workspace action table and the steps that turn a chosen action into a shell command.
 * These cover placeholder substitution in prompts, joining the board prompt and shell-quoting the
 * result, and picking the working folder from task or board metadata. They also cover fetching
 * that metadata through three service lookups, shaping the child environment for a context, and
 * choosing the shell. Lookups go through a stub service, so each test sets the replies it needs.
 */
#include "tui/workspace_actions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/env_guard.h"
#include "support/service_client.h"

namespace tui {
namespace workspace_actions_test {

// Parses JSON test metadata and dereferences the result, so every literal passed in must be valid
// JSON.
api::JsonValue meta(const char* json) { return *api::JsonValue::parse(json); }

TEST(WorkspaceActions, FiveActionsWithTheirPromptsInPickerOrder) {
  const auto& actions = workspaceActions();
  ASSERT_EQ(actions.size(), 5u);
  EXPECT_EQ(actions[0].label, "Start Implementation");
  EXPECT_EQ(actions[1].label, "Refine Requirement");
  EXPECT_EQ(actions[2].label, "Check Implementation");
  EXPECT_EQ(actions[3].label, "Open Claude (task context)");
  EXPECT_EQ(actions[4].label, "Open Shell");
  // The prompt lengths pin the exact text. Open Shell has no prompt, which later means no command
  // is typed.
  EXPECT_EQ(actions[0].prompt.size(), 541u);
  EXPECT_EQ(actions[1].prompt.size(), 301u);
  EXPECT_EQ(actions[2].prompt.size(), 359u);
  EXPECT_EQ(actions[3].prompt.size(), 93u);
  EXPECT_EQ(actions[4].prompt, "");
  EXPECT_TRUE(actions[0].prompt.starts_with("Implement task {{taskId}}.\n\nPhase 1 \u2014 Understand: Run qv describe"));
  EXPECT_TRUE(actions[0].prompt.ends_with("before marking it done."));
  // The doubled backslash keeps a literal backslash and n in this prompt rather than a line feed,
  // unlike the Refine prompt.
  EXPECT_EQ(actions[3].prompt,
            "Active Task ID: {{taskId}}\\nRun 'qv describe task {{taskId}}' to get the current task detail.");
}

TEST(WorkspaceActions, PromptReplacesEveryPlaceholder) {
  const auto& actions = workspaceActions();
  EXPECT_EQ(resolveActionPrompt(actions[3], "T-1"),
            "Active Task ID: T-1\\nRun 'qv describe task T-1' to get the current task detail.");
  auto refined = resolveActionPrompt(actions[1], "abc");
  EXPECT_EQ(refined.find("{{taskId}}"), std::string::npos);
  EXPECT_TRUE(refined.starts_with("Refine the requirements for task abc. Start by running: qv describe task abc\n"));
  EXPECT_EQ(resolveActionPrompt(actions[4], "abc"), "");
  // Each complete placeholder is replaced in turn. The trailing {{task has no closing braces, so
  // it stays as it is.
  EXPECT_EQ(resolveActionPrompt({"x", "{{taskId}}{{taskId}}{{task"}, "7"), "77{{task");
}

TEST(WorkspaceActions, CommandLineJoinsTheBoardPromptAndQuotesThePrompt) {
  workspaceParams params{"id", "title", "Fix what's broken", "", ""};
  EXPECT_EQ(buildWorkspaceCommand(params),
            "claude --dangerously-skip-permissions --append-system-prompt \"$(qv skills)\" 'Fix what'\\''s broken'");
  params.kanbanPrompt = "Board rules";
  // A board prompt goes in front of the task prompt with a blank line between them, inside the
  // same single quotes.
  EXPECT_EQ(buildWorkspaceCommand(params),
            "claude --dangerously-skip-permissions --append-system-prompt \"$(qv skills)\" "
            "'Board rules\n\nFix what'\\''s broken'");
  // No prompt (Open Shell): nothing is typed, whatever the board says.
  params.prompt = "";
  EXPECT_EQ(buildWorkspaceCommand(params), "");
}

TEST(WorkspaceActions, WorkingFolderComesFromTheTaskThenTheBoard) {
  api::Task task;
  api::Board board;
  struct Case {
    const char* task;
    const char* board;
    std::string cwd;
    std::string kanbanPrompt;
  };
  // The task's cwd wins only when it is a non-empty string; an empty or non-string cwd falls back
  // to the board's projectDir. A non-string projectDir or kanbanPrompt reads as empty, and null
  // metadata gives empty fields.
  const Case cases[] = {
      {R"({"cwd":"/t"})", R"({"projectDir":"/b","kanbanPrompt":"K"})", "/t", "K"},
      {R"({"cwd":""})", R"({"projectDir":"/b"})", "/b", ""},
      {R"({"cwd":7})", R"({"projectDir":"/b"})", "/b", ""},
      {"null", R"({"projectDir":["/b"],"kanbanPrompt":{"a":1}})", "", ""},
      {R"({})", "null", "", ""},
  };
  for (const auto& c : cases) {
    task.metadata = meta(c.task);
    board.metadata = meta(c.board);
    auto params = resolveWorkspaceParams("id", "title", "prompt", &task, &board);
    EXPECT_EQ(params.cwd, c.cwd) << c.task << " " << c.board;
    EXPECT_EQ(params.kanbanPrompt, c.kanbanPrompt) << c.board;
    EXPECT_EQ(params.taskID, "id");
    EXPECT_EQ(params.taskTitle, "title");
    EXPECT_EQ(params.prompt, "prompt");
  }
  task.metadata = meta(R"({"cwd":"/t"})");
  // Either pointer may be null; the other source still supplies the folder.
  EXPECT_EQ(resolveWorkspaceParams("id", "t", "p", &task, nullptr).cwd, "/t");
  board.metadata = meta(R"({"projectDir":"/b"})");
  EXPECT_EQ(resolveWorkspaceParams("id", "t", "p", nullptr, &board).cwd, "/b");
}

TEST(WorkspaceConfig, LooksUpTheTaskAndItsBoard) {
  testing_support::ServiceClient sc;
  // The three lookups run in order: the task, the board the task is on, then that board by its ID
  // for its metadata.
  sc.service.on("GET", "/api/v1/todolist/T1").replyJSON(200, R"({"id":"T1","metadata":{}})");
  sc.service.on("GET", "/api/v1/todolist/T1/board").replyJSON(200, R"({"id":"B1","name":"Board"})");
  sc.service.on("GET", "/api/v1/kanban/boards/B1")
      .replyJSON(200, R"({"id":"B1","metadata":{"projectDir":"/proj","kanbanPrompt":"Be brief."}})");
  auto cmd = fetchWorkspaceConfig(std::make_shared<api::Client>(sc.client), "T1", "Title", "Do it");
  // The lookup is deferred in a Func command; run performs it here and returns its message.
  ASSERT_EQ(cmd.kind(), Cmd::Kind::Func);
  auto msg = cmd.run();
  ASSERT_TRUE(msg.is<workspaceConfigMsg>());
  const auto& params = msg.as<workspaceConfigMsg>()->params;
  EXPECT_EQ(params.cwd, "/proj");
  EXPECT_EQ(params.kanbanPrompt, "Be brief.");
  EXPECT_EQ(params.prompt, "Do it");
  EXPECT_EQ(params.taskTitle, "Title");

  // The context the lookup was made under goes with it, whatever the UI has
  // switched to by the time it arrives.
  msg = fetchWorkspaceConfig(std::make_shared<api::Client>(sc.client), "T1", "Title", "Do it", {"home", true}).run();
  ASSERT_TRUE(msg.is<workspaceConfigMsg>());
  EXPECT_EQ(msg.as<workspaceConfigMsg>()->params.context.name, "home");
  EXPECT_TRUE(msg.as<workspaceConfigMsg>()->params.context.explicitContext);
}

// A workspace's `qv` talks to the context the workspace started in, as the
// UI did then: QV_CONTEXT names it, and where the UI ignored the variables
// that replace a context's URL or credential (a context chosen with
// --context), the shell goes without them.
TEST(WorkspaceEnvironment, NamesTheStartingContextAndDropsWhatTheUIIgnored) {
  const std::vector<std::string> base = {"HOME=/h",           "QV_CONTEXT=work",       "QV_API_URL=http://x",
                                         "QV_API_KEY=k",      "QV_TOKEN=t",            "QV_AUTH_TOKEN=a",
                                         "QV_TOKEN_FILE=/f",  "QV_CONTEXTS=kept",      "PATH=/bin"};
  struct Case {
    const char* name;
    workspaceContext context;
    std::vector<std::string> want;
  };
  // With a context named, any existing QV_CONTEXT entry is removed and QV_CONTEXT=<name> is
  // appended last, with the other entries keeping their order. An explicit context also drops the
  // URL, key and token variables. QV_CONTEXTS survives, so names are matched whole.
  const Case cases[] = {
      {"no context: the UI's environment", {"", false}, base},
      {"the variables apply",
       {"home", false},
       {"HOME=/h", "QV_API_URL=http://x", "QV_API_KEY=k", "QV_TOKEN=t", "QV_AUTH_TOKEN=a", "QV_TOKEN_FILE=/f",
        "QV_CONTEXTS=kept", "PATH=/bin", "QV_CONTEXT=home"}},
      {"a context chosen explicitly",
       {"home", true},
       {"HOME=/h", "QV_CONTEXTS=kept", "PATH=/bin", "QV_CONTEXT=home"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(workspaceEnvironment(c.context, base), c.want);
  }
}

TEST(WorkspaceConfig, FailedLookupsOnlyLeaveFieldsEmpty) {
  struct Case {
    const char* label;
    int taskStatus, boardStatus, getBoardStatus;
  };
  // A 204 from the task's board lookup means the task is on no board. Each failure must still
  // yield a config message.
  const Case cases[] = {
      {"task on no board", 200, 204, 200},
      {"task lookup fails", 500, 200, 200},
      {"board lookup fails", 200, 500, 200},
      {"board fetch fails", 200, 200, 404},
  };
  for (const auto& c : cases) {
    testing_support::ServiceClient sc;
    sc.service.on("GET", "/api/v1/todolist/T1").replyJSON(c.taskStatus, R"({"id":"T1","metadata":{"cwd":"/task"}})");
    sc.service.on("GET", "/api/v1/todolist/T1/board").replyJSON(c.boardStatus, R"({"id":"B1"})");
    sc.service.on("GET", "/api/v1/kanban/boards/B1")
        .replyJSON(c.getBoardStatus, R"({"id":"B1","metadata":{"projectDir":"/b","kanbanPrompt":"K"}})");
    auto msg = fetchWorkspaceConfig(std::make_shared<api::Client>(sc.client), "T1", "t", "p").run();
    ASSERT_TRUE(msg.is<workspaceConfigMsg>()) << c.label;
    const auto& params = msg.as<workspaceConfigMsg>()->params;
    // Expected folder: the task's cwd when the task was read, else the board's projectDir when
    // both board steps succeeded, else empty.
    bool haveTask = c.taskStatus == 200;
    bool haveBoard = c.boardStatus == 200 && c.getBoardStatus == 200;
    EXPECT_EQ(params.cwd, haveTask ? "/task" : haveBoard ? "/b" : "") << c.label;
    EXPECT_EQ(params.kanbanPrompt, haveBoard ? "K" : "") << c.label;
  }
}

TEST(WorkspaceActions, ShellComesFromTheEnvironment) {
  testing_support::EnvGuard env;
  env.set("SHELL", "/bin/bash");
  EXPECT_EQ(getShell(), "/bin/bash");
  // An empty SHELL counts as unset and falls back to /bin/zsh.
  env.set("SHELL", "");
  EXPECT_EQ(getShell(), "/bin/zsh");
  env.unset("SHELL");
  EXPECT_EQ(getShell(), "/bin/zsh");
}

}  // namespace
}  // namespace tui
