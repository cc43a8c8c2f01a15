#include "cmd/commands.h"
#include "cmd/market.h"

namespace cmd {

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
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
