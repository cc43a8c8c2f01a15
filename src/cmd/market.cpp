/*
 * Builds the `market` command, whose four subcommands are attached only when asked for, and holds
 * the two helpers that `list` and `search` share. Both commands fetch packages, pass any
 * skipped-index lines to warnSkippedIndexes, and then print formatPackageTable's result. The table
 * pads each column by display width rather than by bytes, so names with multi-byte characters
 * still line up.
 */
#include "cmd/market.h"

#include <ostream>
#include <string>

#include "cmd/commands.h"
#include "market/published_locations.h"
#include "cmd/table_writer.h"
#include "text/terminal_safe.h"
#include "text/utf8.h"

namespace cmd {
namespace {

// "%-Ns": the text, then spaces up to `width` characters.
void appendPadded(std::string& out, std::string_view text, int width) {
  out += text;
  // A text as wide as `width` or wider gets no padding and is not cut, so later columns shift
  // right. For example, "NAME" (4 wide) in a width of 20 gets 16 spaces.
  if (int shown = displayWidth(text); shown < width) out.append(static_cast<std::size_t>(width - shown), ' ');
}

}  // namespace

std::unique_ptr<cli::Command> newMarketCommand() {
  auto market = std::make_unique<cli::Command>();
  market->use = "market";
  market->shortText = "Browse and install community skills, prompts, and agents";
  market->longText =
      "Browse, search, and install community-contributed packages (skills, prompts,\n"
      "agents, and bundles) from the Quorvane community registry:\n"
      "  " + std::string(market::MarketRegistryURL) + "\n"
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

  market->addCommandsLater([](cli::Command& market) {
    market.addCommand(newMarketListCommand());
    market.addCommand(newMarketSearchCommand());
    market.addCommand(newMarketShowCommand());
    market.addCommand(newMarketInstallCommand());
  });
  return market;
}

// Each line passes the terminal filter only when standard error is a terminal; otherwise it is
// written as it is.
void warnSkippedIndexes(const cli::Command& command, const std::vector<std::string>& skipped) {
  for (const std::string& line : skipped) {
    command.err() << "Warning: " << text::DisplayText(line, command.errIsTerminal()) << '\n';
  }
}

std::string formatPackageTable(const std::vector<market::RegistryPackage>& packages, bool toTerminal) {
  auto row = [](std::string& out, std::string_view name, std::string_view type, std::string_view category,
                std::string_view description) {
    appendPadded(out, name, 20);
    out += "  ";
    appendPadded(out, type, 7);
    out += "  ";
    appendPadded(out, category, 18);
    out += "  ";
    out += description;
    out += '\n';
  };
  std::string out;
  // The header goes through the same padding as the data rows, so its labels sit over their
  // columns.
  row(out, "NAME", "TYPE", "CATEGORY", "DESCRIPTION");
  for (const market::RegistryPackage& p : packages) {
    // The description is cut to 50 by text::Truncate before filtering, and as the last column it
    // is never padded.
    row(out, text::DisplayText(p.entry.name, toTerminal), p.type, text::DisplayText(p.entry.category, toTerminal),
        text::DisplayText(text::Truncate(p.entry.description, 50), toTerminal));
  }
  return out;
}

}  // namespace cmd
