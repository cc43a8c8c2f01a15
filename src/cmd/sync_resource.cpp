// sync resource: uploads a local folder, one resource per regular file,
// under virtual folders that mirror its sub-folders. One-way and
// incremental: a file is sent only when the service holds no resource of its
// name in its folder, or one whose size, modification time or (with
// --checksum) digest differ from what the last upload recorded.
#include <condition_variable>
#include <map>
#include <mutex>
#include <ostream>
#include <semaphore>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "api/client.h"
#include "cmd/command_output.h"
#include "cmd/paging.h"
#include "cmd/value_format.h"
#include "cmd/client_factory.h"
#include "cmd/resource_upload.h"
#include "cmd/task_views.h"
#include "cmd/text.h"
#include "term/tty.h"
#include "util/quote.h"

namespace cmd {
namespace {

constexpr int kMaxConcurrent = 10;
constexpr std::int64_t kIndexPageSize = 100;

struct SyncAction {
  LocalFile local;
  std::string reason;
  std::string digest;  // known already when --checksum computed it
};

using RemoteIndex = std::map<std::string, api::ResourceResponse>;

// Every resource under each remote folder, keyed by folder and name.
util::Result<RemoteIndex> fetchRemoteIndex(const api::Client& client, const std::set<std::string>& folders) {
  RemoteIndex index;
  for (const std::string& folder : folders) {
    ServicePages pages(kIndexPageSize);
    for (std::int64_t page = 1;; ++page) {
      auto listed = client.ListResourcesByPath(folder, page, kIndexPageSize);
      if (!listed) return util::wrap(fmt::format("failed to list remote resources at {}", folder), listed.error());
      auto more = pages.more(page, listed->resources.size(), listed->total, listed->totalPages);
      if (!more) return util::wrap(fmt::format("failed to list remote resources at {}", folder), more.error());
      for (api::ResourceResponse& resource : listed->resources) {
        std::string key = resource.path + resource.originalName;
        // A confirmed upload is what the change test compares against; an
        // unconfirmed record under the same name never hides it.
        auto [at, inserted] = index.try_emplace(std::move(key), resource);
        if (!inserted && (uploadConfirmed(resource) || !uploadConfirmed(at->second))) at->second = std::move(resource);
      }
      if (!*more) break;
    }
  }
  return index;
}

// The run's counters and its per-file lines, shared by the upload tasks.
class Progress {
 public:
  explicit Progress(term::Output out) : out_(out) {}

  void line(const std::string& text, int& counter) {
    std::lock_guard lock(mutex_);
    ++counter;
    // Error texts carry the service's words and file names are anyone's:
    // neither may drive the user's terminal.
    out_.stream << displayText(text, out_.terminal) << std::flush;
  }

  int uploaded = 0;
  int failed = 0;

 private:
  std::mutex mutex_;
  term::Output out_;
};

struct UploadJob {
  const api::Client& client;
  const RemoteIndex& index;
  const std::string& remoteBase;
  Progress& progress;
  std::size_t total;
};

void uploadOne(const UploadJob& job, const SyncAction& action, std::size_t position) {
  const LocalFile& file = action.local;
  const std::string prefix = fmt::format("  [{}/{}] {}", position, job.total, file.relativePath);
  const std::string folder = remoteFilePath(job.remoteBase, file.relativePath);

  auto failed = [&](const std::string& why) {
    job.progress.line(fmt::format("{} - FAILED ({})\n", prefix, why), job.progress.failed);
  };
  // Every byte read, for the digest and for the upload, comes through this
  // one descriptor of the file the scan found.
  auto opened = openScanned(file);
  if (!opened) return failed((action.digest.empty() ? "sha256: " : "failed to open file: ") + opened.error().message);
  std::string digest = action.digest;
  if (digest.empty()) {
    auto computed = computeSHA256(*opened, file.absPath);
    if (!computed) return failed("sha256: " + computed.error().message);
    digest = std::move(*computed);
  }
  nlohmann::ordered_json metadata = nlohmann::ordered_json::object();
  metadata["sha256"] = digest;
  metadata["mtime"] = file.modTime;
  metadata["size"] = file.size;
  // Marked only once the service has confirmed the bytes (below): a record
  // whose upload broke off in between does not count as the file.
  metadata["synced"] = false;

  const std::string name(file.relativePath.substr(file.relativePath.rfind('/') + 1));
  auto uploaded = job.client.UploadOpenFile(opened->fd(), name, file.size, std::nullopt, std::nullopt, folder,
                                            api::JsonValue(metadata));
  if (!uploaded) return failed(uploaded.error().message);
  metadata["synced"] = true;
  const api::JsonValue confirmed(std::move(metadata));
  if (auto marked = job.client.UpdateResourceMetadata(uploaded->id, confirmed); !marked) {
    return failed("failed to mark the upload confirmed: " + marked.error().message);
  }
  if (auto existing = job.index.find(folder + name);
      existing != job.index.end() && existing->second.id != uploaded->id && uploadConfirmed(existing->second)) {
    // The confirmed record found before the upload gets the new metadata
    // too, so the next run compares against this upload whichever record it
    // lists.
    (void)job.client.UpdateResourceMetadata(existing->second.id, confirmed);
  }
  job.progress.line(fmt::format("{} ({}) {}\n", prefix, action.reason, humanFileSize(file.size)),
                    job.progress.uploaded);
}

// At most `limit` uploads at once: a slot is taken before each task starts,
// so no more than `limit` tasks ever exist.
void uploadConcurrently(const UploadJob& job, const std::vector<SyncAction>& actions, int limit) {
  std::counting_semaphore<kMaxConcurrent> slots(limit);
  std::mutex mutex;
  std::condition_variable done;
  std::size_t running = 0;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    {
      std::lock_guard lock(mutex);
      ++running;
    }
    slots.acquire();
    std::thread([&, i] {
      uploadOne(job, actions[i], i + 1);
      slots.release();
      // Notified under the lock: once the waiter sees zero, no task touches
      // the run's state again.
      std::lock_guard lock(mutex);
      --running;
      done.notify_all();
    }).detach();
  }
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return running == 0; });
}

util::Result<SyncFilter> buildFilter(cli::Command& command) {
  SyncFilter filter;
  filter.include = command.getStringList("include");
  filter.exclude = command.getStringList("exclude");
  const std::string& minText = command.getString("min-size");
  const std::string& maxText = command.getString("max-size");
  if (!minText.empty()) {
    auto size = parseSize(minText);
    if (!size) return util::wrap("invalid --min-size", size.error());
    filter.minSize = *size;
  }
  if (!maxText.empty()) {
    auto size = parseSize(maxText);
    if (!size) return util::wrap("invalid --max-size", size.error());
    filter.maxSize = *size;
  }
  if (filter.minSize >= 0 && filter.maxSize >= 0 && filter.minSize > filter.maxSize) {
    return util::fail(fmt::format("--min-size ({}) must not exceed --max-size ({})", minText, maxText));
  }
  for (auto [flag, patterns] : {std::pair{"include", &filter.include}, std::pair{"exclude", &filter.exclude}}) {
    for (const std::string& pattern : *patterns) {
      if (auto checked = globMatch(pattern, "test"); !checked) {
        return util::wrap(fmt::format("invalid --{} pattern {}", flag, util::quote(pattern)), checked.error());
      }
    }
  }
  return filter;
}

}  // namespace

util::Status runSyncResource(cli::Command& command, const cli::Args& args) {
  const std::string& folder = args[0];
  std::int64_t concurrent = command.getInt("concurrent");
  if (concurrent <= 0) concurrent = 1;
  if (concurrent > kMaxConcurrent) {
    return util::fail(fmt::format("--concurrent must be between 1 and {}, got {}", kMaxConcurrent, concurrent));
  }
  auto filter = buildFilter(command);
  if (!filter) return std::unexpected(filter.error());
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());

  const term::Output out = outputOf(command);
  auto print = [&](const std::string& text) { out.stream << displayText(text, out.terminal) << std::flush; };

  print(fmt::format("Scanning {}...\n", folder));
  auto scan = scanLocalDir(folder, *filter);
  if (!scan) return util::wrap("scan failed", scan.error());
  for (const auto& [path, kind] : scan->skipped) print(fmt::format("Skipping {} ({})\n", path, kind));

  const std::size_t listed = scan->files.size();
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

  const std::string& remoteBase = command.getString("remote-path");
  std::set<std::string> folders;
  for (const LocalFile& file : scan->files) folders.insert(remoteFilePath(remoteBase, file.relativePath));
  print("Fetching remote resource index...\n");
  auto index = fetchRemoteIndex(*client, folders);
  if (!index) return std::unexpected(index.error());

  const bool checksum = command.getBool("checksum");
  std::vector<SyncAction> actions;
  int skipped = 0;
  for (LocalFile& file : scan->files) {
    const std::string name(file.relativePath.substr(file.relativePath.rfind('/') + 1));
    auto remote = index->find(remoteFilePath(remoteBase, file.relativePath) + name);
    UploadDecision decision = needsUpload(file, remote == index->end() ? nullptr : &remote->second, checksum);
    if (!decision.upload) {
      ++skipped;
      continue;
    }
    actions.push_back({std::move(file), std::move(decision.reason), std::move(decision.digest)});
  }
  if (actions.empty()) {
    print("Nothing to sync. All files are up to date.\n");
    return {};
  }

  if (command.getBool("dry-run")) {
    std::string text = fmt::format("\nDry run - would upload {} files ({} skipped):\n", actions.size(), skipped);
    for (std::size_t i = 0; i < actions.size(); ++i) {
      text += fmt::format("  [{}/{}] {} ({}) {}\n", i + 1, actions.size(), actions[i].local.relativePath,
                          actions[i].reason, humanFileSize(actions[i].local.size));
    }
    print(text);
    return {};
  }

  print(fmt::format("\nSyncing {} files ({} skipped)...\n", actions.size(), skipped));
  Progress progress(out);
  const UploadJob job{*client, *index, remoteBase, progress, actions.size()};
  if (concurrent == 1) {
    for (std::size_t i = 0; i < actions.size(); ++i) uploadOne(job, actions[i], i + 1);
  } else {
    uploadConcurrently(job, actions, static_cast<int>(concurrent));
  }
  print(fmt::format("\nSync complete: {} uploaded, {} skipped, {} failed\n", progress.uploaded, skipped,
                    progress.failed));
  if (progress.failed == 1) return partialFailure(command, "1 upload failed");
  if (progress.failed > 1) return partialFailure(command, fmt::format("{} uploads failed", progress.failed));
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
