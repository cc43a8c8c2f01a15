#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/registry_aliases.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetTaskCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "task [id]";
  c->aliases = registryAliases("task");
  c->shortText = "Display one or many tasks";
  c->args = cli::MaximumNArgs(1);
  c->run = notImplemented;
  c->flags().String("status", "", "", "Filter by status (todo, in-progress, done)");
  return c;
}

}  // namespace cmd
