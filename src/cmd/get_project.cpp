#include "cmd/commands.h"
#include "cmd/get.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetProjectCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "project [id]";
  c->aliases = {"projects", "p"};
  c->shortText = "List or get projects";
  c->longText =
      "List all projects, or get a specific project by ID prefix.\n"
      "\n"
      "Projects are first-class entities that boards can reference for cwd,\n"
      "git remote URL, and other workspace configuration.\n"
      "\n"
      "Examples:\n"
      "  qv get project                  # list all projects\n"
      "  qv get project abc12345         # get a specific project by ID prefix";
  c->args = cli::MaximumNArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
