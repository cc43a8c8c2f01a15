#include "cmd/commands.h"
#include "cmd/describe.h"

namespace cmd {

std::unique_ptr<cli::Command> newDescribeAgentCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "agent <name>";
  c->aliases = {"agents"};
  c->shortText = "Show details of a specific AI agent";
  c->longText =
      "Show detailed information about an AI agent including its prompt and config.\n"
      "\n"
      "Accepts an agent name (slug) or a full UUID.\n"
      "\n"
      "Examples:\n"
      "  qv describe agent pr-reviewer\n"
      "  qv describe agent qv";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
