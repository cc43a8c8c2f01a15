/*
 * Prints the name of the current context, or a notice when none is set.
 */
#include "cmd/config.h"

#include <ostream>


namespace cmd {

util::Status runConfigCurrentContext(cli::Command& command, const cli::Args&) {
  auto config = loadConfig(command);
  if (!config) return std::unexpected(config.error());
  // Both branches print to standard output and succeed, so a script capturing the output gets the
  // notice text rather than an empty string when no context is set.
  if (config->current_context.empty()) {
    command.out() << "No current context set.\n";
  } else {
    command.out() << config->current_context << "\n";
  }
  return {};
}

std::unique_ptr<cli::Command> newConfigCurrentContextCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "current-context";
  command->shortText = "Display the current context";
  command->longText =
      "Display the name of the current context.\nReturns just the context name, useful for scripting.\n\n"
      "Examples:\n  # Show current context\n  qv config current-context\n\n  # Use in scripts\n"
      "  CONTEXT=$(qv config current-context)\n  echo \"Currently using: $CONTEXT\"";
  command->run = runConfigCurrentContext;
  return command;
}

}  // namespace cmd
