/*
 * Builds the parent annotate command. It sets no run handler of its own and holds only the task
 * subcommand, attached through a callback.
 */
#include "cmd/annotate.h"
#include "cmd/commands.h"

namespace cmd {

std::unique_ptr<cli::Command> newAnnotateCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "annotate";
  command->shortText = "Update annotations on a resource";
  command->longText = R"(Update annotations on a resource.

Annotations are metadata key-value pairs stored on a resource. An argument
key=value sets an annotation; an argument with a trailing dash (key-)
removes one.

Examples:
  # Set an annotation on a task
  qv annotate task abc123 priority=high

  # Set one annotation and remove another
  qv annotate task abc123 owner=alice reviewed-)";
  // The callback gets this command as the parent, so the task subcommand is attached under
  // annotate by addCommand.
  command->addCommandsLater([](cli::Command& command) {
    command.addCommand(newAnnotateTaskCommand());
  });
  return command;
}

}  // namespace cmd
