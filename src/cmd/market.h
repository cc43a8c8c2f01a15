// Subcommands of `market`; market.cpp attaches them.
#pragma once

#include <memory>

#include "cli/command.h"

namespace cmd {

std::unique_ptr<cli::Command> newMarketInstallCommand();
std::unique_ptr<cli::Command> newMarketListCommand();
std::unique_ptr<cli::Command> newMarketSearchCommand();
std::unique_ptr<cli::Command> newMarketShowCommand();

}  // namespace cmd
