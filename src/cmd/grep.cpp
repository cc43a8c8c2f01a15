/*
 * Builds the `grep` group command, which carries only help text and gets the task search
 * subcommand as its child through the callback given to addCommandsLater.
 */
#include "cmd/commands.h"
#include "cmd/grep.h"

namespace cmd {

std::unique_ptr<cli::Command> newGrepCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "grep";
  command->shortText = "Search resources by keyword";
  command->longText = R"(Full-text search across resources.

Examples:
  qv grep task "refactor"
  qv grep task "API migration" --status todo)";
  command->addCommandsLater([](cli::Command& command) {
    command.addCommand(newGrepTaskCommand());
  });
  return command;
}

}  // namespace cmd
