#include "cmd/commands.h"

namespace cmd {

std::unique_ptr<cli::Command> newWhoamiCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "whoami";
  command->shortText = "Show effective auth context and env overrides";
  command->longText =
      "Show the effective authentication context, including config file\nsettings and environment variable "
      "overrides.\n\nPriority: --context flag > QV_* env vars > config file context.\n\nUseful for "
      "debugging authentication issues in workspace PTY sessions\nwhere QV_AUTH_TOKEN and QV_API_URL "
      "override the config file.\n\nExamples:\n  qv whoami\n  qv whoami --context cc";
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
