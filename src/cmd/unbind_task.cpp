/*
 * Implements unbind task: resolves the task by full ID or unique prefix, looks up the project from
 * the --project text, asks the service to drop the task's link to that project, and prints a
 * confirmation. Each step returns early with its error, so nothing is printed and no link is
 * touched when the client, the task or the project cannot be found.
 */
#include <fmt/format.h>

#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "tui/resource_defs.h"
#include "resolve/resolve.h"
#include "text/strings.h"
#include "text/terminal_safe.h"
#include "cmd/unbind.h"
#include "util/short_forms.h"

namespace cmd {

util::Status runUnbindTask(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // args[0] exists because of ExactArgs(1); a prefix is expanded here to the full task ID.
  auto taskID = resolve::TaskID(*client, args[0]);
  if (!taskID) return std::unexpected(taskID.error());

  // Projects are not resolved here: the service takes the text as typed.
  auto project = client->GetProject(command.getString("project"));
  if (!project) return util::wrap("failed to get project", project.error());
  if (auto unlinked = client->UnlinkTaskProject(*taskID, project->id); !unlinked) {
    return util::wrap("failed to unbind task from project", unlinked.error());
  }
  const term::Output out = outputOf(command);
  // The project name comes from the service, so it passes the terminal filter; the task ID is
  // shortened for display.
  out.stream << fmt::format("Task {} unbound from project '{}'\n", util::shortID(*taskID),
                            text::DisplayText(project->name, out.terminal));
  return {};
}

std::unique_ptr<cli::Command> newUnbindTaskCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "task <id>";
  command->aliases = tui::AliasesFor("task");
  command->args = cli::ExactArgs(1);
  command->shortText = "Unbind a task from a project";
  command->longText = R"(Unbind a task from a project.

Removes the project from the task's qv.projects metadata. The task may be
given by full ID or unique prefix.

Examples:
  # Unbind a task from a project by name
  qv unbind task abc123 --project website

  # Unbind by project ID
  qv unbind task abc123 --project 5f6a7b8c-1d2e-4f30-9a1b-2c3d4e5f6a7b)";
  command->flags().String("project", "", "", "Project ID or name (required)").markRequired();
  command->run = runUnbindTask;
  return command;
}

}  // namespace cmd
