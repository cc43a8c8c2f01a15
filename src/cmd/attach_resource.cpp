#include <fmt/format.h>

#include "cmd/attach.h"
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "resolve/resolve.h"

namespace cmd {

util::Status runAttachResource(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());

  // Indexing is sound because the command accepts exactly one positional argument.
  const std::string& resourceID = args[0];
  const std::string entityType = command.getString("entity-type");
  std::string entityID = command.getString("entity-id");
  // Only tasks can be looked up by prefix; other kinds are left to the service.
  if (entityType == "todolist") {
    auto resolved = resolve::TaskID(*client, entityID);
    if (!resolved) return util::wrap("failed to resolve entity ID", resolved.error());
    entityID = *resolved;
  }

  std::ostream& out = command.out();
  // A canonical UUID string is 36 characters, so a shorter one, such as a 12-character prefix, is
  // sent to the service unchanged with only a note, since resource IDs are never resolved here.
  if (resourceID.size() < 36) {
    out << fmt::format("Using resource ID: {} (partial IDs may not resolve)\n", resourceID);
  }
  if (auto attached = client->AttachResourceToEntity(resourceID, entityType, entityID); !attached) {
    return util::wrap("failed to attach resource", attached.error());
  }
  // The entity ID printed is the resolved one, so a task given by prefix shows with its full ID.
  out << fmt::format("Attached resource {} to {}/{}\n", resourceID, entityType, entityID);
  return {};
}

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
  command->run = runAttachResource;
  return command;
}

}  // namespace cmd
