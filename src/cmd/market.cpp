#include "cmd/market.h"

#include <ostream>
#include <string>

#include "cmd/commands.h"
#include "cmd/published_locations.h"
#include "text/terminal_safe.h"

namespace cmd {

std::unique_ptr<cli::Command> newMarketCommand() {
  auto market = std::make_unique<cli::Command>();
  market->use = "market";
  market->shortText = "Browse and install community skills, prompts, and agents";
  market->longText =
      "Browse, search, and install community-contributed packages (skills, prompts,\n"
      "agents, and bundles) from the Quorvane community registry:\n"
      "  " + std::string(MarketRegistryURL) + "\n"
      "\n"
      "Subcommands:\n"
      "  list      Browse all packages\n"
      "  search    Search by keyword\n"
      "  install   Install a package into your workspace\n"
      "  show      View package details\n"
      "\n"
      "Set QV_MARKET_REGISTRY to override the registry URL (for private registries).\n"
      "\n"
      "Examples:\n"
      "  qv market list\n"
      "  qv market list --type skill\n"
      "  qv market search \"code review\"\n"
      "  qv market install skill code-reviewer\n"
      "  qv market show skill code-reviewer";

  market->addCommand(newMarketListCommand());
  market->addCommand(newMarketSearchCommand());
  market->addCommand(newMarketShowCommand());
  market->addCommand(newMarketInstallCommand());
  return market;
}

void warnSkippedIndexes(const cli::Command& command, const std::vector<std::string>& skipped) {
  for (const std::string& line : skipped) {
    command.err() << "Warning: " << text::DisplayText(line, command.errIsTerminal()) << '\n';
  }
}

}  // namespace cmd
