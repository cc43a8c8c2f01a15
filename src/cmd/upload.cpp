/*
 * Builds the upload group command with no handler; its resource subcommand, which does the actual
 * file upload, is attached through a deferred callback.
 */
#include "cmd/commands.h"

namespace cmd {

std::unique_ptr<cli::Command> newUploadCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "upload";
  command->shortText = "Upload resources";
  command->longText = R"(Upload resources to Quorvane.

Examples:
  qv upload resource ./receipt.png
  qv upload resource ./design.pdf -t todolist -e abc123
  qv upload resource ./backup.sql --context prod)";
  command->addCommandsLater([](cli::Command& command) {
    command.addCommand(newUploadResourceCommand());
  });
  return command;
}

}  // namespace cmd
