#include "cmd/commands.h"
#include "cmd/describe.h"

namespace cmd {

std::unique_ptr<cli::Command> newDescribeAgentCLICommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "agent-cli <name>";
  c->aliases = {"agent-clis"};
  c->shortText = "Show details of a specific agent CLI";
  c->longText =
      "Show detailed information about an agent CLI configuration.\n"
      "\n"
      "Accepts a name (slug) or a full UUID.\n"
      "\n"
      "Examples:\n"
      "  qv describe agent-cli claude\n"
      "  qv describe agent-cli abc12345-...";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
