#include "cmd/commands.h"
#include "cmd/config.h"

namespace cmd {

std::unique_ptr<cli::Command> newConfigDeleteContextCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "delete-context CONTEXT_NAME";
  command->aliases = {"unset-context"};
  command->args = cli::ExactArgs(1);
  command->shortText = "Delete a context";
  command->longText =
      "Delete a context from the config file.\nIf the deleted context was the current context, switches to "
      "the first available context.\n\nExamples:\n  # Delete a context\n  qv config delete-context "
      "old-server\n\n  # Using alias\n  qv config unset-context old-server\n\n  # Check contexts before "
      "deleting\n  qv config get-contexts\n  qv config delete-context unwanted";
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
