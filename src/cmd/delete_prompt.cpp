#include "cmd/commands.h"
#include "cmd/delete.h"

namespace cmd {

std::unique_ptr<cli::Command> newDeletePromptCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "prompt <id>";
  c->aliases = {"prompts"};
  c->shortText = "Delete a workspace prompt";
  c->longText =
      "Delete a workspace prompt by ID.\n"
      "\n"
      "Built-in prompts cannot be deleted.\n"
      "\n"
      "Examples:\n"
      "  qv delete prompt abc12345";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
