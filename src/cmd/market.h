// Subcommands of `market`; market.cpp attaches them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "market/registry.h"

namespace cmd {

std::unique_ptr<cli::Command> newMarketInstallCommand();
std::unique_ptr<cli::Command> newMarketListCommand();
std::unique_ptr<cli::Command> newMarketSearchCommand();
std::unique_ptr<cli::Command> newMarketShowCommand();

// One "Warning: " line on standard error per index that `list` or `search`
// had to skip.
void warnSkippedIndexes(const cli::Command& command, const std::vector<std::string>& skipped);

// "%-20s  %-7s  %-18s  %s" rows of name, type, category and description,
// under a header: the table of `market list` and `market search`. Registry
// text passes the terminal filter when `toTerminal`.
std::string formatPackageTable(const std::vector<market::RegistryPackage>& packages, bool toTerminal);

}  // namespace cmd
