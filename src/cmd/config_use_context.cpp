#include "cmd/commands.h"
#include "cmd/config.h"

namespace cmd {

std::unique_ptr<cli::Command> newConfigUseContextCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "use-context CONTEXT_NAME";
  command->args = cli::ExactArgs(1);
  command->shortText = "Set the current context";
  command->longText =
      "Set the current context in the config file.\nAll subsequent commands will use this context.\n\n"
      "Examples:\n  # Switch to work context\n  qv config use-context work\n\n  # Switch to personal context\n"
      "  qv config use-context personal\n\n  # View available contexts first\n  qv config get-contexts\n"
      "  qv config use-context mycontext";
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
