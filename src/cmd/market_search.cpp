/*
 * Runs `market search`. The query is split into lowercase terms, packages of every type are
 * fetched, any skipped indexes are warned about, and the packages are handed to
 * market::rankPackages. The ranked result is printed as the shared table, followed by a count that
 * quotes the query as the user typed it.
 */
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/market.h"
#include "market/registry.h"
#include "text/utf8.h"
#include "util/quote.h"

namespace cmd {
namespace {

// Splits on runs of the six ASCII blank characters after lowercasing, so "  Code\tReview " gives
// {"code", "review"}. Any other byte, a no-break space included, stays inside a term.
std::vector<std::string> searchTerms(std::string_view query) {
  const std::string lower = text::ToLower(query);
  std::vector<std::string> terms;
  std::size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < lower.size()) {
    while (i < lower.size() && blank(lower[i])) ++i;
    std::size_t start = i;
    while (i < lower.size() && !blank(lower[i])) ++i;
    // Only a non-empty run becomes a term, which covers blanks at the end of the query.
    if (i > start) terms.push_back(lower.substr(start, i - start));
  }
  return terms;
}

}  // namespace

util::Status runMarketSearch(cli::Command& command, const cli::Args& args) {
  const std::string& query = args[0];
  const std::vector<std::string> terms = searchTerms(query);
  // A query made only of blanks gives no terms and fails here rather than matching everything.
  if (terms.empty()) return util::fail("empty search query");
  std::vector<std::string> skipped;
  // The empty type asks for packages of all types; search has no --type flag.
  auto packages = market::fetchAllPackages("", skipped);
  if (!packages) return std::unexpected(packages.error());
  warnSkippedIndexes(command, skipped);
  // Which packages match and in what order is decided entirely by rankPackages. An empty result
  // means no package matched any term.
  const std::vector<market::RegistryPackage> ranked = market::rankPackages(*packages, terms);
  if (ranked.empty()) {
    command.out() << fmt::format("No packages matching {} found.\n", util::quote(query));
    return {};
  }
  const term::Output out = outputOf(command);
  out.stream << formatPackageTable(ranked, out.terminal)
                << fmt::format("\n{} result(s) for {}.\n", ranked.size(), util::quote(query));
  return {};
}

std::unique_ptr<cli::Command> newMarketSearchCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "search <query>";
  c->shortText = "Search community packages by keyword";
  c->longText =
      "Search for packages in the community registry by keyword.\n"
      "\n"
      "The search matches against name, description, tags, and category.\n"
      "Results are ranked by relevance (name match > tag match > description match).\n"
      "\n"
      "Examples:\n"
      "  qv market search \"code review\"\n"
      "  qv market search testing\n"
      "  qv market search api";
  c->args = cli::ExactArgs(1);
  c->run = runMarketSearch;
  return c;
}

}  // namespace cmd
