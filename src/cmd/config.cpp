/*
 * Builds the `config` group command and gives its subcommands shared loading and saving that
 * prefix errors with what failed. The group sets no handler of its own; its seven subcommands are
 * attached through addCommandsLater.
 */
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/config.h"

namespace cmd {

util::Result<config::Config> loadConfig(const cli::Command& command) {
  // The selection comes from the run this command belongs to, so the load sees the same selection
  // as the rest of that run.
  auto loaded = config::Load(selectionOf(command));
  if (!loaded) return util::wrap("failed to load config", loaded.error());
  return loaded;
}

util::Status saveConfig(const config::Config& config) {
  // Success returns an empty status; a failure keeps the underlying error behind the added
  // message.
  if (auto saved = config::Save(config); !saved) return util::wrap("failed to save config", saved.error());
  return {};
}

std::unique_ptr<cli::Command> newConfigCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "config";
  command->shortText = "Manage qv configuration";
  command->longText = R"(Manage qv configuration.

Contexts let you work with several accounts and API endpoints: each context
holds an API URL and the credentials for it, and one of them is the current
context that every command uses unless --context names another.

Examples:
  # List all contexts
  qv config get-contexts

  # Create a context, then log in to it
  qv config set-context work --api-url https://qv.example.com/api/v1
  qv login --context work

  # Switch to another context
  qv config use-context work

  # Show the whole configuration
  qv config view

Configuration file: ~/.config/qv/config.yaml)";
  // The subcommands are built inside this callback rather than here, and are added in alphabetical
  // order.
  command->addCommandsLater([](cli::Command& command) {
    command.addCommand(newConfigCurrentContextCommand());
    command.addCommand(newConfigDeleteContextCommand());
    command.addCommand(newConfigGetContextsCommand());
    command.addCommand(newConfigRenameContextCommand());
    command.addCommand(newConfigSetContextCommand());
    command.addCommand(newConfigUseContextCommand());
    command.addCommand(newConfigViewCommand());
  });
  return command;
}

}  // namespace cmd
