#include "cmd/annotate.h"
#include "cmd/commands.h"
#include "cmd/registry_aliases.h"

namespace cmd {

std::unique_ptr<cli::Command> newAnnotateTaskCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "task <id> <key>=<value> [<key>=<value> ...]";
  command->aliases = registryAliases("task");
  command->args = cli::MinimumNArgs(2);
  command->shortText = "Update annotations on a task";
  command->longText = R"(Update annotations on a task.

Annotations are metadata key-value pairs stored on the task. Every argument
after the task ID is one change, applied in order:
  key=value   set the annotation key to value (the value may be empty)
  key-        remove the annotation key

The task ID may be a full ID or a unique prefix.

Examples:
  # Set an annotation
  qv annotate task abc123 priority=high

  # Set several annotations at once
  qv annotate task abc123 priority=high area=backend

  # Remove an annotation
  qv annotate task abc123 priority-)";
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
