/*
 * Holds the fixed actions a workspace can start with and turns a chosen action into what the
 * workspace runs. The action's prompt gets the task ID in place of its placeholder. The task's and
 * board's metadata supply the working folder and the board prompt, looked up in the background and
 * delivered as one message. The shell's environment is pinned to the workspace's context, and the
 * agent command line is built from the board prompt and the action prompt.
 */
#include "tui/workspace_actions.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "tui/editor.h"

namespace tui {

namespace {

constexpr std::string_view kPlaceholder = "{{taskId}}";

}  // namespace

const std::vector<workspaceAction>& workspaceActions() {
  // Built once on first call and shared by reference, so the picker's row index and this vector's
  // index always match; the empty prompt of the last entry marks the plain shell.
  static const std::vector<workspaceAction> actions = {
      {"Start Implementation",
       "Implement task {{taskId}}.\n"
       "\n"
       "Phase 1 \u2014 Understand: Run qv describe task {{taskId}} to read the task requirements and any existing "
       "progress. Explore the codebase to understand the relevant context.\n"
       "\n"
       "Phase 2 \u2014 Plan: Create an implementation plan, present it, and save it as a task note.\n"
       "\n"
       "Phase 3 \u2014 Implement: Execute the plan step by step. Commit after each milestone and record progress via "
       "qv task note add.\n"
       "\n"
       "Phase 4 \u2014 Wrap up: Add a summary note and mark the task as pending so the user can review and confirm "
       "before marking it done."},
      {"Refine Requirement",
       "Refine the requirements for task {{taskId}}. Start by running: qv describe task {{taskId}}\n"
       "Then analyze the task description, structure it into a clear format (What, Why, Details, Constraints, Open "
       "Questions), present it to the user for approval, and save the refined requirements back using qv apply."},
      {"Check Implementation",
       "Check the implementation status of task {{taskId}}. Start by running: qv describe task {{taskId}}\n"
       "Review the task requirements, implementation notes, and related git commits. Explore the codebase to verify "
       "the implementation matches the requirements. Report what's done, what's missing, and any issues found. Add a "
       "summary note to the task with your findings."},
      {"Open Claude (task context)",
       "Active Task ID: {{taskId}}\\nRun 'qv describe task {{taskId}}' to get the current task detail."},
      {"Open Shell", ""},
  };
  return actions;
}

std::string resolveActionPrompt(const workspaceAction& action, std::string_view taskID) {
  std::string out;
  std::string_view rest = action.prompt;
  // substr(0, npos) appends the whole remainder, so the tail is written before the loop ends. With
  // "Implement task {{taskId}}." and "abc": "Implement task " and "abc" are appended, 15 + 10
  // characters are dropped, and then "." is appended. An empty task ID simply deletes every
  // placeholder.
  while (true) {
    auto at = rest.find(kPlaceholder);
    out.append(rest.substr(0, at));
    if (at == std::string_view::npos) break;
    out.append(taskID);
    rest.remove_prefix(at + kPlaceholder.size());
  }
  return out;
}

std::string metaString(const api::JsonValue& metadata, std::string_view key) {
  // Any non-object value, an array included, yields "" rather than being indexed.
  if (!metadata.isObject()) return "";
  const auto& object = metadata.raw();
  auto it = object.find(std::string(key));
  if (it == object.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

workspaceParams resolveWorkspaceParams(std::string_view taskID, std::string_view taskTitle, std::string_view prompt,
                                       const api::Task* task, const api::Board* board) {
  workspaceParams params{std::string(taskID), std::string(taskTitle), std::string(prompt), "", ""};
  // A task whose "cwd" is present but empty still falls through to the board's "projectDir".
  if (task) params.cwd = metaString(task->metadata, "cwd");
  if (params.cwd.empty() && board) params.cwd = metaString(board->metadata, "projectDir");
  if (board) params.kanbanPrompt = metaString(board->metadata, "kanbanPrompt");
  return params;
}

Cmd fetchWorkspaceConfig(std::shared_ptr<const api::Client> client, std::string taskID, std::string taskTitle,
                         std::string prompt, workspaceContext context) {
  return Func([client = std::move(client), taskID = std::move(taskID), taskTitle = std::move(taskTitle),
               prompt = std::move(prompt), context = std::move(context)]() -> Msg {
    // Runs on the command's thread, so every lookup blocks only there; each failure just leaves
    // its optional empty.
    std::optional<api::Task> task;
    if (auto fetched = client->GetTask(taskID)) task = std::move(*fetched);
    std::optional<api::Board> board;
    // Both the lookup and its result must be non-empty before the board's ID is used.
    if (auto info = client->GetTaskBoard(taskID); info && *info) {
      if (auto fetched = client->GetBoard((*info)->id)) board = std::move(*fetched);
    }
    workspaceParams params =
        resolveWorkspaceParams(taskID, taskTitle, prompt, task ? &*task : nullptr, board ? &*board : nullptr);
    // Set after resolving because resolveWorkspaceParams never fills the context.
    params.context = context;
    return workspaceConfigMsg{std::move(params)};
  });
}

std::vector<std::string> workspaceEnvironment(const workspaceContext& context, const std::vector<std::string>& base) {
  if (context.name.empty()) return base;
  static constexpr std::string_view kReplacing[] = {"QV_API_URL", "QV_API_KEY", "QV_TOKEN", "QV_AUTH_TOKEN",
                                                    "QV_TOKEN_FILE"};
  std::vector<std::string> env;
  for (const auto& entry : base) {
    // An entry without '=' counts as a name in full, since find returns npos.
    const std::string_view name = std::string_view(entry).substr(0, entry.find('='));
    // Any inherited QV_CONTEXT is dropped so the single one appended below is the only one the
    // shell sees.
    if (name == "QV_CONTEXT") continue;
    if (context.explicitContext && std::find(std::begin(kReplacing), std::end(kReplacing), name) != std::end(kReplacing))
      continue;
    env.push_back(entry);
  }
  env.push_back("QV_CONTEXT=" + context.name);
  return env;
}

std::string buildWorkspaceCommand(const workspaceParams& params) {
  if (params.prompt.empty()) return "";
  // The board prompt comes first, separated by a blank line; an empty board prompt leaves the
  // action prompt alone.
  std::string full = params.kanbanPrompt.empty() ? params.prompt : params.kanbanPrompt + "\n\n" + params.prompt;
  // The double quotes let the shell substitute the output of qv skills as a single argument.
  return "claude --dangerously-skip-permissions --append-system-prompt \"$(qv skills)\" " + shellEscape(full);
}

std::string getShell() {
  const char* shell = std::getenv("SHELL");
  // An empty SHELL is treated like an unset one.
  return shell && *shell ? shell : "/bin/zsh";
}

}  // namespace tui
