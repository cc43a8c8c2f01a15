#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/registry_aliases.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetAccountCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "account [id]";
  c->aliases = registryAliases("account");
  c->shortText = "Display one or many accounts";
  c->longText =
      "Display one or many accounts in table format.\n"
      "\n"
      "If an ID (or prefix) is given, shows that single account.\n"
      "Otherwise, lists all accounts.\n"
      "\n"
      "Output columns: ID, NAME, BALANCE, CURRENCY, OFF_BUDGET, TAGS\n"
      "\n"
      "Examples:\n"
      "  qv get account\n"
      "  qv get account abc12345";
  c->args = cli::MaximumNArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
