// What an agent workspace runs: the fixed actions the picker offers, the
// parameters a workspace starts with (working folder and board prompt come
// from the task's and its board's metadata), and the command line typed into
// its shell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "api/board.h"
#include "api/client.h"
#include "api/task.h"
#include "tui/command.h"

namespace tui {

struct workspaceAction {
  std::string label;   // shown in the picker
  std::string prompt;  // may hold "{{taskId}}"; empty: only open a shell
};

// The five actions, in the picker's order.
const std::vector<workspaceAction>& workspaceActions();

// The connection a workspace's `qv` (the agent's progress notes, its
// `qv describe task`) uses: the one of the context the workspace was started
// in, whatever the UI switches to later.
struct workspaceContext {
  // QV_CONTEXT in the shell's environment; empty: the UI's environment as it is.
  std::string name;
  // The run chose its context explicitly (--context), so the UI ignores the
  // variables that replace a context's URL or credential; the shell goes
  // without them, so that its `qv` ignores them too.
  bool explicitContext = false;
};

struct workspaceParams {
  std::string taskID;        // full ID
  std::string taskTitle;     // as the workspace list shows it
  std::string prompt;        // the action's prompt, placeholder replaced; empty for a plain shell
  std::string cwd;           // working folder; empty: the UI's own
  std::string kanbanPrompt;  // the board's extra prompt, may be empty
  workspaceContext context;  // where the workspace's `qv` connects
};

// Delivered by fetchWorkspaceConfig.
struct workspaceConfigMsg {
  workspaceParams params;
};

// The action's prompt with every "{{taskId}}" replaced by the task ID.
std::string resolveActionPrompt(const workspaceAction& action, std::string_view taskID);

// The value under `key` when it is a string; empty otherwise (no map, no key,
// another type).
std::string metaString(const api::JsonValue& metadata, std::string_view key);

// The working folder is the task's metadata "cwd", else the board's
// "projectDir"; the board prompt its "kanbanPrompt".
workspaceParams resolveWorkspaceParams(std::string_view taskID, std::string_view taskTitle, std::string_view prompt,
                                       const api::Task* task, const api::Board* board);

// Looks up the task and its board in the background and resolves the
// parameters; lookups that fail only leave fields empty, so the message
// never carries an error. `context` is the one `client` belongs to.
Cmd fetchWorkspaceConfig(std::shared_ptr<const api::Client> client, std::string taskID, std::string taskTitle,
                         std::string prompt, workspaceContext context = {});

// The environment of a workspace's shell: `base` (the UI's, "NAME=value"
// each) with QV_CONTEXT naming the workspace's context and, for a context
// chosen explicitly, without the variables that replace a context's URL or
// credential (QV_API_URL, QV_API_KEY, QV_TOKEN, QV_AUTH_TOKEN,
// QV_TOKEN_FILE). Without a context name, `base` unchanged.
std::vector<std::string> workspaceEnvironment(const workspaceContext& context, const std::vector<std::string>& base);

// The agent command line to type, or empty when there is no prompt. The
// prompt reaches the shell only inside single quotes (shellEscape).
std::string buildWorkspaceCommand(const workspaceParams& params);

// SHELL when set and not empty, else "/bin/zsh".
std::string getShell();

}  // namespace tui
