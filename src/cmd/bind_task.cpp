#include <fmt/format.h>

#include <algorithm>
#include <ostream>

#include "cmd/bind.h"
#include "cmd/command_output.h"
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "tui/resource_defs.h"
#include "util/short_forms.h"
#include "resolve/resolve.h"
#include "text/strings.h"
#include "text/terminal_safe.h"

namespace cmd {

// Shares the task with the board's group and gives it the board's default
// tags, so the task shows up where the board's own tasks do.
util::Status doBindBoard(term::Output out, const api::Client& client, const std::string& taskID,
                         const std::string& boardArg) {
  auto boardID = resolve::BoardByName(client, boardArg);
  if (!boardID) return std::unexpected(boardID.error());
  auto board = client.GetBoard(*boardID);
  if (!board) return util::wrap("failed to get board", board.error());
  auto task = client.GetTask(taskID);
  if (!task) return util::wrap("failed to get task", task.error());

  // The tags the task is known to hold: the share reply's when it gives
  // them, else those it was fetched with. A reply that leaves them out has
  // not emptied them, so the update below only ever adds.
  std::vector<std::string> tags = std::move(task->tags);
  if (!board->group_id.empty()) {
    auto shared = client.ShareTaskToGroup(taskID, board->group_id, "rw");
    if (!shared) return util::wrap("failed to share task to board", shared.error());
    if (shared->tagsGiven) tags = std::move(shared->task.tags);
  }

  if (!board->default_tags.empty()) {
    bool added = false;
    for (const std::string& tag : board->default_tags) {
      if (std::find(tags.begin(), tags.end(), tag) != tags.end()) continue;
      tags.push_back(tag);
      added = true;
    }
    if (added) {
      api::UpdateTaskRequest update;
      update.tags = std::move(tags);
      // The share above already happened; a missing tag is worth a warning,
      // not a failure that would suggest nothing was done.
      if (auto updated = client.UpdateTask(taskID, update); !updated) {
        out.stream << fmt::format("Warning: task shared but failed to add default tags: {}\n",
                           text::DisplayText(updated.error().message, out.terminal));
      }
    }
  }

  out.stream << fmt::format("Task {} bound to board '{}'\n", util::shortID(taskID), text::DisplayText(board->name, out.terminal));
  return {};
}

util::Status doBindProject(term::Output out, const api::Client& client, const std::string& taskID,
                           const std::string& projectArg) {
  // Projects are not resolved here: the service takes the text as typed.
  auto project = client.GetProject(projectArg);
  if (!project) return util::wrap("failed to get project", project.error());
  if (auto linked = client.LinkTaskProject(taskID, project->id); !linked) {
    return util::wrap("failed to bind task to project", linked.error());
  }
  out.stream << fmt::format("Task {} bound to project '{}'\n", util::shortID(taskID), text::DisplayText(project->name, out.terminal));
  return {};
}

util::Status runBindTask(cli::Command& command, const cli::Args& args) {
  const std::string board = command.getString("board");
  const std::string project = command.getString("project");
  if (board.empty() && project.empty()) return util::fail("at least one of --board or --project is required");

  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto taskID = resolve::TaskID(*client, args[0]);
  if (!taskID) return std::unexpected(taskID.error());

  if (!board.empty()) {
    if (auto bound = doBindBoard(outputOf(command), *client, *taskID, board); !bound) return bound;
  }
  if (!project.empty()) return doBindProject(outputOf(command), *client, *taskID, project);
  return {};
}

std::unique_ptr<cli::Command> newBindTaskCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "task <id>";
  command->aliases = tui::AliasesFor("task");
  command->args = cli::ExactArgs(1);
  command->shortText = "Bind a task to a board or project";
  command->longText = R"(Bind a task to a board, a project, or both.

--board shares the task read-write with the board's group and adds the
board's default tags to the task.
--project links the task to the project through the task's qv.projects
metadata.

At least one of the two is required. Both flags accept UUIDs, prefixes or
names; the task may be given by full ID or unique prefix.

Examples:
  # Bind a task to a board by name
  qv bind task abc123 --board "Sprint Board"

  # Bind a task to a project
  qv bind task abc123 --project website

  # Bind to a board and a project at once
  qv bind task abc123 --board "Sprint Board" --project website)";
  command->flags().String("board", "", "", "Board ID or name");
  command->flags().String("project", "", "", "Project ID or name");
  command->run = runBindTask;
  return command;
}

}  // namespace cmd
