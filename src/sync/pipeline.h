// One pass of the folder sync: read the sync state, scan the folder, ask the
// service what changed, apply the conflict policy, push, pull, download
// resources, record the pass. sync::RunSync is the engine's only entry.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/client.h"
#include "sync/metadata.h"
#include "sync/names.h"
#include "sync/own_version.h"
#include "sync/scan.h"
#include "sync/state.h"
#include "sync/types.h"
#include "util/result.h"

namespace qvsync {

// (stage, current, total, message); called on the pass's thread.
using ProgressFn = std::function<void(std::string_view stage, int current, int total, std::string_view message)>;

// Where a pass reports besides its result. Every line is handed over
// without its newline; the caller prints it and makes it safe to show.
struct Reporter {
  ProgressFn progress;
  WarnFn warn;    // standard error: "Warning: ..." and "[sync] Warning: ..."
  WarnFn notice;  // standard output: "Warning: resource download error: ..."
};

struct SyncedTask {
  std::string TaskID;
  std::string TaskTitle;
};

struct SyncError {
  std::string TaskID;  // or the file name when a creation failed
  std::string TaskTitle;
  std::string Error;
};

struct ResourceStats {
  int Downloaded = 0;
  int Skipped = 0;
  int Failed = 0;
};

struct SyncResult {
  bool Success = false;
  int CreatedCount = 0;
  int AdoptedCount = 0;
  int AddedNoteCount = 0;
  int PushedCount = 0;
  int PulledCount = 0;
  int ConflictCount = 0;
  // The files the user edited of each conflicting task, when the pass
  // stopped on its conflicts: the task's file first, then its notes'.
  std::vector<std::string> ConflictFiles;
  std::vector<SkippedItem> SkippedItems;
  std::vector<SyncedTask> PushedTasks;
  std::vector<SyncedTask> PulledTasks;
  std::vector<SyncError> PushErrors;
  std::vector<SyncError> PullErrors;
  // The files the scan refused, each said in a warning: nothing of them
  // was sent, and their tasks' changes on the service wait for them.
  std::vector<std::string> RefusedFiles;
  std::optional<ResourceStats> Stats;
  std::string Error;
};

// What a pass does when a task changed both in the folder and on the
// service since the last pass.
enum class ConflictStrategy { Stop, KeepLocal, KeepRemote, SkipBoth };

// What push and pull do with one such task.
enum class ConflictResolution {
  KeepLocal,   // push the local change, do not pull the remote one
  KeepRemote,  // pull the remote change, do not push the local one
  SkipBoth,    // neither push nor pull the task
};

// The resolution a strategy gives every conflicting task; none for Stop,
// which ends the pass instead.
std::optional<ConflictResolution> ResolutionFor(ConflictStrategy strategy);
// What a resolution keeps, as the warnings that name a conflict's files say.
std::string_view ResolutionWords(ConflictResolution resolution);

// Task identifier -> the resolution of its conflict; a task without an
// entry was not in conflict.
using Resolutions = std::map<std::string, ConflictResolution>;

struct ConflictVersion {
  std::string Title;
  std::string Description;
  std::string Status;
  std::string UpdatedAt;
};

struct ConflictItem {
  std::string TaskID;
  std::string TaskTitle;
  ConflictVersion LocalVersion;
  ConflictVersion RemoteVersion;
};

struct AnalysisResult {
  std::vector<TaskData> RemoteChanges;
  std::vector<ConflictItem> Conflicts;
  // Every task of the account, when a folder without sync history holds
  // files with identifiers: they were compared with it, and pull reuses it.
  std::optional<std::vector<TaskData>> Listing;
};

// A file the scan refused that a task is bound to.
struct RefusedFile {
  std::string Name;
  // Its frontmatter cannot be read; otherwise the file as a whole (its size,
  // its encoding) was refused.
  bool Frontmatter = false;
};

// The state of one pass, shared by push and pull.
struct PipelineContext {
  std::string Dir;
  bool Full = false;
  bool PushOnly = false;
  SyncMetadata Metadata;
  TaskFilenameMap TaskFiles;
  NoteFilenameMap NoteFiles;
  TitleToTaskIDMap Titles;
  std::vector<LocalChange> LocalChanges;
  std::vector<NewTaskFile> NewTasks;
  std::vector<NewNoteFile> NewNotes;
  std::vector<TaskData> RemoteChanges;
  qvsync::Resolutions Resolutions;
  ResourceMap Resources;
  // What decides a conflict first met at the read right before a change,
  // which no listing of the pass showed: a pass that pushes only lists
  // nothing, a task without a proven record may not be read beside the
  // listing, and a note the change edits may be gone from the version read.
  ConflictStrategy Strategy = ConflictStrategy::Stop;

  // Every task of the account, when the analysis already listed them.
  std::optional<std::vector<TaskData>> Listing;
  // Each sync file's version as the pass last saw it (listed, or written by
  // the pass itself): a file is replaced only while it is still that
  // version, so a save that lands during the pass is never overwritten.
  std::unordered_map<std::string, FileStat> Seen;
  // What this client knows of the service's versions, and pending creations.
  SyncState State;
  // Tasks bound to a file the scan refused (its task's file or a note's):
  // their remote changes wait until the file reads again, so that nothing
  // the pass could not read is written over.
  std::map<std::string, RefusedFile> Refused;
  // Task identifiers and note keys pull named before writing them, so that
  // links among the texts of one pull name the files they are written to: a
  // name whose file is not written is taken back out of the maps.
  std::set<std::string> Unwritten;

  // The pass's start, whole seconds: recorded as the last sync time.
  Millis PassTime = 0;
  // The folder's file system's clock before the scan listed the folder: the
  // moment every file record of this pass is taken at (0 when unknown).
  std::int64_t FolderClockNanos = 0;
  // The modification time of every file the pass writes: never above the
  // watermark the next pass computes, whether or not this pass finishes, so
  // no later pass takes the engine's own writes for local edits.
  Millis Stamp = 0;
  // Every name of the folder and each name given out: new files never take
  // one of them.
  TakenNames Names;
  // Tasks whose local change this pass did not carry to the service (push
  // skipped or failed): pull leaves their files alone.
  std::set<std::string> Unpushed;
  // The notes this pass added to each task (or found added by an earlier
  // one), as the service returned them: they are parts of that task's
  // change, which goes out on top of them.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> AddedNotes;
  // The service's version after a change kept local went out over a
  // colleague's: what only the colleague changed is pulled into its files.
  std::map<std::string, TaskData> KeptLocal;
  // A pass that pushes only: the version read before a note went out on a
  // task no record proved, with the notes added. Recorded when the folder
  // shows all of it, as a pull would have found it.
  std::map<std::string, TaskData> AddedUnproven;
  // Local files this pass did not carry to the service: their record is
  // left (or made) such that the next pass reads them as changed again.
  std::set<std::string> Retry;
  // Every file the scan read, as it read it; a write of the pass's own over
  // a file untouched since replaces the entry.
  std::map<std::string, FileRead> Reads;
  // The service's clock less this machine's, when known.
  std::optional<std::int64_t> ClockOffsetMillis;
  // Whether push already asked the service for its clock, so that a service
  // that dates no reply is asked once per pass.
  bool ClockAsked = false;
  // When set, the last sync time this pass may record: just before the
  // earliest remote change it did not write, on the service's clock.
  std::optional<Millis> SyncFloor;
  // How the pass reports.
  const Reporter* Report = nullptr;

  // The resolution of the task's conflict; absent when it was in none.
  std::optional<ConflictResolution> resolutionOf(const std::string& taskID) const;
  // The scan's change of the task; null when the folder changed none of it.
  const LocalChange* changeOf(const std::string& taskID) const;

  // Records that the file's content as the scan read it (or as the pass
  // wrote it since) is what the service holds.
  void markSynced(const std::string& name);
  // Records a file the pass wrote: `content` with the version it now has.
  void recordWritten(const std::string& name, const FileStat& stat, std::string_view content);
  // Records the task as pushed or pulled: its exact version and content.
  void recordTask(const TaskData& task, const std::string& file);
  // Whether the service's version of a task is one this client pushed or
  // pulled: the content recorded, whatever its stamp.
  bool isOwn(const TaskData& task) const;
  // The service's clock now, in milliseconds since the epoch, as far as the
  // pass knows it; absent when it has never been measured.
  std::optional<std::int64_t> serviceNowMillis(const api::Client& client) const;
};

struct PushResult {
  int PushedCount = 0;
  int CreatedCount = 0;
  // Tasks an earlier pass created without their ids reaching their files,
  // found again and bound to them.
  int AdoptedCount = 0;
  // New note files whose notes the service now holds.
  int AddedNoteCount = 0;
  std::vector<SyncedTask> PushedTasks;
  std::vector<SyncError> PushErrors;
};

struct PullResult {
  int PulledCount = 0;
  std::vector<SyncedTask> PulledTasks;
  std::vector<SyncError> PullErrors;
  std::set<std::string> PendingResourceIDs;
  ResourceMap Resources;
};

struct SyncOptions {
  std::string Dir;  // absolute path of an existing folder
  bool Full = false;
  bool PushOnly = false;
  qvsync::ConflictStrategy ConflictStrategy = qvsync::ConflictStrategy::Stop;
};

// Whether the pass should stop; looked at only between phases.
using CancelledFn = std::function<bool()>;

inline constexpr std::string_view kCanceled = "context canceled";

util::Result<SyncResult> RunSync(const api::Client& client, const SyncOptions& options, const Reporter& report,
                                 const CancelledFn& cancelled);

util::Result<AnalysisResult> Analyze(const api::Client& client, const SyncMetadata& metadata,
                                     const std::vector<LocalChange>& localChanges, bool pushOnly,
                                     std::optional<std::int64_t> clockOffsetMillis);

TaskData apiTaskToTaskData(const api::Task& task);
NoteData apiNoteToNoteData(const api::Note& note);

// RFC 3339 with whole seconds in the offset the service sent; empty when unset.
std::string FormatServiceTime(const api::Time& t);

util::Result<PushResult> Push(const api::Client& client, PipelineContext& ctx);
util::Result<PullResult> Pull(const api::Client& client, PipelineContext& ctx);

// Writes a task's file and its notes' files, under the names they have or
// new ones no other file of the folder has. False when a file was kept
// because the user saved it during the pass.
util::Result<bool> WriteTaskToFsFlat(PipelineContext& ctx, const TaskData& task, const ResourceMap& resources);

// Removes the file of a note the service no longer holds, when the user's
// edit of it gave way to the service's version: only while it is the version
// the pass last saw, so a save during the pass stays. Its key and record go
// with it; each outcome is said.
void RemoveNoteFile(PipelineContext& ctx, const std::string& taskID, const ParsedNote& note);

// Puts the created task's frontmatter into the file: the keys the engine
// writes are replaced, any other key the user wrote stays, the body is kept
// byte for byte.
util::Status writeIDBackToFile(PipelineContext& ctx, const std::string& name, const TaskData& task);

// Fetches each pending resource not yet in resources/, counting into
// `stats`; fails only when the folder cannot be made.
util::Status DownloadMissingResources(const api::Client& client, PipelineContext& ctx,
                                      const std::set<std::string>& pending, const ResourceMap& resources,
                                      ResourceStats& stats);

std::string normalizeStatusForAPI(std::string_view status);

}  // namespace qvsync
