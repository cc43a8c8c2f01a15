// Subcommands of `market`; market.cpp attaches them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"

namespace cmd {

std::unique_ptr<cli::Command> newMarketInstallCommand();
std::unique_ptr<cli::Command> newMarketListCommand();
std::unique_ptr<cli::Command> newMarketSearchCommand();
std::unique_ptr<cli::Command> newMarketShowCommand();

// One "Warning: " line on standard error per index that `list` or `search`
// had to skip.
void warnSkippedIndexes(const cli::Command& command, const std::vector<std::string>& skipped);

}  // namespace cmd
