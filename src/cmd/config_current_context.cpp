#include "cmd/commands.h"
#include "cmd/config.h"

namespace cmd {

std::unique_ptr<cli::Command> newConfigCurrentContextCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "current-context";
  command->shortText = "Display the current context";
  command->longText =
      "Display the name of the current context.\nReturns just the context name, useful for scripting.\n\n"
      "Examples:\n  # Show current context\n  qv config current-context\n\n  # Use in scripts\n"
      "  CONTEXT=$(qv config current-context)\n  echo \"Currently using: $CONTEXT\"";
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
