/*
 * Runs `market list`. The --type flag goes to the fetch itself, and an empty flag is passed
 * through as it is. Warnings for skipped indexes are printed before anything else. Category and
 * then tag narrow the result, and what is left is printed as the shared table with a count.
 */
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/market.h"
#include "market/registry.h"

namespace cmd {

util::Status runMarketList(cli::Command& command, const cli::Args&) {
  std::vector<std::string> skipped;
  auto packages = market::fetchAllPackages(command.getString("type"), skipped);
  if (!packages) return std::unexpected(packages.error());
  warnSkippedIndexes(command, skipped);
  // Each filter applies only when its flag is non-empty, and it takes the vector by move and
  // replaces it.
  if (const std::string& category = command.getString("category"); !category.empty()) {
    *packages = market::filterByCategory(std::move(*packages), category);
  }
  if (const std::string& tag = command.getString("tag"); !tag.empty()) {
    *packages = market::filterByTag(std::move(*packages), tag);
  }
  // Checked after both filters, so a list that the filters empty out prints this line instead of a
  // header with no rows.
  if (packages->empty()) {
    command.out() << "No packages found.\n";
    return {};
  }
  // The terminal flag from outputOf decides whether registry text is filtered for display.
  const term::Output out = outputOf(command);
  out.stream << formatPackageTable(*packages, out.terminal)
                << fmt::format("\n{} package(s) found.\n", packages->size());
  return {};
}

std::unique_ptr<cli::Command> newMarketListCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "list";
  c->shortText = "List all community packages";
  c->longText =
      "List packages from the Quorvane community registry.\n"
      "\n"
      "Filter by type, category, or tag. Results show name, type, category,\n"
      "description, and author.\n"
      "\n"
      "Examples:\n"
      "  qv market list\n"
      "  qv market list --type skill\n"
      "  qv market list --category development\n"
      "  qv market list --tag testing";
  c->run = runMarketList;
  // An empty default on each of these flags means no filtering by that field.
  c->flags().String("type", "", "", "Filter by type (skill, prompt, agent, bundle)");
  c->flags().String("category", "", "", "Filter by category");
  c->flags().String("tag", "", "", "Filter by tag");
  return c;
}

}  // namespace cmd
