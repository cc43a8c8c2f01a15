#include "cmd/commands.h"
#include "cmd/config.h"

namespace cmd {

std::unique_ptr<cli::Command> newConfigSetContextCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "set-context CONTEXT_NAME";
  command->args = cli::ExactArgs(1);
  command->shortText = "Create or update a context";
  command->longText = R"(Create or update a context in the config file.

This only configures the context entry; it does not authenticate. Run
"qv login" afterwards to log in with the context. Only the flags given
change the context: an existing value is never cleared.

Examples:
  # Create a context with an API URL
  qv config set-context work --api-url https://qv.example.com/api/v1

  # Create a context with an API key (for automation)
  qv config set-context ci --api-url https://qv.example.com/api/v1 --api-key qv_0123456789abcdef

  # Update an existing context
  qv config set-context work --user alice)";
  command->flags().String("api-url", "", "", "API URL for the context");
  command->flags().String("api-key", "", "", "API key for the context");
  command->flags().String("user", "", "", "Username for display");
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
