#include "cmd/bind.h"
#include "cmd/commands.h"
#include "cmd/registry_aliases.h"

namespace cmd {

std::unique_ptr<cli::Command> newBindTaskCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "task <id>";
  command->aliases = registryAliases("task");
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
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
