#include "cmd/commands.h"
#include "cmd/link.h"
#include "cmd/registry_aliases.h"

namespace cmd {

std::unique_ptr<cli::Command> newLinkTaskCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "task <id> <linked-id> [<linked-id>...]";
  command->aliases = registryAliases("task");
  command->args = cli::MinimumNArgs(2);
  command->shortText = "Link tasks together";
  command->longText = R"(Link tasks together.

By default the first task is linked to every other task given, and each link
is bidirectional: both tasks show it.

  --parent    <child-id> <parent-id>: set the second task as the parent of
              the first
  --subtask   <parent-id> <child-id>...: set the other tasks as subtasks of
              the first

Task IDs may be full IDs or unique prefixes.

Examples:
  # Link two tasks
  qv link task abc123 def456

  # Link one task to several others
  qv link task abc123 def456 ghi789

  # Make def456 the parent of abc123
  qv link task abc123 def456 --parent

  # Make def456 and ghi789 subtasks of abc123
  qv link task abc123 def456 ghi789 --subtask)";
  command->flags().Bool("parent", "", false, "Set the second task as the parent of the first task");
  command->flags().Bool("subtask", "", false, "Set the second task(s) as subtask(s) of the first task");
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
