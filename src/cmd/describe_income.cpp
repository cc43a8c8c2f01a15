#include "cmd/commands.h"
#include "cmd/describe.h"
#include "cmd/registry_aliases.h"

namespace cmd {

std::unique_ptr<cli::Command> newDescribeIncomeCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "income <id>";
  c->aliases = registryAliases("income");
  c->shortText = "Show details of a specific income";
  c->longText =
      "Show detailed information about an income.\n"
      "\n"
      "The <id> argument accepts a full UUID or a unique prefix.\n"
      "\n"
      "Examples:\n"
      "  qv describe income abc12345\n"
      "  qv describe income abc12345 -o apply";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
