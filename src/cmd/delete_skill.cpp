#include "cmd/commands.h"
#include "cmd/delete.h"

namespace cmd {

std::unique_ptr<cli::Command> newDeleteSkillCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "skill <name>";
  c->aliases = {"skills"};
  c->shortText = "Delete a skill";
  c->longText =
      "Delete a skill by name or ID.\n"
      "\n"
      "Accepts a skill name (slug) or a full UUID.\n"
      "Built-in skills (editable: false) cannot be deleted.\n"
      "\n"
      "Examples:\n"
      "  qv delete skill my-skill";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
