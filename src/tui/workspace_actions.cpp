#include "tui/workspace_actions.h"

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "tui/editor.h"

namespace tui {

namespace {

constexpr std::string_view kPlaceholder = "{{taskId}}";

}  // namespace

const std::vector<workspaceAction>& workspaceActions() {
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
  if (!metadata.isObject()) return "";
  const auto& object = metadata.raw();
  auto it = object.find(std::string(key));
  if (it == object.end() || !it->is_string()) return "";
  return it->get<std::string>();
}

workspaceParams resolveWorkspaceParams(std::string_view taskID, std::string_view taskTitle, std::string_view prompt,
                                       const api::Task* task, const api::Board* board) {
  workspaceParams params{std::string(taskID), std::string(taskTitle), std::string(prompt), "", ""};
  if (task) params.cwd = metaString(task->metadata, "cwd");
  if (params.cwd.empty() && board) params.cwd = metaString(board->metadata, "projectDir");
  if (board) params.kanbanPrompt = metaString(board->metadata, "kanbanPrompt");
  return params;
}

Cmd fetchWorkspaceConfig(std::shared_ptr<const api::Client> client, std::string taskID, std::string taskTitle,
                         std::string prompt) {
  return Func([client = std::move(client), taskID = std::move(taskID), taskTitle = std::move(taskTitle),
               prompt = std::move(prompt)]() -> Msg {
    std::optional<api::Task> task;
    if (auto fetched = client->GetTask(taskID)) task = std::move(*fetched);
    std::optional<api::Board> board;
    if (auto info = client->GetTaskBoard(taskID); info && *info) {
      if (auto fetched = client->GetBoard((*info)->id)) board = std::move(*fetched);
    }
    return workspaceConfigMsg{resolveWorkspaceParams(taskID, taskTitle, prompt, task ? &*task : nullptr,
                                                     board ? &*board : nullptr)};
  });
}

std::string buildWorkspaceCommand(const workspaceParams& params) {
  if (params.prompt.empty()) return "";
  std::string full = params.kanbanPrompt.empty() ? params.prompt : params.kanbanPrompt + "\n\n" + params.prompt;
  return "claude --dangerously-skip-permissions --append-system-prompt \"$(qv skills)\" " + shellEscape(full);
}

std::string getShell() {
  const char* shell = std::getenv("SHELL");
  return shell && *shell ? shell : "/bin/zsh";
}

}  // namespace tui
