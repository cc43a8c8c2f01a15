#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/registry_aliases.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetIncomeCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "income [id]";
  c->aliases = registryAliases("income");
  c->shortText = "Display one or many incomes";
  c->longText =
      "Display one or many incomes in table format.\n"
      "\n"
      "If an ID (or prefix) is given, shows that single income.\n"
      "Otherwise, lists all incomes.\n"
      "\n"
      "Output columns: ID, AMOUNT, CURRENCY, TITLE, SOURCE, DATE\n"
      "\n"
      "Examples:\n"
      "  qv get income\n"
      "  qv get income abc12345\n"
      "  qv get income --all";
  c->args = cli::MaximumNArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
