#include "cmd/commands.h"
#include "cmd/config.h"

namespace cmd {

std::unique_ptr<cli::Command> newConfigRenameContextCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "rename-context OLD_NAME NEW_NAME";
  command->args = cli::ExactArgs(2);
  command->shortText = "Rename a context";
  command->longText =
      "Rename an existing context.\nIf the renamed context is the current context, the current context is "
      "updated.\n\nExamples:\n  # Rename a context\n  qv config rename-context dev development\n\n"
      "  # Rename current context\n  qv config rename-context work work-prod";
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
