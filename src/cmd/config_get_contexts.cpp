#include "cmd/commands.h"
#include "cmd/config.h"

namespace cmd {

std::unique_ptr<cli::Command> newConfigGetContextsCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "get-contexts";
  command->aliases = {"get-context"};
  command->shortText = "Display all contexts";
  command->longText =
      "Display all contexts from the config file.\nThe current context is marked with an asterisk (*).\n\n"
      "Output columns:\n  CURRENT   Shows * for the active context\n  NAME      Context name\n"
      "  API URL   The API endpoint URL\n  USER      Username or auth type\n\nExamples:\n"
      "  # List all contexts\n  qv config get-contexts\n\n  # Alias\n  qv config get-context";
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
