#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/registry_aliases.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetExpenseCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "expense [id]";
  c->aliases = registryAliases("expense");
  c->shortText = "Display one or many expenses";
  c->longText =
      "Display one or many expenses in table format.\n"
      "\n"
      "If an ID (or prefix) is given, shows that single expense.\n"
      "Otherwise, lists all expenses.\n"
      "\n"
      "Output columns: ID, AMOUNT, CURRENCY, TITLE, DATE\n"
      "\n"
      "Examples:\n"
      "  qv get expense\n"
      "  qv get expense abc12345";
  c->args = cli::MaximumNArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
