#include "cmd/commands.h"
#include "cmd/describe.h"
#include "cmd/registry_aliases.h"

namespace cmd {

std::unique_ptr<cli::Command> newDescribeAccountCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "account <id>";
  c->aliases = registryAliases("account");
  c->shortText = "Show details of a specific account";
  c->longText =
      "Show detailed information about an account.\n"
      "\n"
      "The <id> argument accepts a full UUID or a unique prefix.\n"
      "\n"
      "Examples:\n"
      "  qv describe account abc12345\n"
      "  qv describe account 12345678-1234-1234-1234-123456789012";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
