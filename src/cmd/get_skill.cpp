#include "cmd/commands.h"
#include "cmd/get.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetSkillCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "skills [name]";
  c->aliases = {"skill"};
  c->shortText = "List or get skills";
  c->longText =
      "List all skills, or get a specific skill by name.\n"
      "\n"
      "Skills are group-scoped capability definitions containing prompt content.\n"
      "Use --tag to filter by tag when listing.\n"
      "\n"
      "Examples:\n"
      "  qv get skills                  # list all skills\n"
      "  qv get skills --tag ai         # list skills filtered by tag\n"
      "  qv get skill my-skill          # get a specific skill by name";
  c->args = cli::MaximumNArgs(1);
  c->run = notImplemented;
  c->flags().String("tag", "", "", "Filter skills by tag");
  return c;
}

}  // namespace cmd
