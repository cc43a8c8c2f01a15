/*
 * Builds the `bind` group command: its help text describes what binding to a board or project
 * does, and the `task` subcommand, added through the deferred hook, carries the flags and the
 * work.
 */
#include "cmd/bind.h"
#include "cmd/commands.h"

namespace cmd {

std::unique_ptr<cli::Command> newBindCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "bind";
  command->shortText = "Bind a resource to a board or project";
  command->longText = R"(Bind a resource to a board or project.

Binding a task to a board shares it read-write with the board's group and
adds the board's default tags to it. Binding a task to a project links the
two through the task's qv.projects metadata.

Examples:
  qv bind task abc123 --board "Sprint Board"
  qv bind task abc123 --project website)";
  command->addCommandsLater([](cli::Command& command) {
    command.addCommand(newBindTaskCommand());
  });
  return command;
}

}  // namespace cmd
