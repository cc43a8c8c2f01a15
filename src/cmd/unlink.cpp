/*
 * Builds the unlink group command with no handler of its own; the task subcommand, which does
 * peer, parent and subtask unlinking, is attached through a deferred callback.
 */
#include "cmd/commands.h"
#include "cmd/unlink.h"

namespace cmd {

std::unique_ptr<cli::Command> newUnlinkCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "unlink";
  command->shortText = "Remove links between resources";
  command->longText = R"(Remove links between resources.

Without flags, removes the peer link between two tasks. --parent clears the
parent of the task; --subtask clears the parent of each listed child task.

Examples:
  qv unlink task abc123 def456
  qv unlink task abc123 --parent
  qv unlink task abc123 def456 ghi789 --subtask)";
  command->addCommandsLater([](cli::Command& command) {
    command.addCommand(newUnlinkTaskCommand());
  });
  return command;
}

}  // namespace cmd
