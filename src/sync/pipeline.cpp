#include "sync/pipeline.h"

#include <re2/re2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "sync/links.h"
#include "text/utf8.h"

namespace qvsync {
namespace {

// Remote changes are read in pages of this size until the last; the bound
// on pages keeps a service that never stops paging from holding the pass.
constexpr std::int64_t kPageSize = 1000;
constexpr std::int64_t kMaxPages = 10000;

Millis nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string nowRFC3339() { return FormatUTCSeconds(nowMillis()); }

// Whether the file already says what the service holds: then there is
// nothing to push and nothing in conflict. The engine's own writes look like
// this when a pass that wrote them did not finish.
bool sameAsRemote(const LocalChange& change, const TaskData& remote) {
  const ParsedTask& local = change.Task;
  if (!local.Title.empty() || !local.Status.empty()) {
    if (local.Title != remote.Title || local.Tags != remote.Tags ||
        normalizeStatusForAPI(local.Status) != normalizeStatusForAPI(remote.Status) ||
        text::TrimSpace(local.Description) != text::TrimSpace(remote.Description)) {
      return false;
    }
  }
  for (const auto& note : change.Notes) {
    auto it = std::find_if(remote.Notes.begin(), remote.Notes.end(), [&](const NoteData& n) { return n.ID == note.ID; });
    if (it == remote.Notes.end() || text::TrimSpace(it->Content) != text::TrimSpace(note.Content)) return false;
  }
  return true;
}

std::string_view resolutionWords(int resolution) {
  switch (resolution) {
    case KeepLocal: return "keeping the local version";
    case KeepRemote: return "keeping the version on the service";
    default: return "leaving both versions as they are";
  }
}

// A pass killed while writing leaves its hidden temporary file behind; no
// other process writes here (the folder is locked), so such files are
// removed at the next pass.
void removeStaleTemporaries(const std::string& dir, const std::vector<DirEntry>& entries) {
  static const RE2 temporary(R"(\..+\.tmp-[A-Za-z0-9]{6})");
  auto sweep = [&](const std::string& folder, const std::vector<DirEntry>& list) {
    for (const auto& entry : list) {
      if (!entry.IsDir && RE2::FullMatch(entry.Name, temporary)) ::unlink(JoinPath(folder, entry.Name).c_str());
    }
  };
  sweep(dir, entries);
  const std::string resources = JoinPath(dir, "resources");
  if (auto inner = ListDir(resources)) sweep(resources, *inner);
}

}  // namespace

std::string FormatServiceTime(const api::Time& t) {
  if (!t) return {};
  return api::Time::FromUTC(t.utcSeconds()).withOffset(t.offsetSeconds()).Format();
}

NoteData apiNoteToNoteData(const api::Note& note) {
  return {note.id, note.content, FormatServiceTime(note.created_at), FormatServiceTime(note.updated_at)};
}

TaskData apiTaskToTaskData(const api::Task& task) {
  TaskData data{task.id,     task.title,
                task.description, task.status,
                task.tags,   task.deadline,
                FormatServiceTime(task.created_at), FormatServiceTime(task.updated_at),
                {}};
  for (const auto& note : task.notes) data.Notes.push_back(apiNoteToNoteData(note));
  data.Version = VersionOf(task.updated_at);
  return data;
}

util::Result<AnalysisResult> Analyze(const api::Client& client, const SyncMetadata& metadata,
                                     const std::vector<LocalChange>& localChanges, bool pushOnly) {
  AnalysisResult result;
  if (pushOnly) return result;
  if (!metadata.LastSyncTime) {
    // No history (a new folder, or one copied without its hidden files):
    // files that already carry an id are compared with the service's
    // version before anything is sent, never pushed blindly over it.
    if (localChanges.empty()) return result;
    auto listed = client.ListTasks();
    if (!listed) return util::wrap("failed to list tasks", listed.error());
    std::unordered_set<std::string_view> local;
    for (const auto& change : localChanges) local.insert(change.TaskID);
    result.Listing.emplace();
    result.Listing->reserve(listed->size());
    for (const auto& task : *listed) {
      result.Listing->push_back(apiTaskToTaskData(task));
      if (local.contains(result.Listing->back().ID)) result.RemoteChanges.push_back(result.Listing->back());
    }
    std::unordered_map<std::string_view, const TaskData*> byID;
    for (const auto& remote : result.RemoteChanges) byID[remote.ID] = &remote;
    for (const auto& change : localChanges) {
      auto it = byID.find(change.TaskID);
      if (it == byID.end()) continue;
      const TaskData& remote = *it->second;
      result.Conflicts.push_back({change.TaskID,
                                  change.Task.Title,
                                  {change.Task.Title, change.Task.Description, change.Task.Status, nowRFC3339()},
                                  {remote.Title, remote.Description, remote.Status, remote.UpdatedAt}});
    }
    return result;
  }

  // Every page, not just the first: a change left unread would never be
  // pulled, since the next pass asks only for changes after this one.
  std::map<std::string, std::size_t> index;
  api::QueryTasksRequest request;
  request.query = fmt::format("updated_at > '{}'", *metadata.LastSyncTime);
  request.pageSize = kPageSize;
  for (std::int64_t page = 1; page <= kMaxPages; ++page) {
    request.page = page;
    auto reply = client.QueryTasks(request);
    if (!reply) return util::wrap("failed to query remote changes", reply.error());
    for (const auto& task : reply->data) {
      TaskData data = apiTaskToTaskData(task);
      if (auto it = index.find(data.ID); it != index.end()) {
        result.RemoteChanges[it->second] = std::move(data);
      } else {
        index.emplace(data.ID, result.RemoteChanges.size());
        result.RemoteChanges.push_back(std::move(data));
      }
    }
    if (reply->data.empty() || page >= reply->totalPages) break;
  }

  if (localChanges.empty() || result.RemoteChanges.empty()) return result;
  for (const auto& change : localChanges) {
    auto it = index.find(change.TaskID);
    if (it == index.end()) continue;
    const TaskData& remote = result.RemoteChanges[it->second];
    result.Conflicts.push_back({change.TaskID,
                                change.Task.Title,
                                {change.Task.Title, change.Task.Description, change.Task.Status, nowRFC3339()},
                                {remote.Title, remote.Description, remote.Status, remote.UpdatedAt}});
  }
  return result;
}

util::Result<SyncResult> RunSync(const api::Client& client, const SyncOptions& options, const Reporter& report,
                                 const CancelledFn& cancelled) {
  const std::string& dir = options.Dir;
  auto metadata = ReadSyncMetadata(dir);
  if (!metadata) return util::wrap("failed to read metadata", metadata.error());
  const Millis watermark = CalculateFileWatermark(*metadata);

  // The pass's time is taken before the folder is read: an edit saved while
  // the pass runs is newer and is taken up by the next pass.
  const Millis passTime = nowMillis() / 1000 * 1000;
  SyncMetadata atScan = *metadata;
  atScan.LastScanTime = FormatUTCSeconds(passTime);

  report.progress("scan", 0, 0, "Building filename maps...");
  auto entries = ListDir(dir);
  if (!entries) return util::wrap("failed to build filename maps", entries.error());
  removeStaleTemporaries(dir, *entries);
  FilenameMaps maps = BuildFilenameMaps(dir, *entries);
  SyncState state = ReadSyncState(dir);

  report.progress("scan", 0, 0, "Scanning local filesystem...");
  FlatFileScanResult scan = ScanFlatFiles(dir, *entries, watermark, report.warn);

  if (!maps.Titles.empty()) {
    auto resolve = [&](std::string& body) {
      if (!body.empty()) body = ResolveRelativeLinksInContent(ResolveWikilinksInContent(body, maps.Titles), maps.Titles);
    };
    for (auto& file : scan.Tasks) resolve(file.Task.Description);
    for (auto& file : scan.Notes) resolve(file.Content);
  }

  Classification classified = ClassifyScanResults(scan, maps.Tasks);
  if (cancelled()) return util::fail(std::string(kCanceled));

  report.progress("analyze", 0, 0, "Analyzing remote changes...");
  auto analysis = Analyze(client, atScan, classified.LocalChanges, options.PushOnly);
  if (!analysis) return util::wrap("analysis failed", analysis.error());

  // A remote change that is only this client's own push or pull coming back
  // is no change: neither a conflict nor something to pull.
  std::erase_if(analysis->RemoteChanges,
                [&](const TaskData& r) { return r.Version != 0 && state.isKnown(r.ID, r.Version); });
  std::unordered_map<std::string_view, const TaskData*> remoteByID;
  for (const auto& remote : analysis->RemoteChanges) remoteByID[remote.ID] = &remote;
  // A file that already holds the service's version is neither a change to
  // send nor a conflict.
  std::erase_if(classified.LocalChanges, [&](const LocalChange& change) {
    auto remote = remoteByID.find(change.TaskID);
    return remote != remoteByID.end() && sameAsRemote(change, *remote->second);
  });
  std::unordered_map<std::string_view, const LocalChange*> localByID;
  for (const auto& change : classified.LocalChanges) localByID.emplace(change.TaskID, &change);
  std::erase_if(analysis->Conflicts, [&](const ConflictItem& conflict) {
    return !localByID.contains(conflict.TaskID) || !remoteByID.contains(conflict.TaskID);
  });

  std::map<std::string, int> resolutions;
  const auto& conflicts = analysis->Conflicts;
  if (!conflicts.empty()) {
    if (options.ConflictStrategy == StrategyStop) {
      SyncResult stopped;
      stopped.ConflictCount = static_cast<int>(conflicts.size());
      stopped.SkippedItems = classified.Skipped;
      stopped.Error = fmt::format("{} conflicts detected. Use --keep-local or --keep-remote to resolve.",
                                  conflicts.size());
      return stopped;
    }
    if (options.ConflictStrategy >= StrategyKeepLocal && options.ConflictStrategy <= StrategySkipBoth) {
      const int resolution = options.ConflictStrategy - 1;
      for (const auto& conflict : conflicts) {
        resolutions[conflict.TaskID] = resolution;
        const LocalChange* change = localByID.at(conflict.TaskID);
        std::string file = change->Filename.empty() ? conflict.TaskID : change->Filename;
        report.warn(fmt::format("Warning: {} changed both here and on the service; {}", file,
                                resolutionWords(resolution)));
      }
    }
  }
  if (cancelled()) return util::fail(std::string(kCanceled));

  PipelineContext ctx;
  ctx.Dir = dir;
  ctx.Full = options.Full;
  ctx.PushOnly = options.PushOnly;
  ctx.Metadata = *metadata;
  ctx.TaskFiles = std::move(maps.Tasks);
  ctx.NoteFiles = std::move(maps.Notes);
  ctx.Titles = std::move(maps.Titles);
  ctx.LocalChanges = std::move(classified.LocalChanges);
  ctx.NewTasks = std::move(classified.NewTasks);
  ctx.NewNotes = std::move(classified.NewNotes);
  ctx.RemoteChanges = std::move(analysis->RemoteChanges);
  ctx.Resolutions = std::move(resolutions);
  ctx.PassTime = passTime;
  ctx.Stamp = CalculateFileWatermark(atScan);
  ctx.Report = &report;
  ctx.Listing = std::move(analysis->Listing);
  ctx.State = std::move(state);
  ctx.State.Floor = static_cast<Version>(passTime) * 1000000;
  ctx.Broken = std::move(maps.Broken);
  for (const auto& entry : *entries) {
    ctx.Names.add(entry.Name);
    if (entry.Stat && IsSyncFile(entry)) ctx.Seen.emplace(entry.Name, *entry.Stat);
  }

  auto pushed = Push(client, ctx);
  if (!pushed) return util::wrap("push failed", pushed.error());
  // What push wrote is on disk before the state says it was done.
  if (auto synced = SyncFolder(dir); !synced) return util::wrap("failed to write metadata", synced.error());
  if (auto saved = WriteSyncState(dir, ctx.State); !saved) return util::wrap("failed to write metadata", saved.error());

  // The scan time is recorded once push has carried what the scan found: a
  // pass stopped before then leaves the watermark where it was, so the next
  // pass reads every local edit again.
  ctx.Metadata.LastScanTime = atScan.LastScanTime;
  if (auto written = WriteSyncMetadata(dir, ctx.Metadata); !written) {
    return util::wrap("failed to write metadata", written.error());
  }
  if (cancelled()) return util::fail(std::string(kCanceled));

  auto pulled = Pull(client, ctx);
  if (!pulled) return util::wrap("pull failed", pulled.error());
  if (cancelled()) return util::fail(std::string(kCanceled));

  std::optional<ResourceStats> stats;
  if (!pulled->PendingResourceIDs.empty()) {
    stats.emplace();
    auto downloaded = DownloadMissingResources(client, ctx, pulled->PendingResourceIDs, pulled->Resources, *stats);
    if (!downloaded) report.notice("Warning: resource download error: " + downloaded.error().message);
  }

  report.progress("finalize", 0, 0, "Finalizing sync...");
  // A push-only pass read nothing from the service: the last sync time stays
  // where it was, so the next full pass still pulls what changed meanwhile.
  std::optional<std::string> syncTime = ctx.Metadata.LastSyncTime;
  if (!options.PushOnly) syncTime = FormatUTCSeconds(ctx.SyncFloor ? std::min(*ctx.SyncFloor, passTime) : passTime);
  // Versions at or before the recorded time can never come back from a
  // remote query: only the newer ones are kept.
  if (syncTime) {
    if (auto t = api::Time::Parse(*syncTime)) ctx.State.forgetUpTo(VersionOf(*t));
  }
  if (auto synced = SyncFolder(dir); !synced) return util::wrap("finalize failed", synced.error());
  if (auto saved = WriteSyncState(dir, ctx.State); !saved) return util::wrap("finalize failed", saved.error());
  if (auto finalized = Finalize(dir, ctx.Metadata, syncTime); !finalized) {
    return util::wrap("finalize failed", finalized.error());
  }

  SyncResult result;
  result.Success = true;
  result.CreatedCount = pushed->CreatedCount;
  result.PushedCount = pushed->PushedCount;
  result.PulledCount = pulled->PulledCount;
  result.ConflictCount = static_cast<int>(conflicts.size());
  result.SkippedItems = std::move(classified.Skipped);
  result.PushedTasks = std::move(pushed->PushedTasks);
  result.PulledTasks = std::move(pulled->PulledTasks);
  result.PushErrors = std::move(pushed->PushErrors);
  result.PullErrors = std::move(pulled->PullErrors);
  result.Stats = stats;
  return result;
}

}  // namespace qvsync
