#include "cmd/commands.h"
#include "cmd/get.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetAgentCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "agents [name]";
  c->aliases = {"agent"};
  c->shortText = "List or get AI agents";
  c->longText =
      "List all AI agents (builtin + owned), or get a specific agent by name.\n"
      "\n"
      "AI agents are autonomous workers that run workspace sessions with\n"
      "delegated access. They have prompts, skills, and trigger conditions.\n"
      "\n"
      "Examples:\n"
      "  qv get agents                  # list all agents\n"
      "  qv get agent pr-reviewer       # get a specific agent by name";
  c->args = cli::MaximumNArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
