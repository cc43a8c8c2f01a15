#include "cmd/commands.h"
#include "cmd/registry_aliases.h"
#include "cmd/unbind.h"

namespace cmd {

std::unique_ptr<cli::Command> newUnbindTaskCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "task <id>";
  command->aliases = registryAliases("task");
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
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
