#include "cmd/commands.h"
#include "cmd/get.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetAgentCLICommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "agent-clis [name]";
  c->aliases = {"agent-cli"};
  c->shortText = "List or get agent CLIs";
  c->longText =
      "List all agent CLI configurations, or get a specific one by name.\n"
      "\n"
      "Agent CLIs define the launch command used for agent workspace sessions.\n"
      "Built-in CLIs (claude, codex, aider) are always available.\n"
      "\n"
      "Examples:\n"
      "  qv get agent-clis                  # list all agent CLIs\n"
      "  qv get agent-cli claude            # get a specific agent CLI by name";
  c->args = cli::MaximumNArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
