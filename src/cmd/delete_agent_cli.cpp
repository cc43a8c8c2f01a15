#include "cmd/commands.h"
#include "cmd/delete.h"

namespace cmd {

std::unique_ptr<cli::Command> newDeleteAgentCLICommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "agent-cli <name>";
  c->aliases = {"agent-clis"};
  c->shortText = "Delete an agent CLI";
  c->longText =
      "Delete an agent CLI by name or ID.\n"
      "\n"
      "Accepts a name (slug) or a full UUID.\n"
      "Built-in agent CLIs cannot be deleted.\n"
      "\n"
      "Examples:\n"
      "  qv delete agent-cli my-custom-cli";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
