// Subcommands of `query`, attached by the query command.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cmd {

std::unique_ptr<cli::Command> newQueryBoardCommand();
std::unique_ptr<cli::Command> newQueryHelpCommand();

}  // namespace cmd
