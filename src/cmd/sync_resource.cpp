// sync resource: uploads a local folder, one resource per regular file,
// under virtual folders that mirror its sub-folders. One-way and
// incremental: a file is sent only when the service holds no resource of its
// name in its folder, or one whose size, modification time or (with
// --checksum) digest differ from what the last upload recorded.
#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/client.h"
#include "cmd/client_factory.h"
#include "cmd/task_views.h"
#include "text/terminal_safe.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/value_format.h"
#include "term/tty.h"
#include "upload/folder_upload.h"
#include "upload/resource_upload.h"
#include "upload/run_state.h"
#include "util/quote.h"

namespace cmd {
namespace {

using upload::kMaxConcurrent;
using upload::SyncFilter;

// Turns the filter flags into a SyncFilter. It fails before any scan or request when a size does
// not parse, the bounds cross or a pattern is not a valid glob.
util::Result<SyncFilter> buildFilter(cli::Command& command) {
  SyncFilter filter;
  filter.include = command.getStringList("include");
  filter.exclude = command.getStringList("exclude");
  const std::string& minText = command.getString("min-size");
  const std::string& maxText = command.getString("max-size");
  if (!minText.empty()) {
    auto size = upload::parseSize(minText);
    if (!size) return util::wrap("invalid --min-size", size.error());
    filter.minSize = *size;
  }
  if (!maxText.empty()) {
    auto size = upload::parseSize(maxText);
    if (!size) return util::wrap("invalid --max-size", size.error());
    filter.maxSize = *size;
  }
  // A negative bound is not compared; equal bounds pass this check.
  if (filter.minSize >= 0 && filter.maxSize >= 0 && filter.minSize > filter.maxSize) {
    return util::fail(fmt::format("--min-size ({}) must not exceed --max-size ({})", minText, maxText));
  }
  for (auto [flag, patterns] : {std::pair{"include", &filter.include}, std::pair{"exclude", &filter.exclude}}) {
    for (const std::string& pattern : *patterns) {
      // Each pattern is matched once against a sample name. The match result is ignored, and only
      // a pattern error stops the command, naming the flag and the quoted pattern.
      if (auto checked = upload::globMatch(pattern, "test"); !checked) {
        return util::wrap(fmt::format("invalid --{} pattern {}", flag, util::quote(pattern)), checked.error());
      }
    }
  }
  return filter;
}

}  // namespace

util::Status runSyncResource(cli::Command& command, const cli::Args& args) {
  // ExactArgs(1) in newSyncResourceCommand guarantees the one argument read here.
  const std::string& folder = args[0];
  const std::int64_t concurrent = command.getInt("concurrent");
  // Checked first, so a bad --concurrent such as 0 fails before the filters are parsed or a client
  // is built.
  if (concurrent < 1 || concurrent > kMaxConcurrent) {
    return util::fail(fmt::format("--concurrent must be between 1 and {}, got {}", kMaxConcurrent, concurrent));
  }
  auto filter = buildFilter(command);
  if (!filter) return std::unexpected(filter.error());
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  const std::string& remoteBase = command.getString("remote-path");
  // One run at a time uploads a folder to one place: two at once would each
  // send what the other is sending. The place is the server whatever
  // spelling of its address reaches it; marks and locks earlier versions
  // kept under their own names for it are found there too. A former name is
  // this server's alone only where both earlier versions wrote the host as
  // it is written; the others (every loopback host as one, this machine, an
  // address of a DNS answer) may name another server too, whose marks this
  // run must not take.
  const std::string remoteFolder = upload::remoteFilePath(remoteBase, "");
  // These are the address as written now and the names earlier versions used for the same base
  // URL. The current key joins the former list only when the address is among those names;
  // otherwise every key lands in the shared list.
  const std::string address = api::ServerAddress(client->BaseURL());
  const std::vector<std::string> lastRelease = api::FormerServerIdentities(client->BaseURL());
  const bool addressAlone = std::ranges::find(lastRelease, address) != lastRelease.end();
  std::vector<std::string> formerTargets;
  std::vector<std::string> sharedTargets;
  (addressAlone ? formerTargets : sharedTargets).push_back(address + "\n" + remoteFolder);
  // Each former name other than the current address becomes a shared target in the same host,
  // newline, remote-folder form.
  for (const std::string& former : lastRelease) {
    if (former != address) sharedTargets.push_back(former + "\n" + remoteFolder);
  }
  // The run state is keyed by the server identity and remote folder in that same form. If it
  // cannot be opened, nothing is scanned or sent.
  auto state = upload::RunState::Open(folder, api::ServerIdentity(client->BaseURL()) + "\n" + remoteFolder,
                                      formerTargets, sharedTargets);
  if (!state) return std::unexpected(state.error());

  const term::Output out = outputOf(command);
  // Every message is made display-safe for this output and flushed at once, so progress lines
  // appear as each step or upload finishes.
  auto print = [&](const std::string& text) { out.stream << text::DisplayText(text, out.terminal) << std::flush; };

  // A warning carried by the run state is printed before scanning.
  if (!(*state)->warning.empty()) print(fmt::format("Warning: {}\n", (*state)->warning));
  print(fmt::format("Scanning {}...\n", folder));
  auto scan = upload::scanLocalDir(folder, *filter);
  if (!scan) return util::wrap("scan failed", scan.error());
  // Entries the scan passed over are reported one per line, with the kind it gave.
  for (const auto& [path, kind] : scan->skipped) print(fmt::format("Skipping {} ({})\n", path, kind));

  const std::size_t listed = scan->files.size();
  // Nothing listed and nothing excluded means there were no candidate files. When filters excluded
  // some, the counts are shown first: 5 files with 3 excluded prints "Found 5 files (2 matched, 3
  // excluded by filters)."
  if (listed == 0 && scan->excluded == 0) {
    print("No files found to sync.\n");
    return {};
  }
  if (scan->excluded > 0) {
    print(fmt::format("Found {} files ({} matched, {} excluded by filters).\n", listed + scan->excluded, listed,
                      scan->excluded));
  } else {
    print(fmt::format("Found {} files.\n", listed));
  }
  if (listed == 0) {
    print("No files matched the filter criteria.\n");
    return {};
  }

  std::set<std::string> folders;
  // The set holds the remote folders of all files without duplicates, so the index is fetched once
  // per folder.
  for (const upload::LocalFile& file : scan->files) folders.insert(upload::remoteFilePath(remoteBase, file.relativePath));
  print("Fetching remote resource index...\n");
  auto index = upload::fetchRemoteIndex(*client, folders);
  if (!index) return std::unexpected(index.error());
  const bool dryRun = command.getBool("dry-run");
  // Marks left pending by an earlier run are completed against the fresh index before any
  // decision; the last argument is false on a dry run. Each mark still unwritten is only a
  // warning.
  for (const upload::MarkWarning& left : upload::completePendingMarks(*client, *index, folders, **state, !dryRun)) {
    print(fmt::format("Warning: {}: the upload is stored and confirmed, but its synced mark could not be written "
                      "({}); the next run tries again\n",
                      left.relativePath, left.error));
  }

  const bool checksum = command.getBool("checksum");
  std::vector<upload::SyncAction> actions;
  int skipped = 0;
  for (upload::LocalFile& file : scan->files) {
    // The name is the text after the last slash. With no slash, rfind gives npos and npos + 1
    // wraps to 0, so "a/b/c.jpg" yields "c.jpg" and "c.jpg" yields itself.
    const std::string name(file.relativePath.substr(file.relativePath.rfind('/') + 1));
    // The index key is the file's remote folder followed by its name.
    auto remote = index->find(upload::remoteFilePath(remoteBase, file.relativePath) + name);
    // With no remote resource under that key, needsUpload gets nullptr. Either way it returns
    // whether to send, the reason shown to the user and a digest, all carried into the action.
    upload::UploadDecision decision =
        remote == index->end() ? upload::needsUpload(file, nullptr, checksum) : upload::needsUpload(file, remote->second, checksum);
    if (!decision.upload) {
      ++skipped;
      continue;
    }
    // The LocalFile is moved out of scan->files, which is not read again afterwards.
    actions.push_back({std::move(file), std::move(decision.reason), std::move(decision.digest)});
  }
  if (actions.empty()) {
    print("Nothing to sync. All files are up to date.\n");
    return {};
  }

  // A dry run lists what would be sent, numbered like a real run, and returns before uploadAll, so
  // nothing is uploaded.
  if (dryRun) {
    std::string text = fmt::format("\nDry run - would upload {} files ({} skipped):\n", actions.size(), skipped);
    for (std::size_t i = 0; i < actions.size(); ++i) {
      text += fmt::format("  [{}/{}] {} ({}) {}\n", i + 1, actions.size(), actions[i].local.relativePath,
                          actions[i].reason, humanFileSize(actions[i].local.size));
    }
    print(text);
    return {};
  }

  print(fmt::format("\nSyncing {} files ({} skipped)...\n", actions.size(), skipped));
  int uploaded = 0;
  int failed = 0;
  // File names are anyone's and error texts carry the service's words:
  // neither may drive the user's terminal.
  upload::uploadAll(*client, *index, remoteBase, actions, static_cast<int>(concurrent), **state,
                    [&](const upload::FileOutcome& done) {
                      // Called for each finished file with its position in the total; successes
                      // and failures are counted here for the summary and the result.
                      const upload::LocalFile& file = done.action->local;
                      const std::string prefix = fmt::format("  [{}/{}] {}", done.position, done.total, file.relativePath);
                      if (done.failure) {
                        ++failed;
                        print(fmt::format("{} - FAILED ({})\n", prefix, *done.failure));
                      } else {
                        ++uploaded;
                        // A success can still carry a warning, which is appended after the size.
                        const std::string warning = done.warning ? " - warning: " + *done.warning : "";
                        print(fmt::format("{} ({}) {}{}\n", prefix, done.action->reason, humanFileSize(file.size),
                                          warning));
                      }
                    });
  // The summary is printed before failures are reported, so it appears even when the command ends
  // in partialFailure.
  print(fmt::format("\nSync complete: {} uploaded, {} skipped, {} failed\n", uploaded, skipped, failed));
  // Any failed upload makes the run a partial failure; the count only chooses the wording.
  if (failed == 1) return partialFailure(command, "1 upload failed");
  if (failed > 1) return partialFailure(command, fmt::format("{} uploads failed", failed));
  return {};
}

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
  // Defaults are remote path "/", one upload at a time, no patterns and no size bounds
  // (buildFilter leaves empty size text unparsed).
  command->flags().String("remote-path", "", "/", "Remote virtual folder path prefix");
  command->flags().Bool("checksum", "", false, "Use SHA256 checksum for change detection (slower but more accurate)");
  command->flags().Bool("dry-run", "", false, "Preview sync without uploading");
  command->flags().Int("concurrent", "", 1, "Number of concurrent uploads (default 1, max 10)");
  command->flags().StringArray("include", "", {}, "Glob pattern to include (repeatable, matches file name)");
  command->flags().StringArray("exclude", "", {}, "Glob pattern to exclude (repeatable, matches file name)");
  command->flags().String("min-size", "", "", "Minimum file size (e.g., 1KB, 10MB, 1.5GB)");
  command->flags().String("max-size", "", "", "Maximum file size (e.g., 100MB, 1GB)");
  command->run = runSyncResource;
  return command;
}

}  // namespace cmd
