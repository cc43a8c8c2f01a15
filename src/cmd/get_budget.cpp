#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/registry_aliases.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetBudgetCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "budget [id]";
  c->aliases = registryAliases("budget");
  c->shortText = "Display one or many budgets";
  c->longText =
      "Display one or many budgets in table format.\n"
      "\n"
      "If an ID (or prefix) is given, shows that single budget.\n"
      "Otherwise, lists all budgets.\n"
      "\n"
      "Output columns: ID, NAME, AMOUNT, CURRENCY, STARTS, PLANS\n"
      "\n"
      "Examples:\n"
      "  qv get budget\n"
      "  qv get budget abc12345";
  c->args = cli::MaximumNArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
