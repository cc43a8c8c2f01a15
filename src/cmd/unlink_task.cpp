#include "cmd/commands.h"
#include "cmd/registry_aliases.h"
#include "cmd/unlink.h"

namespace cmd {

std::unique_ptr<cli::Command> newUnlinkTaskCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "task <id> [<linked-id>...]";
  command->aliases = registryAliases("task");
  command->args = cli::MinimumNArgs(1);
  command->shortText = "Remove link between tasks";
  command->longText = R"(Remove a link between tasks.

Without flags, removes the peer link between the first and the second task.

  --parent    clear the parent (derivedFrom) of the task; no other task is
              needed
  --subtask   clear the parent of each listed child task

Task IDs may be full IDs or unique prefixes.

Examples:
  # Remove the link between two tasks
  qv unlink task abc123 def456

  # Clear the parent of a task
  qv unlink task abc123 --parent

  # Detach two subtasks from their parent
  qv unlink task abc123 def456 ghi789 --subtask)";
  command->flags().Bool("parent", "", false, "Clear the parent (derivedFrom) relationship on the task");
  command->flags().Bool("subtask", "", false, "Clear the parent relationship on the specified child task(s)");
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
