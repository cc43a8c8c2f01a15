#include "cmd/commands.h"
#include "cmd/get.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetPromptCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "prompts [id]";
  c->aliases = {"prompt"};
  c->shortText = "List or get workspace prompts";
  c->longText =
      "List all workspace prompts, or get a specific prompt by ID.\n"
      "\n"
      "Workspace prompts are short instruction templates used in workspace sessions\n"
      "to direct AI agents. They support {{taskId}} variable substitution.\n"
      "\n"
      "Examples:\n"
      "  qv get prompts                   # list all prompts\n"
      "  qv get prompts --tag builtin     # list prompts filtered by tag\n"
      "  qv get prompt abc12345           # get a specific prompt by ID prefix";
  c->args = cli::MaximumNArgs(1);
  c->run = notImplemented;
  c->flags().String("tag", "", "", "Filter prompts by tag");
  return c;
}

}  // namespace cmd
