#include "cmd/commands.h"
#include "cmd/describe.h"
#include "cmd/registry_aliases.h"

namespace cmd {

std::unique_ptr<cli::Command> newDescribeBudgetCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "budget <id>";
  c->aliases = registryAliases("budget");
  c->shortText = "Show details of a specific budget";
  c->longText =
      "Show detailed information about a budget, including plans and adjustments.\n"
      "\n"
      "The <id> argument accepts a full UUID or a unique prefix.\n"
      "\n"
      "Examples:\n"
      "  qv describe budget abc12345\n"
      "  qv describe budget 12345678-1234-1234-1234-123456789012";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
