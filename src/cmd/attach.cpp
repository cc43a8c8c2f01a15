/*
 * Builds the `attach` group command, which holds only help text; the `resource` subcommand, added
 * through the deferred hook, declares the flags and does the linking.
 */
#include "cmd/attach.h"
#include "cmd/commands.h"

namespace cmd {

std::unique_ptr<cli::Command> newAttachCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "attach";
  command->shortText = "Attach resources to entities";
  command->longText = R"(Attach resources to entities.

Links a file resource that is already uploaded to an entity such as a task
or an expense.

Examples:
  qv attach resource <resource-id> --entity-type todolist --entity-id abc123
  qv attach resource <resource-id> -t expense -e <expense-id>)";
  command->addCommandsLater([](cli::Command& command) {
    command.addCommand(newAttachResourceCommand());
  });
  return command;
}

}  // namespace cmd
