/*
 * Builds the `link` group command, whose help text sums up the three modes of the task subcommand;
 * that subcommand is attached as its one child through the callback passed to addCommandsLater.
 */
#include "cmd/commands.h"
#include "cmd/link.h"

namespace cmd {

std::unique_ptr<cli::Command> newLinkCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "link";
  command->shortText = "Link resources together";
  command->longText = R"(Link resources together.

Links between tasks are bidirectional by default. With --parent the second
task becomes the parent of the first (<child-id> <parent-id>); with --subtask
the tasks after the first become its subtasks (<parent-id> <child-id>...).

Examples:
  qv link task abc123 def456
  qv link task abc123 def456 --parent
  qv link task abc123 def456 ghi789 --subtask)";
  command->addCommandsLater([](cli::Command& command) {
    command.addCommand(newLinkTaskCommand());
  });
  return command;
}

}  // namespace cmd
