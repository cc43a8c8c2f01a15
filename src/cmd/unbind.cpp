/*
 * Builds the unbind group command, which has no handler of its own; its single task subcommand is
 * attached later through a deferred callback.
 */
#include "cmd/commands.h"
#include "cmd/unbind.h"

namespace cmd {

std::unique_ptr<cli::Command> newUnbindCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "unbind";
  command->shortText = "Unbind a resource from a project";
  command->longText = R"(Unbind a resource from a project.

Removes the project link that "qv bind" stored in the task's qv.projects
metadata.

Examples:
  qv unbind task abc123 --project website)";
  command->addCommandsLater([](cli::Command& command) {
    command.addCommand(newUnbindTaskCommand());
  });
  return command;
}

}  // namespace cmd
