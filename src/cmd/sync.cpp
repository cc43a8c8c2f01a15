#include "cmd/commands.h"

namespace cmd {

namespace {

std::unique_ptr<cli::Command> newSyncResourceCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "resource <local-folder-path>";
  command->args = cli::ExactArgs(1);
  command->shortText = "Sync a local folder to resource storage";
  command->longText = R"(Recursively sync a local folder to Quorvane resource storage.

Only changed files are uploaded. By default a file counts as changed when its
size or modification time differs from the stored resource; with --checksum
the SHA256 digest of its content is compared instead.

Hidden files and directories (starting with .) are skipped.

Patterns of --include and --exclude match the file name only; exclude
patterns take priority over include patterns.

Size units for --min-size and --max-size: B, KB, MB, GB (1024-based,
case-insensitive).

Examples:
  qv sync resource ./photos
  qv sync resource ./photos --remote-path /backup/photos/
  qv sync resource ./photos --dry-run
  qv sync resource ./photos --checksum
  qv sync resource ./photos --include '*.jpg' --include '*.png'
  qv sync resource ./docs --exclude '*.tmp' --exclude 'Thumbs.db'
  qv sync resource ./backups --min-size 1MB --max-size 100MB
  qv sync resource ./photos --concurrent 4
  qv sync resource ./photos --include '*.jpg' --exclude 'thumb_*' --min-size 1MB
  qv sync resource ./photos --context staging)";
  command->flags().String("remote-path", "", "/", "Remote virtual folder path prefix");
  command->flags().Bool("checksum", "", false, "Use SHA256 checksum for change detection (slower but more accurate)");
  command->flags().Bool("dry-run", "", false, "Preview sync without uploading");
  command->flags().Int("concurrent", "", 1, "Number of concurrent uploads (default 1, max 10)");
  command->flags().StringArray("include", "", {}, "Glob pattern to include (repeatable, matches file name)");
  command->flags().StringArray("exclude", "", {}, "Glob pattern to exclude (repeatable, matches file name)");
  command->flags().String("min-size", "", "", "Minimum file size (e.g., 1KB, 10MB, 1.5GB)");
  command->flags().String("max-size", "", "", "Maximum file size (e.g., 100MB, 1GB)");
  command->run = notImplemented;
  return command;
}

}  // namespace

std::unique_ptr<cli::Command> newSyncCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "sync";
  command->shortText = "Sync local data to Quorvane";
  command->longText = R"(Sync local files and folders to Quorvane resource storage.

Examples:
  qv sync resource ./photos
  qv sync resource ./photos --context prod
  qv sync resource ./photos --dry-run)";
  command->addCommand(newSyncResourceCommand());
  return command;
}

}  // namespace cmd
