#include "cmd/commands.h"
#include "cmd/config.h"

namespace cmd {

std::unique_ptr<cli::Command> newConfigViewCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "view";
  command->shortText = "Display the full config file";
  command->longText =
      "Display the full configuration in YAML-like format.\nShows all contexts with their settings.\n"
      "Sensitive values (tokens, API keys) are partially masked.\n\nExamples:\n  # View full config\n"
      "  qv config view";
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
