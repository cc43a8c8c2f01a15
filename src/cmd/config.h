// Subcommands of `config`, attached by its group command.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cmd {

std::unique_ptr<cli::Command> newConfigCurrentContextCommand();
std::unique_ptr<cli::Command> newConfigDeleteContextCommand();
std::unique_ptr<cli::Command> newConfigGetContextsCommand();
std::unique_ptr<cli::Command> newConfigRenameContextCommand();
std::unique_ptr<cli::Command> newConfigSetContextCommand();
std::unique_ptr<cli::Command> newConfigUseContextCommand();
std::unique_ptr<cli::Command> newConfigViewCommand();

}  // namespace cmd
