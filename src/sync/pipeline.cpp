#include "sync/pipeline.h"

#include <re2/re2.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "api/service_pages.h"
#include "sync/links.h"
#include "sync/markdown.h"
#include "text/utf8.h"

namespace qvsync {
namespace {

// Remote changes are read in pages of this size until the last.
constexpr std::int64_t kPageSize = 1000;

// The remote-change query asks for what changed on the service's clock
// since it read the last sync time (which is this machine's): the recorded
// offset moves the window onto the service's clock, and it opens this much
// earlier for what no measurement of the clocks sees: a change that becomes
// visible later than its time says (a service that dates a change when its
// transaction starts, a replica a few seconds behind). What the window
// returns again is dropped by the content this client recorded: the
// bandwidth is what not losing such an edit costs.
constexpr std::int64_t kLookBackMillis = 15 * 60 * 1000;
// How far the recorded offset may lie from the service's clock now: the
// whole seconds of a Date header, the latency of the reply it was read from,
// and how far the recorded offset may lie from the last one measured (see
// finishPass). The window opens this much earlier still, so that the
// look-back stays whole; a measurement further below opens it earlier by the
// difference.
constexpr std::int64_t kClockMarginMillis = 5000;
// How far apart two measurements of one clock offset may lie (see finishPass).
constexpr std::int64_t kClockResolutionMillis = 2000;

Millis nowMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string nowRFC3339() { return FormatUTCSeconds(nowMillis()); }

// The service's clock less this machine's, as the latest reply's Date header
// gives it; absent before any such reply.
std::optional<std::int64_t> offsetOfReplies(const api::Client& client) {
  auto clock = client.LastServiceClock();
  if (!clock) return std::nullopt;
  auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clock->receivedAt);
  return clock->serviceSeconds * 1000 + since.count() - nowMillis();
}

// The same, absent too for one no clock is off by.
std::optional<std::int64_t> measuredOffset(const api::Client& client) {
  auto offset = offsetOfReplies(client);
  if (!offset || *offset < -kMaxClockOffsetMillis || *offset > kMaxClockOffsetMillis) return std::nullopt;
  return offset;
}

// What a task keeps once read, counted as every walk counts what it keeps:
// what the walk of the change query is bounded by.
std::size_t footprintOf(const TaskData& task) {
  // The task, and its fields that hold no text: the deadline, the version
  // and the two lists.
  std::size_t bytes = 5 * api::kBytesPerValue;
  for (const std::string* text : {&task.ID, &task.Title, &task.Description, &task.Status, &task.CreatedAt,
                                  &task.UpdatedAt}) {
    bytes += api::TextFootprint(*text);
  }
  for (const auto& tag : task.Tags) bytes += api::TextFootprint(tag);
  for (const auto& note : task.Notes) {
    bytes += api::kBytesPerValue;
    for (const std::string* text : {&note.ID, &note.Content, &note.CreatedAt, &note.UpdatedAt}) {
      bytes += api::TextFootprint(*text);
    }
  }
  return bytes;
}

// Every task changed on the service after `since` (its clock), page by page,
// walked as every listing is: a page that breaks an honest walk is an error
// naming it, since the tasks missing would never be asked for again. A task
// on two pages (changed while the walk went on) counts once, as last read.
util::Result<std::vector<TaskData>> changesSince(const api::Client& client, Millis since) {
  api::QueryTasksRequest request;
  request.query = fmt::format("updated_at > '{}'", FormatUTCSeconds(since));
  request.pageSize = kPageSize;
  std::vector<TaskData> changes;
  std::unordered_map<std::string, std::size_t> index;
  api::ServicePages pages(kPageSize);
  for (std::int64_t page = 1;; ++page) {
    request.page = page;
    auto reply = client.QueryTasks(request);
    if (!reply) return util::wrap("failed to query remote changes", reply.error());
    std::vector<std::string_view> ids;
    ids.reserve(reply->data.size());
    std::size_t bytes = 0;
    for (const auto& task : reply->data) ids.emplace_back(task.id);
    std::vector<TaskData> read;
    read.reserve(reply->data.size());
    for (const auto& task : reply->data) {
      read.push_back(apiTaskToTaskData(task));
      bytes += footprintOf(read.back());
    }
    auto more = pages.next(page, ids, reply->total, reply->totalPages, bytes);
    if (!more) return util::wrap("failed to query remote changes", more.error());
    for (auto& data : read) {
      if (auto it = index.find(data.ID); it != index.end()) {
        changes[it->second] = std::move(data);
      } else {
        index.emplace(data.ID, changes.size());
        changes.push_back(std::move(data));
      }
    }
    if (!*more) return changes;
  }
}

// The two sides of a task changed both in the folder and on the service.
ConflictItem conflictOf(const LocalChange& change, const TaskData& remote) {
  return {change.TaskID,
          change.Task.Title,
          {change.Task.Title, change.Task.Description, change.Task.Status, nowRFC3339()},
          {remote.Title, remote.Description, remote.Status, remote.UpdatedAt}};
}

// A pass killed while writing leaves its hidden temporary file behind; no
// other process writes here (the folder is locked), so such files are
// removed at the next pass.
void removeStaleTemporaries(const std::string& dir, const std::vector<DirEntry>& entries) {
  static const RE2 temporary(R"(\..+\.tmp-[A-Za-z0-9]{6})");
  auto sweep = [&](const std::string& folder, const std::vector<DirEntry>& list) {
    for (const auto& entry : list) {
      // Only hidden names can be such files; the rest are not matched at all.
      if (!entry.IsDir && entry.Name.starts_with('.') && RE2::FullMatch(entry.Name, temporary))
        ::unlink(JoinPath(folder, entry.Name).c_str());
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
                                     const std::vector<LocalChange>& localChanges, bool pushOnly,
                                     std::optional<std::int64_t> clockOffsetMillis) {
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
      result.Conflicts.push_back(conflictOf(change, *it->second));
    }
    return result;
  }

  const std::optional<Millis> last = ParseMillis(*metadata.LastSyncTime);
  if (!last) return util::fail(fmt::format("lastSyncTime \"{}\" is not a time", *metadata.LastSyncTime));
  // Never measured, the service's clock is taken to be this machine's; the
  // pass then measures it.
  auto windowFrom = [&](std::optional<std::int64_t> offset) {
    return *last + offset.value_or(0) - kClockMarginMillis - kLookBackMillis;
  };
  Millis since = windowFrom(clockOffsetMillis);
  auto changes = changesSince(client, since);
  if (!changes) return std::unexpected(changes.error());
  // A service clock stepped back since the last pass (or, never measured,
  // far behind) dates edits made since then before the window: the query's
  // own reply measures it, and the query is asked again from there.
  if (auto now = measuredOffset(client); now && windowFrom(now) < since - kClockMarginMillis) {
    since = windowFrom(now);
    changes = changesSince(client, since);
    if (!changes) return std::unexpected(changes.error());
  }
  result.RemoteChanges = std::move(*changes);
  std::unordered_map<std::string_view, const TaskData*> index;
  for (const auto& remote : result.RemoteChanges) index[remote.ID] = &remote;

  if (localChanges.empty() || result.RemoteChanges.empty()) return result;
  for (const auto& change : localChanges) {
    auto it = index.find(change.TaskID);
    if (it == index.end()) continue;
    result.Conflicts.push_back(conflictOf(change, *it->second));
  }
  return result;
}

namespace {

// Records a file met holding what the service holds, as read (or written)
// now: it holds nothing newer than that, so an open journal entry that sent
// it holding other bytes no longer counts it changed since the send (see
// ScanFlatFiles), nor as still holding what was sent.
void recordMet(SyncState& state, const std::string& name, const FileRead& read, std::int64_t folderClockNanos) {
  state.Files[name] = RecordOf(read, folderClockNanos);
  for (auto& entry : state.Updating) {
    std::erase_if(entry.Files, [&](const auto& file) { return file.first == name && file.second != read.Digest; });
  }
}

// What the folder holds at the start of a pass, before the service is asked.
struct FolderScan {
  SyncMetadata Metadata;  // as the last pass recorded it
  SyncMetadata AtScan;    // the same with this pass's scan time
  Millis PassTime = 0;
  std::int64_t FolderClockNanos = 0;
  std::vector<DirEntry> Entries;
  FilenameMaps Maps;
  SyncState State;
  Classification Classified;
  std::map<std::string, FileRead> Reads;
  std::map<std::string, RefusedFile> Refused;
  std::vector<std::string> RefusedFiles;
};

// The tasks bound to files the scan refused, each with its file: a task's
// file or a note's file, refused for its frontmatter, its size or its
// encoding. A note file whose frontmatter cannot be read is bound to its
// task by the identifiers on its plain lines, as a task file is.
std::map<std::string, RefusedFile> refusedTasks(const FilenameMaps& maps, const std::vector<std::string>& files,
                                                const std::map<std::string, FileRead>& reads) {
  std::map<std::string, RefusedFile> refused;
  for (const auto& [id, name] : maps.Broken) refused.try_emplace(id, RefusedFile{name, true});
  if (files.empty()) return refused;
  std::unordered_set<std::string_view> names(files.begin(), files.end());
  for (const auto& [id, name] : maps.Tasks) {
    if (names.contains(name)) refused.try_emplace(id, RefusedFile{name, false});
  }
  for (const auto& [key, name] : maps.Notes) {
    if (names.contains(name)) refused.try_emplace(key.substr(0, key.find('/')), RefusedFile{name, false});
  }
  for (const auto& name : files) {
    auto read = reads.find(name);
    if (read == reads.end() || !read->second.Keys || !read->second.Keys->Broken) continue;
    const FileKeys& keys = *read->second.Keys;
    if (!keys.TaskID.empty() && !keys.ID.empty()) refused.try_emplace(keys.TaskID, RefusedFile{name, true});
  }
  return refused;
}

// Links users write by name (wikilinks, relative links to a task's file) are
// sent as links to the task they name; with no task file known there is
// nothing to name.
void resolveNamedLinks(FlatFileScanResult& files, const TitleToTaskIDMap& titles) {
  if (titles.empty()) return;
  auto resolve = [&](std::string& body) {
    if (!body.empty()) body = ResolveRelativeLinksInContent(ResolveWikilinksInContent(body, titles), titles);
  };
  for (auto& file : files.Tasks) resolve(file.Task.Description);
  for (auto& file : files.Notes) resolve(file.Content);
}

// Reads what the last pass recorded and every sync file changed since,
// sorted into new tasks, new notes and changes of known tasks.
util::Result<FolderScan> scanFolder(const std::string& dir, const Reporter& report) {
  FolderScan scan;
  auto metadata = ReadSyncMetadata(dir);
  if (!metadata) return util::wrap("failed to read metadata", metadata.error());
  scan.Metadata = std::move(*metadata);
  // The guide is written only as the pass ends: something else under its
  // name stops the pass before it does any work, as the folder's other own
  // files do, rather than every pass failing at its end.
  if (auto guide = ShouldWriteQvsync(dir); !guide) return std::unexpected(guide.error());
  const Millis watermark = CalculateFileWatermark(scan.Metadata);

  // The pass's time is taken before the folder is read: an edit saved while
  // the pass runs is newer and is taken up by the next pass.
  scan.PassTime = nowMillis() / 1000 * 1000;
  scan.AtScan = scan.Metadata;
  scan.AtScan.LastScanTime = FormatUTCSeconds(scan.PassTime);

  report.progress("scan", 0, 0, "Building filename maps...");
  // Taken before any file is looked at: a file whose change time is older
  // than this cannot change again without its change time moving.
  scan.FolderClockNanos = FolderClockNanos(dir).value_or(0);
  auto entries = ListDir(dir);
  if (!entries) return util::wrap("failed to build filename maps", entries.error());
  scan.Entries = std::move(*entries);
  removeStaleTemporaries(dir, scan.Entries);
  scan.State = ReadSyncState(dir);
  if (!scan.State.Refused.empty()) return util::fail(scan.State.Refused);
  if (auto settled = SettlePullIntents(dir, scan.State); !settled) return std::unexpected(settled.error());
  if (scan.State.Missing && scan.Metadata.LastSyncTime) {
    // Said once: the pass writes the state again.
    std::string why = scan.State.Damage.empty() ? "" : " (" + scan.State.Damage + ")";
    report.warn(fmt::format("Warning: the sync history in {} was lost{}; files that differ from the service are "
                            "treated as conflicts, so nothing is overwritten silently",
                            kStateFile, why));
  }
  scan.Maps = BuildFilenameMaps(dir, scan.Entries, &scan.State);

  report.progress("scan", 0, 0, "Scanning local filesystem...");
  FlatFileScanResult files = ScanFlatFiles(dir, scan.Entries, watermark, report.warn, &scan.State,
                                           &scan.Maps.Duplicates);
  scan.Reads = std::move(files.Reads);
  // Read again, but what this client last wrote or read: only the record
  // moves, to the version read.
  for (const auto& name : files.SameContent) {
    scan.State.Files[name] = RecordOf(scan.Reads.at(name), scan.FolderClockNanos);
  }
  // A refused file this client has no record of would be passed over by
  // the watermark from the next pass on, without a word: a record that no
  // file matches has it read, and said, until it reads or is removed.
  for (const auto& name : files.Refused) scan.State.Files.try_emplace(name);
  scan.Refused = refusedTasks(scan.Maps, files.Refused, scan.Reads);
  scan.RefusedFiles = files.Refused;
  resolveNamedLinks(files, scan.Maps.Titles);
  scan.Classified = ClassifyScanResults(std::move(files), scan.Maps.Tasks);
  return scan;
}

// Settles an entry the last release wrote, which records no steps, by the
// parts it sent as the folder shows them: each note's file, what the file
// still holds of what was sent, and what this client last wrote there.
bool ownSoFarByLastRelease(const FolderScan& scan, const PendingUpdate& sent, const TaskData& remote) {
  if (!sent.Steps.empty()) return false;
  auto change = std::find_if(scan.Classified.LocalChanges.begin(), scan.Classified.LocalChanges.end(),
                             [&](const LocalChange& c) { return c.TaskID == remote.ID; });
  std::map<std::string, SentNoteFile> notes;
  for (const auto& [id, digest] : sent.Notes) {
    auto file = scan.Maps.Notes.find(remote.ID + "/" + id);
    if (file == scan.Maps.Notes.end()) continue;
    SentNoteFile& known = notes[id];
    known.File = file->second;
    if (auto record = scan.State.Files.find(file->second); record != scan.State.Files.end()) {
      known.Written = record->second.Digest;
    }
    auto read = scan.Reads.find(file->second);
    if (change == scan.Classified.LocalChanges.end() || read == scan.Reads.end() ||
        !std::binary_search(sent.Files.begin(), sent.Files.end(), std::pair(file->second, read->second.Digest))) {
      continue;
    }
    for (const auto& note : change->Notes) {
      if (note.ID == id) known.Content = ConvertURLsToApp(note.Content);
    }
  }
  return IsOwnSoFarByLastRelease(sent, remote, notes, [&](const NoteData& note) {
    return ContentDigest(GenerateNoteMarkdown(note, remote.ID, {}, scan.Maps.Tasks, scan.Maps.Notes));
  });
}

// The change query lists what changed within its window, which opens a
// look-back before the last pass. A task this client holds no proven version
// of (its history lost, its record cleared, its file copied in with its id)
// may have a version older than that: the listing does not show it, and yet
// it did not change during this pass. Each such task the folder changed is
// read now and met as the listing would have shown it, so the conflict
// check and the strategy decide it in this pass. A task that cannot be read
// now is left to push, which reads it again and decides it there.
void listUnproven(const api::Client& client, const FolderScan& scan, AnalysisResult& analysis) {
  std::unordered_set<std::string> listed;
  for (const auto& remote : analysis.RemoteChanges) listed.insert(remote.ID);
  for (const auto& change : scan.Classified.LocalChanges) {
    auto record = scan.State.Tasks.find(change.TaskID);
    if (listed.contains(change.TaskID) || (record != scan.State.Tasks.end() && !record->second.Digest.empty())) {
      continue;
    }
    auto task = client.GetTask(change.TaskID);
    if (!task) continue;
    listed.insert(change.TaskID);
    analysis.RemoteChanges.push_back(apiTaskToTaskData(*task));
    analysis.Conflicts.push_back(conflictOf(change, analysis.RemoteChanges.back()));
  }
}

// Records the file of a creation taken as this client's own (TakeOwnCreation)
// when the scan passed it over: the engine stamps its own writes at the
// watermark, so a file whose id was written by a pass that ended before it
// saved its state is read by no later scan, and would stay without a
// record, a change to every later pull. Read now, it is recorded as the
// service's when it holds the version taken; otherwise it gets a record no
// file matches, and the next pass takes it up as a change.
void recordTakenFile(const std::string& dir, FolderScan& scan, const TaskData& taken, const std::string& name) {
  if (scan.Reads.contains(name)) return;
  auto raw = ReadFileWithStat(JoinPath(dir, name));
  if (!raw) {
    scan.State.Files[name] = FileRecord{};
    return;
  }
  const auto& [content, stat] = *raw;
  auto file = ReadSyncFileContent(name, content);
  if (!file || file->ID != taken.ID || !SameAsRemote(LocalChange{taken.ID, name, file->Task, {}, {}}, taken)) {
    scan.State.Files[name] = FileRecord{};
    return;
  }
  FileRead read{stat.Size, stat.MtimeNanos, stat.CtimeNanos, stat.Ino, ContentDigest(content), FileKeysOf(content)};
  scan.State.Files[name] = RecordOf(read, scan.FolderClockNanos);
}

// Asks the service what changed since the last pass and keeps what is a
// change: a remote change that is only this client's own push or pull coming
// back is none, a file that already holds the service's version is none, and
// a conflict needs a change on both sides. Drops the local changes that are
// none from the scan. Nothing read here proves the version a change goes
// out on: push reads each task again right before its change's first
// request, since a colleague may save it at any time while the pass runs.
util::Result<AnalysisResult> analyzeChanges(const api::Client& client, const std::string& dir, FolderScan& scan,
                                            bool pushOnly) {
  auto analysis = Analyze(client, scan.AtScan, scan.Classified.LocalChanges, pushOnly, scan.State.ClockOffsetMillis);
  if (!analysis) return util::wrap("analysis failed", analysis.error());
  if (!pushOnly && scan.AtScan.LastSyncTime) listUnproven(client, scan, *analysis);

  // Each version the query lists is compared with what this client knows
  // of it, part by part (OwnershipOf): its own so far is recorded and no
  // remote change; the parts still to send stay in the files, which push
  // sends. A version that holds a value sent for every part of a change
  // whose reply was lost, with someone else's change on top, is pulled
  // unless the files changed again since (then a conflict).
  std::vector<TaskData> echoes;
  std::map<std::string, PendingUpdate> appliedUnder;
  std::erase_if(analysis->RemoteChanges, [&](TaskData& r) {
    auto sent = std::find_if(scan.State.Updating.begin(), scan.State.Updating.end(),
                             [&](const PendingUpdate& u) { return u.TaskID == r.ID; });
    const bool pending = sent != scan.State.Updating.end();
    Ownership own = OwnershipOf(scan.State, r, scan.Maps.Notes);
    if (!own.own() && pending && ownSoFarByLastRelease(scan, *sent, r)) own.Of = Ownership::Kind::OwnSoFar;
    if (!own.own()) {
      // A task this client created, whose id reached its file before the
      // pass ended, was never recorded: the version that holds exactly
      // what was sent, made inside the request's window, is its own, and
      // its file is the one the id reached. It is met as an echo: the file
      // that still holds what was sent agrees with it and is recorded so,
      // and one edited since is a change on top of it. Left without a
      // record, the file would be a change on every later pass, and a
      // colleague's edit a conflict.
      if (TakeOwnCreation(scan.State, r, scan.Maps.Tasks)) {
        const std::string& file = scan.Maps.Tasks.at(r.ID);
        RecordVersion(scan.State, r, file);
        recordTakenFile(dir, scan, r, file);
        echoes.push_back(std::move(r));
        return true;
      }
      if (pending && HoldsEverySent(*sent, r)) appliedUnder.emplace(r.ID, *sent);
      return false;
    }
    const TaskRecord& record = scan.State.Tasks[r.ID];
    // A record the last release wrote, met once: from now on it holds the
    // service's own content, as every record of this release does.
    const bool same = !record.Digest.starts_with(kLastReleaseDigestPrefix) && record.Digest == TaskDataDigest(r);
    if (!same || pending) RecordVersion(scan.State, r, "");
    if (pending) echoes.push_back(std::move(r));
    return true;
  });
  std::unordered_map<std::string_view, const TaskData*> echoByID;
  for (const auto& echo : echoes) echoByID[echo.ID] = &echo;
  std::unordered_map<std::string_view, const TaskData*> remoteByID;
  for (const auto& remote : analysis->RemoteChanges) {
    remoteByID[remote.ID] = &remote;
    // Listed again: a task once found deleted exists again.
    scan.State.Gone.erase(remote.ID);
  }
  std::erase_if(scan.Classified.LocalChanges, [&](const LocalChange& change) {
    const TaskData* remote = nullptr;
    if (auto it = remoteByID.find(change.TaskID); it != remoteByID.end()) remote = it->second;
    if (auto it = echoByID.find(change.TaskID); it != echoByID.end()) remote = it->second;
    auto applied = appliedUnder.find(change.TaskID);
    // The file holds what the service already took, and nothing newer: the
    // service's version, with someone else's change on top, is pulled.
    const bool carried = applied != appliedUnder.end() && HoldsWhatWasSent(applied->second, change, scan.Reads);
    if (!remote || (!carried && !SameAsRemote(change, *remote))) return false;
    // The file already says what the service holds, or what it took: both
    // sides agree.
    auto record = [&](const std::string& name) {
      if (auto read = scan.Reads.find(name); read != scan.Reads.end()) {
        recordMet(scan.State, name, read->second, scan.FolderClockNanos);
      }
    };
    if (!change.Task.Title.empty()) record(change.Filename);
    for (const auto& note : change.Notes) record(note.Filename);
    return true;
  });
  std::unordered_set<std::string_view> localIDs;
  for (const auto& change : scan.Classified.LocalChanges) localIDs.insert(change.TaskID);
  std::erase_if(analysis->Conflicts, [&](const ConflictItem& conflict) {
    return !localIDs.contains(conflict.TaskID) || !remoteByID.contains(conflict.TaskID);
  });
  return analysis;
}

// The conflict policy: every conflicting task gets the strategy's resolution,
// each said once on standard error. Absent when the pass has to stop. The
// service's version of a task one of whose files the scan refused is not
// written this pass: keeping it is not said, the pull says it waits.
std::optional<Resolutions> resolveConflicts(ConflictStrategy strategy, const std::vector<ConflictItem>& conflicts,
                                            const std::vector<LocalChange>& localChanges,
                                            const std::map<std::string, RefusedFile>& refused, const Reporter& report) {
  Resolutions resolutions;
  if (conflicts.empty()) return resolutions;
  const std::optional<ConflictResolution> resolution = ResolutionFor(strategy);
  if (!resolution) return std::nullopt;
  std::unordered_map<std::string_view, const LocalChange*> localByID;
  for (const auto& change : localChanges) localByID.emplace(change.TaskID, &change);
  for (const auto& conflict : conflicts) {
    resolutions[conflict.TaskID] = *resolution;
    if (*resolution == ConflictResolution::KeepRemote && refused.contains(conflict.TaskID)) continue;
    // Each file the user edited is named, as when the pass stops on it: a
    // note edited alone leaves the task's file as it was.
    for (const auto& file : ChangedFiles(*localByID.at(conflict.TaskID))) {
      report.warn(fmt::format("Warning: {} changed both here and on the service; {}", file,
                              ResolutionWords(*resolution)));
    }
  }
  return resolutions;
}

SyncResult stoppedOnConflicts(const std::vector<ConflictItem>& conflicts, const std::vector<LocalChange>& localChanges,
                              std::vector<SkippedItem> skipped) {
  SyncResult stopped;
  stopped.ConflictCount = static_cast<int>(conflicts.size());
  std::unordered_map<std::string_view, const LocalChange*> localByID;
  for (const auto& change : localChanges) localByID.emplace(change.TaskID, &change);
  for (const auto& conflict : conflicts) {
    for (auto& file : ChangedFiles(*localByID.at(conflict.TaskID))) stopped.ConflictFiles.push_back(std::move(file));
  }
  stopped.SkippedItems = std::move(skipped);
  stopped.Error =
      fmt::format("{} conflicts detected. Use --keep-local or --keep-remote to resolve.", conflicts.size());
  return stopped;
}

// The state push and pull share, from the scan, the analysis and the policy.
PipelineContext passContext(const SyncOptions& options, FolderScan& scan, AnalysisResult& analysis,
                            Resolutions resolutions, const Reporter& report) {
  PipelineContext ctx;
  ctx.Dir = options.Dir;
  ctx.Full = options.Full;
  ctx.PushOnly = options.PushOnly;
  ctx.Metadata = scan.Metadata;
  ctx.TaskFiles = std::move(scan.Maps.Tasks);
  ctx.NoteFiles = std::move(scan.Maps.Notes);
  ctx.Titles = std::move(scan.Maps.Titles);
  ctx.LocalChanges = std::move(scan.Classified.LocalChanges);
  ctx.NewTasks = std::move(scan.Classified.NewTasks);
  ctx.NewNotes = std::move(scan.Classified.NewNotes);
  ctx.RemoteChanges = std::move(analysis.RemoteChanges);
  ctx.Resolutions = std::move(resolutions);
  ctx.Strategy = options.ConflictStrategy;
  ctx.PassTime = scan.PassTime;
  ctx.FolderClockNanos = scan.FolderClockNanos;
  ctx.Stamp = CalculateFileWatermark(scan.AtScan);
  ctx.Report = &report;
  ctx.Listing = std::move(analysis.Listing);
  ctx.State = std::move(scan.State);
  ctx.Reads = std::move(scan.Reads);
  ctx.ClockOffsetMillis = ctx.State.ClockOffsetMillis;
  ctx.Refused = std::move(scan.Refused);
  for (const auto& entry : scan.Entries) {
    ctx.Names.add(entry.Name);
    if (entry.Stat && IsSyncFile(entry)) ctx.Seen.emplace(entry.Name, *entry.Stat);
  }
  return ctx;
}

// Records that push carried what the scan found: what push wrote is on disk
// before the state says it was done, and the scan time is recorded only now,
// so a pass stopped before this leaves the watermark where it was and the
// next pass reads every local edit again.
util::Status recordPushed(PipelineContext& ctx, const SyncMetadata& atScan) {
  if (auto synced = SyncFolder(ctx.Dir); !synced) return util::wrap("failed to write metadata", synced.error());
  if (auto saved = WriteSyncState(ctx.Dir, ctx.State); !saved) {
    return util::wrap("failed to write metadata", saved.error());
  }
  ctx.Metadata.LastScanTime = atScan.LastScanTime;
  if (auto written = WriteSyncMetadata(ctx.Dir, ctx.Metadata); !written) {
    return util::wrap("failed to write metadata", written.error());
  }
  return {};
}

// Downloads the resources the pulled texts refer to; absent when they refer
// to none. A failure is said as a notice and does not fail the pass: the
// texts that refer to the resources are written all the same.
std::optional<ResourceStats> downloadReferenced(const api::Client& client, PipelineContext& ctx,
                                                const PullResult& pulled) {
  if (pulled.PendingResourceIDs.empty()) return std::nullopt;
  ResourceStats stats;
  auto downloaded = DownloadMissingResources(client, ctx, pulled.PendingResourceIDs, pulled.Resources, stats);
  if (!downloaded) ctx.Report->notice("Warning: resource download error: " + downloaded.error().message);
  return stats;
}

// A service whose clock lies more than a year from this machine's is taken
// to have none, and its changes cannot be placed by their times: said on
// every pass, since no pass mends it.
void warnOfAClockPastTheBound(const api::Client& client, const Reporter& report) {
  auto offset = offsetOfReplies(client);
  if (!offset || measuredOffset(client)) return;
  report.warn(fmt::format("Warning: the service's clock is {} days {} this machine's, more than a year apart; "
                          "changes on the service may not be pulled until one of the clocks is set right",
                          std::llabs(*offset) / (24 * 60 * 60 * 1000), *offset > 0 ? "ahead of" : "behind"));
}

// Records the pass: the last sync time, the versions still worth knowing and
// the metadata, each after what the pass wrote is on disk.
util::Status finishPass(const api::Client& client, PipelineContext& ctx) {
  ctx.Report->progress("finalize", 0, 0, "Finalizing sync...");
  // Records of files that are gone and of tasks no file is bound to any
  // more are dropped; the rest stay however old, since only the content
  // recorded counts. A task whose own file the user removed keeps its
  // record while a note's file is bound to it: that file is still synced
  // with the version recorded, and without it every later version, this
  // client's own included, would meet the note's next edit as a conflict.
  std::erase_if(ctx.State.Files, [&](const auto& entry) { return !ctx.Names.contains(entry.first); });
  std::set<std::string_view> withNoteFiles;
  for (const auto& [key, name] : ctx.NoteFiles) withNoteFiles.insert(std::string_view(key).substr(0, key.find('/')));
  for (auto it = ctx.State.Tasks.begin(); it != ctx.State.Tasks.end();) {
    if (ctx.TaskFiles.contains(it->first)) {
      ++it;
    } else if (withNoteFiles.contains(it->first)) {
      // The name of the file removed binds nothing any more.
      it->second.File.clear();
      ++it;
    } else {
      it = ctx.State.Tasks.erase(it);
    }
  }
  // The offset is the one the last sync time was taken with: a push-only
  // pass, which keeps the time, keeps the offset too.
  auto& recorded = ctx.State.ClockOffsetMillis;
  auto measured = measuredOffset(client);
  warnOfAClockPastTheBound(client, *ctx.Report);
  if (measured && !ctx.PushOnly) {
    // A Date header counts whole seconds, so two measurements of one offset
    // differ by up to a second and the reply's latency: an offset within
    // that is none (recorded as 0, which says it was measured), and the
    // recorded one gives way only to one that moved further, so a pass with
    // nothing to do writes nothing.
    const std::int64_t offset = std::llabs(*measured) > kClockResolutionMillis ? *measured : 0;
    if (!recorded || std::llabs(offset - *recorded) > kClockResolutionMillis) recorded = offset;
  }
  // A push-only pass read nothing from the service: the last sync time stays
  // where it was, so the next full pass still pulls what changed meanwhile.
  // A floor is a change's time on the service's clock; the last sync time is
  // this machine's, which the next query moves by the recorded offset.
  std::optional<std::string> syncTime = ctx.Metadata.LastSyncTime;
  if (!ctx.PushOnly) {
    Millis at = ctx.PassTime;
    if (ctx.SyncFloor) at = std::min(at, *ctx.SyncFloor - recorded.value_or(0));
    syncTime = FormatUTCSeconds(at);
  }
  if (auto synced = SyncFolder(ctx.Dir); !synced) return util::wrap("finalize failed", synced.error());
  if (auto saved = WriteSyncState(ctx.Dir, ctx.State); !saved) return util::wrap("finalize failed", saved.error());
  if (auto finalized = Finalize(ctx.Dir, ctx.Metadata, syncTime); !finalized) {
    return util::wrap("finalize failed", finalized.error());
  }
  return {};
}

SyncResult passResult(PushResult pushed, PullResult pulled, std::size_t conflicts, FolderScan& scan,
                      std::optional<ResourceStats> stats) {
  SyncResult result;
  result.Success = true;
  result.CreatedCount = pushed.CreatedCount;
  result.AdoptedCount = pushed.AdoptedCount;
  result.AddedNoteCount = pushed.AddedNoteCount;
  result.PushedCount = pushed.PushedCount;
  result.PulledCount = pulled.PulledCount;
  result.ConflictCount = static_cast<int>(conflicts);
  result.SkippedItems = std::move(scan.Classified.Skipped);
  result.RefusedFiles = std::move(scan.RefusedFiles);
  result.PushedTasks = std::move(pushed.PushedTasks);
  result.PulledTasks = std::move(pulled.PulledTasks);
  result.PushErrors = std::move(pushed.PushErrors);
  result.PullErrors = std::move(pulled.PullErrors);
  result.Stats = stats;
  return result;
}

}  // namespace

std::string_view ResolutionWords(ConflictResolution resolution) {
  switch (resolution) {
    case ConflictResolution::KeepLocal: return "keeping the local version";
    case ConflictResolution::KeepRemote: return "keeping the version on the service";
    case ConflictResolution::SkipBoth: break;
  }
  return "leaving both versions as they are";
}

std::optional<ConflictResolution> ResolutionFor(ConflictStrategy strategy) {
  switch (strategy) {
    case ConflictStrategy::Stop: return std::nullopt;
    case ConflictStrategy::KeepLocal: return ConflictResolution::KeepLocal;
    case ConflictStrategy::KeepRemote: return ConflictResolution::KeepRemote;
    case ConflictStrategy::SkipBoth: return ConflictResolution::SkipBoth;
  }
  return std::nullopt;
}

void PipelineContext::markSynced(const std::string& name) {
  auto read = Reads.find(name);
  if (read == Reads.end()) return;
  recordMet(State, name, read->second, FolderClockNanos);
}

void PipelineContext::recordWritten(const std::string& name, const FileStat& stat, std::string_view content) {
  FileRead read{stat.Size, stat.MtimeNanos, stat.CtimeNanos, stat.Ino, ContentDigest(content), FileKeysOf(content)};
  recordMet(State, name, read, FolderClockNanos);
  Reads[name] = std::move(read);
}

std::optional<std::int64_t> PipelineContext::serviceNowMillis(const api::Client& client) const {
  if (auto clock = client.LastServiceClock()) {
    auto since = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       clock->receivedAt);
    return clock->serviceSeconds * 1000 + since.count();
  }
  if (ClockOffsetMillis) return nowMillis() + *ClockOffsetMillis;
  return std::nullopt;
}

std::optional<ConflictResolution> PipelineContext::resolutionOf(const std::string& taskID) const {
  auto it = Resolutions.find(taskID);
  if (it == Resolutions.end()) return std::nullopt;
  return it->second;
}

const LocalChange* PipelineContext::changeOf(const std::string& taskID) const {
  auto it = std::find_if(LocalChanges.begin(), LocalChanges.end(),
                         [&](const LocalChange& c) { return c.TaskID == taskID; });
  return it == LocalChanges.end() ? nullptr : &*it;
}

util::Result<SyncResult> RunSync(const api::Client& client, const SyncOptions& options, const Reporter& report,
                                 const CancelledFn& cancelled) {
  auto canceled = [] { return util::fail(std::string(kCanceled)); };
  auto scan = scanFolder(options.Dir, report);
  if (!scan) return std::unexpected(scan.error());
  if (cancelled()) return canceled();

  report.progress("analyze", 0, 0, "Analyzing remote changes...");
  auto analysis = analyzeChanges(client, options.Dir, *scan, options.PushOnly);
  if (!analysis) return std::unexpected(analysis.error());
  const std::size_t conflicts = analysis->Conflicts.size();
  auto resolutions = resolveConflicts(options.ConflictStrategy, analysis->Conflicts, scan->Classified.LocalChanges,
                                      scan->Refused, report);
  if (!resolutions) {
    // The loss of the history is said once: the state is there again for
    // the next pass, which meets the same conflicts.
    if (scan->State.Missing) (void)WriteSyncState(options.Dir, scan->State);
    return stoppedOnConflicts(analysis->Conflicts, scan->Classified.LocalChanges,
                              std::move(scan->Classified.Skipped));
  }
  if (cancelled()) return canceled();

  PipelineContext ctx = passContext(options, *scan, *analysis, std::move(*resolutions), report);
  auto pushed = Push(client, ctx);
  if (!pushed) return util::wrap("push failed", pushed.error());
  if (auto recorded = recordPushed(ctx, scan->AtScan); !recorded) return std::unexpected(recorded.error());
  if (cancelled()) return canceled();

  auto pulled = Pull(client, ctx);
  if (!pulled) return util::wrap("pull failed", pulled.error());
  if (cancelled()) return canceled();

  std::optional<ResourceStats> stats = downloadReferenced(client, ctx, *pulled);
  if (auto finished = finishPass(client, ctx); !finished) return std::unexpected(finished.error());
  return passResult(std::move(*pushed), std::move(*pulled), conflicts, *scan, stats);
}

}  // namespace qvsync
