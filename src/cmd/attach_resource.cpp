#include "cmd/attach.h"
#include "cmd/commands.h"

namespace cmd {

std::unique_ptr<cli::Command> newAttachResourceCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "resource <resource-id> --entity-type <type> --entity-id <id>";
  command->args = cli::ExactArgs(1);
  command->shortText = "Attach an existing resource to an entity";
  command->longText = R"(Attach an existing resource to an entity.

The resource must already be uploaded (see "qv upload resource"). The entity
is named by its type (--entity-type, -t) and its ID (--entity-id, -e). For
tasks (entity type todolist) the entity ID may be a unique prefix; other
entity IDs are used as typed.

Examples:
  # Attach a resource to a task
  qv attach resource <resource-id> --entity-type todolist --entity-id abc123

  # The same with short flags
  qv attach resource <resource-id> -t todolist -e abc123

  # Attach a receipt to an expense
  qv attach resource <resource-id> -t expense -e <expense-id>)";
  command->flags().String("entity-type", "t", "", "Entity type to attach to (e.g., todolist, expense)").markRequired();
  command->flags().String("entity-id", "e", "", "Entity ID to attach to").markRequired();
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
