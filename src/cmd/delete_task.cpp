/*
 * Deletes a task: it checks the argument, resolves it to a full task ID with `resolve::TaskID`,
 * then calls `DeleteTask`. The command's aliases come from the TUI's resource definitions instead
 * of a list written here.
 */
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/delete.h"
#include "tui/resource_defs.h"
#include "resolve/resolve.h"

namespace cmd {

namespace {

util::Status runDeleteTask(cli::Command& command, const cli::Args& args) {
  if (auto ok = resolve::RequireIdentifier(args[0], "task ID"); !ok) return ok;
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto id = resolve::TaskID(*client, args[0]);
  // The resolver's error is returned unwrapped, while a failed delete below is wrapped as "failed
  // to delete task".
  if (!id) return std::unexpected(id.error());
  if (auto deleted = client->DeleteTask(*id); !deleted) return util::wrap("failed to delete task", deleted.error());
  command.out() << "Task deleted.\n" << std::flush;
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDeleteTaskCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "task <id>";
  // Taking aliases from `tui::AliasesFor("task")` keeps them the same as the TUI's names for
  // tasks.
  c->aliases = tui::AliasesFor("task");
  c->shortText = "Delete a task";
  c->longText =
      "Delete a task by ID. This action is permanent.\n"
      "\n"
      "The <id> accepts a full UUID or a unique prefix (first 8 characters).\n"
      "\n"
      "Examples:\n"
      "  # Delete a task by short prefix\n"
      "  qv delete task abc123\n"
      "\n"
      "  # Delete a task by full UUID\n"
      "  qv delete task 4cae920d-6b9c-4d0e-8e14-05681ec4a2c3";
  c->args = cli::ExactArgs(1);
  c->run = runDeleteTask;
  return c;
}

}  // namespace cmd
