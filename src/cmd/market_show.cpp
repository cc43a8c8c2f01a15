#include "cmd/commands.h"
#include "cmd/market.h"

namespace cmd {

std::unique_ptr<cli::Command> newMarketShowCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "show <type> <name>";
  c->shortText = "Show details of a community package";
  c->longText =
      "Show detailed information about a community package including\n"
      "its README and metadata.\n"
      "\n"
      "Examples:\n"
      "  qv market show skill code-reviewer\n"
      "  qv market show prompt standup-summary";
  c->args = cli::ExactArgs(2);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
