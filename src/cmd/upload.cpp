#include "cmd/commands.h"

namespace cmd {

namespace {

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
  command->run = notImplemented;
  return command;
}

}  // namespace

std::unique_ptr<cli::Command> newUploadCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "upload";
  command->shortText = "Upload resources";
  command->longText = R"(Upload resources to Quorvane.

Examples:
  qv upload resource ./receipt.png
  qv upload resource ./design.pdf -t todolist -e abc123
  qv upload resource ./backup.sql --context prod)";
  command->addCommand(newUploadResourceCommand());
  return command;
}

}  // namespace cmd
