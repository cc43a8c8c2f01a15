#include "cmd/commands.h"
#include "cmd/delete.h"

namespace cmd {

std::unique_ptr<cli::Command> newDeleteProjectCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "project <id>";
  c->aliases = {"projects"};
  c->shortText = "Delete a project";
  c->longText =
      "Delete a project by ID.\n"
      "\n"
      "The <id> argument accepts a full UUID or a unique prefix.\n"
      "\n"
      "Examples:\n"
      "  qv delete project abc12345";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
