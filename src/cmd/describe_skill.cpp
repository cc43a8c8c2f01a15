#include "cmd/commands.h"
#include "cmd/describe.h"

namespace cmd {

std::unique_ptr<cli::Command> newDescribeSkillCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "skill <name>";
  c->aliases = {"skills"};
  c->shortText = "Show details of a specific skill";
  c->longText =
      "Show detailed information about a skill including its content.\n"
      "\n"
      "Accepts a skill name (slug) or a full UUID.\n"
      "\n"
      "Examples:\n"
      "  qv describe skill my-skill\n"
      "  qv describe skill abc12345-...";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
