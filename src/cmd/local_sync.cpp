#include <chrono>

#include "cmd/commands.h"

namespace cmd {

std::unique_ptr<cli::Command> newLocalSyncCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "local-sync <folder>";
  command->args = cli::ExactArgs(1);
  command->shortText = "Sync local markdown files with Quorvane tasks";
  command->longText = R"(Bidirectional sync between a folder of .md files and Quorvane tasks.

The <folder> argument is the path to the sync directory. Each .md file in it
represents a task or a note, identified by fields of its YAML frontmatter.
Files without an 'id' field are created as new tasks on sync; files with an
'id' are updated.

Sync Pipeline:
  scan → analyze → push local changes → pull remote changes → download resources → finalize

The sync uses mtime-based incremental detection: only files modified since
the last sync are processed. A .qv-sync-meta.json file in the sync folder
tracks the sync state, and QVSYNC.md is auto-generated there as a guide.

Modes:
  One-shot (default)  Sync once and exit. Conflicts are printed and the
                      command exits unless --keep-local or --keep-remote
                      is set.
  Watch (--watch)     Poll at a regular interval (default 30s, configurable
                      with --interval). Conflicts are auto-resolved as
                      keep-local. Stop with Ctrl+C (SIGINT/SIGTERM) for a
                      graceful shutdown. Run in the background with:
                        nohup qv local-sync --watch ~/sync &
  Full (--full)       Pull all tasks from the server and skip push. Useful
                      for initial setup or recovery.
  Push (--push)       Push local changes only (skip pull). Useful for
                      one-way export.

Conflict Resolution:
  A conflict is a task modified both locally and on the server since the
  last sync.
  --keep-local    Always keep the local version
  --keep-remote   Always keep the remote version
  Without either flag, one-shot mode prints the conflicts and exits; watch
  mode defaults to --keep-local.

File Format:
  Task files have YAML frontmatter with id, title, status, tags, deadline.
  Note files have task_id in their frontmatter to link to their parent task.
  Resources are stored in a resources/ subdirectory.
  See QVSYNC.md (auto-generated in the sync folder) for full format details.

Examples:
  # One-shot sync
  qv local-sync ~/notes/qv-sync

  # Run as a sync daemon (polls every 30s)
  qv local-sync --watch ~/notes/qv-sync

  # Daemon with custom poll interval
  qv local-sync --watch --interval 10s ~/notes/qv-sync

  # Run daemon in background
  nohup qv local-sync --watch ~/notes/qv-sync &

  # Full re-sync (pull all tasks from server)
  qv local-sync --full ~/notes/qv-sync

  # Push only (export local changes, don't pull)
  qv local-sync --push ~/notes/qv-sync

  # Auto-resolve conflicts
  qv local-sync --keep-local ~/notes/qv-sync
  qv local-sync --keep-remote ~/notes/qv-sync

  # Auto-create the sync directory if it doesn't exist
  qv local-sync --create-dir ~/notes/qv-sync

  # Auto-create a qv project named after the sync folder
  qv local-sync --create-project ~/notes/qv-sync

  # Quick setup: create dir + project + start watching
  qv local-sync --create-dir --create-project --watch ~/notes/qv-sync)";
  command->flags().Bool("watch", "", false, "Watch mode: sync continuously on file changes");
  command->flags().Bool("full", "", false, "Force full sync (pull all tasks, skip push)");
  command->flags().Bool("push", "", false, "Push only (skip pull)");
  command->flags().Bool("keep-local", "", false, "Auto-resolve conflicts by keeping local version");
  command->flags().Bool("keep-remote", "", false, "Auto-resolve conflicts by keeping remote version");
  command->flags().Duration("interval", "", std::chrono::seconds(30), "Poll interval for watch mode");
  command->flags().Bool("create-dir", "", false, "Create the sync directory if it does not exist");
  command->flags().Bool("create-project", "", false, "Create a qv project named after the sync folder");
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
