/*
 * Builds the sync parent command, which carries only help text; its resource subcommand is
 * attached by addCommandsLater when the tree first needs it.
 */
#include "cmd/commands.h"

namespace cmd {

std::unique_ptr<cli::Command> newSyncCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "sync";
  command->shortText = "Sync local data to Quorvane";
  command->longText = R"(Sync local files and folders to Quorvane resource storage.

Examples:
  qv sync resource ./photos
  qv sync resource ./photos --context prod
  qv sync resource ./photos --dry-run)";
  command->addCommandsLater([](cli::Command& command) {
    command.addCommand(newSyncResourceCommand());
  });
  return command;
}

}  // namespace cmd
