#include "cmd/commands.h"
#include "cmd/get.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetEntityCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "entity <uuid>";
  c->aliases = {"entities"};
  c->shortText = "Get any entity by UUID";
  c->longText =
      "Get any type of entity (task, budget, expense, file, kanban board) by its UUID.\n"
      "\n"
      "The command will automatically detect the entity type and display appropriate information.\n"
      "\n"
      "Examples:\n"
      "  qv get entity abc123-def-456-ghi-789";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
