#include "cmd/commands.h"
#include "cmd/delete.h"

namespace cmd {

std::unique_ptr<cli::Command> newDeleteAgentCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "agent <name>";
  c->aliases = {"agents"};
  c->shortText = "Delete an AI agent";
  c->longText =
      "Delete an AI agent by name or ID.\n"
      "\n"
      "Built-in agents (like @qv) cannot be deleted.\n"
      "\n"
      "Examples:\n"
      "  qv delete agent pr-reviewer";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
