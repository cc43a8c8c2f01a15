#include "cmd/commands.h"
#include "config/config.h"

namespace cmd {

std::unique_ptr<cli::Command> newLoginCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "login";
  command->shortText = "Authenticate with Quorvane API";
  command->longText = R"(Authenticate with the Quorvane API and save the token to a context.

Use --name (-n) to create and name a context in one step; without it the
credentials go to the current context ("default" when there is none), which
becomes the current context. The username and password are asked for when
they are not given as flags.

Examples:
  # Interactive login
  qv login

  # Login with flags
  qv login -u alice -p secret

  # Login to an API URL and save it as a named context
  qv login --api-url https://qv.example.com/api/v1 -n work

  # The same with --context
  qv login --api-url https://qv.example.com/api/v1 --context work

  # Login to the current context
  qv login -u alice)";
  command->flags().String("api-url", "", "", "API URL (default: " + std::string(config::kDefaultAPIURL) + ")");
  command->flags().String("username", "u", "", "Username");
  command->flags().String("password", "p", "", "Password");
  command->flags().String("name", "n", "", "Name for the context to save credentials to");
  // Names the context to write; as a local flag it hides the root's
  // --context, so logging in never switches the context override.
  command->flags().String("context", "", "", "Context name (alias for --name)").markHidden();
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
