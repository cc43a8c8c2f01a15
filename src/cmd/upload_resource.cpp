// upload resource: one local file as a resource, optionally in a virtual
// folder and attached to an entity.
#include <optional>
#include <ostream>
#include <string>

#include <fmt/format.h>

#include "api/client.h"
#include "api/json_value.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/value_format.h"
#include "cmd/client_factory.h"
#include "resolve/resolve.h"
#include "cmd/task_views.h"
#include "text/terminal_safe.h"
#include "upload/resource_upload.h"

namespace cmd {

// Resolves the attachment target, normalizes the folder, uploads the file and prints a summary of
// what the service stored; each failure returns before any later step.
util::Status runUploadResource(cli::Command& command, const cli::Args& args) {
  const std::string& path = args[0];
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());

  std::string entityType = command.getString("entity-type");
  std::string entityId = command.getString("entity-id");
  if (entityType.empty() != entityId.empty()) {
    return util::fail("both --entity-type and --entity-id must be provided together");
  }
  const bool attach = !entityType.empty();
  if (attach && entityType == "todolist") {
    auto resolved = resolve::TaskID(*client, entityId);
    if (!resolved) return util::wrap("failed to resolve entity ID", resolved.error());
    entityId = std::move(*resolved);
  }
  std::optional<std::string> folder;
  // An empty --folder leaves the folder unset rather than passing an empty path.
  if (const std::string& typed = command.getString("folder"); !typed.empty()) folder = upload::normalizeFolderPath(typed);

  const auto [out, terminal] = outputOf(command);
  // The progress line includes the local path, so it is filtered, and it is flushed so it appears
  // before the upload call blocks.
  out << text::DisplayText(fmt::format("Uploading {}...\n", path), terminal) << std::flush;
  // Entity type and ID are passed together or not at all, matching the check above; the last
  // argument is an empty JSON value.
  auto uploaded = client->UploadFileWithOptions(path, attach ? std::optional(entityType) : std::nullopt,
                                                attach ? std::optional(entityId) : std::nullopt, folder,
                                                api::JsonValue());
  if (!uploaded) return util::wrap("upload failed", uploaded.error());

  std::string text = fmt::format("Uploaded: {}\n  ID:   {}\n  Size: {}\n  MIME: {}\n", uploaded->originalName,
                                 uploaded->id, humanFileSize(uploaded->fileSize), uploaded->mimeType);
  // A path that is empty or the root "/" is left out, so only files placed in a folder show a Path
  // line.
  if (!uploaded->path.empty() && uploaded->path != "/") text += fmt::format("  Path: {}\n", uploaded->path);
  if (attach) text += fmt::format("  Attached to: {}/{}\n", entityType, entityId);
  // The whole summary is filtered once, since the name, MIME type and path come from the service.
  out << text::DisplayText(text, terminal);
  return {};
}

std::unique_ptr<cli::Command> newUploadResourceCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "resource <file-path>";
  command->args = cli::ExactArgs(1);
  command->shortText = "Upload a file as a resource";
  command->longText = R"(Upload a file to Quorvane as a resource.

Attach the resource to an entity with --entity-type and --entity-id, and
place it under a virtual folder path with --folder.

Examples:
  qv upload resource ./receipt.png
  qv upload resource ./backup.sql --folder /system/backup
  qv upload resource ./design.pdf --entity-type todolist --entity-id abc123
  qv upload resource ./photo.jpg -t todolist -e abc123
  qv upload resource ./notes.md --folder /projects/alpha -t todolist -e abc123
  qv upload resource ./report.pdf --context staging)";
  command->flags().String("entity-type", "t", "", "Entity type to attach to (e.g., todolist, expense)");
  command->flags().String("entity-id", "e", "", "Entity ID to attach to");
  command->flags().String("folder", "f", "", "Virtual folder path (e.g., /system/backup)");
  command->run = runUploadResource;
  return command;
}

}  // namespace cmd
