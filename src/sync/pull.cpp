// Pull: writes the service's side into the folder (every task on a folder's
// first pass, else the remote changes), with checkpoints so an interrupted
// pull of a large account does not start over, and then the resources the
// written texts refer to.
#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "sync/fs.h"
#include "sync/links.h"
#include "sync/markdown.h"
#include "sync/names.h"
#include "sync/pipeline.h"

namespace qvsync {
namespace {

constexpr int kCheckpointEvery = 100;
constexpr std::size_t kLookupGroup = 10;

Millis updatedMillis(const TaskData& task) { return ParseMillis(task.UpdatedAt).value_or(0); }

// What a reader of the file sees of it: the keys the engine owns and the
// body. Other keys and the times do not count.
struct Shown {
  std::string id, taskID, title, status, deadline, body;
  std::vector<std::string> tags;
  friend bool operator==(const Shown&, const Shown&) = default;
};

std::optional<Shown> shown(std::string_view text) {
  auto parsed = ParseFrontmatter(text);
  if (!parsed || !*parsed) return std::nullopt;
  const auto& fm = (*parsed)->Frontmatter;
  return Shown{getFrontmatterString(fm, "id"),     getFrontmatterString(fm, "task_id"),
               getFrontmatterString(fm, "title"),  getFrontmatterString(fm, "status"),
               getFrontmatterString(fm, "deadline"), (*parsed)->Body,
               getFrontmatterStrings(fm, "tags")};
}

enum class Outcome { Written, Same, Kept };

// A file a pull is about to write: its name and bytes and the version they
// replace, or the outcome already known without writing. `key` is a note's
// key ("" for the task's file).
struct Planned {
  std::string name;
  std::string content;
  std::optional<FileStat> expected;
  std::optional<Outcome> decided;
  std::string key;
  std::optional<Replacement> prepared;  // the new content, written beside the file
};

// Plans putting `content` in the file: nothing to write when the file
// already shows the same, or when the user saved it after the pass saw it
// (then their version stays). A file that opens with a byte-order mark
// keeps it.
Planned planSyncFile(PipelineContext& ctx, const std::string& name, std::string content) {
  Planned plan{name, std::move(content), std::nullopt, std::nullopt, "", std::nullopt};
  if (auto seen = ctx.Seen.find(name); seen != ctx.Seen.end()) {
    plan.expected = seen->second;
    auto current = ReadFileWithStat(JoinPath(ctx.Dir, name));
    if (!current || !current->second.sameVersion(*plan.expected)) {
      plan.decided = Outcome::Kept;
      return plan;
    }
    // The same bytes show the same: most files a pass would write again are
    // unchanged, and reading both versions' frontmatter for each is most of
    // what such a pass costs.
    if (current->first == plan.content || [&] {
          auto before = shown(current->first);
          return before && before == shown(plan.content);
        }()) {
      // What the file holds is what the service holds: recorded as synced.
      ctx.recordWritten(name, current->second, current->first);
      plan.decided = Outcome::Same;
      return plan;
    }
    if (current->first.starts_with(kBOM)) plan.content.insert(0, kBOM);
  }
  return plan;
}

// Writes the new content beside the file, to be put in place by commitSyncFile.
util::Status prepareSyncFile(PipelineContext& ctx, Planned& plan) {
  if (plan.decided) return {};
  auto prepared = PrepareReplacement(JoinPath(ctx.Dir, plan.name), plan.content, plan.expected, ctx.Stamp);
  if (!prepared) return std::unexpected(prepared.error());
  plan.prepared = std::move(*prepared);
  return {};
}

// Removes the temporaries of the plans from `from` on, which will not be
// put in place.
void discardFrom(std::vector<Planned>& plans, std::size_t from) {
  for (std::size_t i = from; i < plans.size(); ++i) {
    if (plans[i].prepared) DiscardReplacement(*plans[i].prepared);
    plans[i].prepared.reset();
  }
}

util::Result<Outcome> commitSyncFile(PipelineContext& ctx, Planned& plan) {
  if (plan.decided) return *plan.decided;
  auto written = CommitReplacement(*plan.prepared, JoinPath(ctx.Dir, plan.name), plan.expected);
  plan.prepared.reset();
  if (!written) return std::unexpected(written.error());
  if (!*written) return Outcome::Kept;
  ctx.Seen[plan.name] = **written;
  ctx.recordWritten(plan.name, **written, plan.content);
  return Outcome::Written;
}

// Records what the task's files are about to hold before any of them is
// replaced, so a pass killed between a write and the state that records it
// leaves no file that looks like a local edit. Each file is named with the
// temporary that holds its new content: found under the file's name later,
// that temporary proves the pass put it there. Files new to the folder need
// no record: no earlier record makes them look changed.
util::Status recordIntent(PipelineContext& ctx, const TaskData& task, const std::vector<Planned>& plans) {
  const bool replaces = std::any_of(plans.begin(), plans.end(),
                                    [](const Planned& plan) { return !plan.decided && plan.expected; });
  if (!replaces) return {};
  PullIntent intent{task.ID, task.Version, TaskDataDigest(task), plans.front().name, {}};
  for (const auto& plan : plans) {
    if (plan.decided) continue;
    intent.Files.push_back({plan.name, ContentDigest(plan.content), IdentityAt(plan.prepared->Temp)});
  }
  return AppendPullIntent(ctx.Dir, ctx.State, intent);
}

// A file that holds the user's side, which a pull leaves as it is.
Planned leftAlone(const std::string& name) {
  return {name, "", std::nullopt, Outcome::Same, "", std::nullopt};
}

// Gives the task's file and each of its notes' files a name, where they
// have none yet, and enters it in the maps as not yet written.
void nameFiles(PipelineContext& ctx, const TaskData& task) {
  if (!ctx.TaskFiles.contains(task.ID)) {
    ctx.TaskFiles[task.ID] = ctx.Names.claim(NormalizeFilename(task.Title, 100));
    ctx.Unwritten.insert(task.ID);
  }
  for (const auto& note : task.Notes) {
    std::string key = task.ID + "/" + note.ID;
    if (ctx.NoteFiles.contains(key)) continue;
    std::string file = GenerateNoteFilename(task.Title, DeriveNoteTitle(note.Content), nullptr);
    ctx.NoteFiles[key] = ctx.Names.claim(std::string_view(file).substr(0, file.size() - 3));
    ctx.Unwritten.insert(std::move(key));
  }
}

// Writes the task's files but those in `mine`, counting into `written` the
// files put in place. False when a file was kept because the user saved it
// during the pass.
util::Result<bool> writeTaskFiles(PipelineContext& ctx, const TaskData& task, const ResourceMap& resources,
                                  const std::set<std::string>& mine, int& written) {
  nameFiles(ctx, task);
  // Names not written are taken back out of the maps: no later link points
  // at a file that is not there.
  auto unname = [&] {
    if (ctx.Unwritten.erase(task.ID) != 0) ctx.TaskFiles.erase(task.ID);
    for (const auto& note : task.Notes) {
      const std::string key = task.ID + "/" + note.ID;
      if (ctx.Unwritten.erase(key) != 0) ctx.NoteFiles.erase(key);
    }
  };
  const std::string& name = ctx.TaskFiles.at(task.ID);
  std::vector<Planned> plans;
  plans.push_back(mine.contains(name)
                      ? leftAlone(name)
                      : planSyncFile(ctx, name, GenerateTaskMarkdown(task, resources, ctx.TaskFiles, ctx.NoteFiles)));
  if (plans.front().decided != Outcome::Kept) {
    for (const auto& note : task.Notes) {
      const std::string key = task.ID + "/" + note.ID;
      const std::string& noteName = ctx.NoteFiles.at(key);
      plans.push_back(mine.contains(noteName) ? leftAlone(noteName)
                                              : planSyncFile(ctx, noteName,
                                                             GenerateNoteMarkdown(note, task.ID, resources,
                                                                                  ctx.TaskFiles, ctx.NoteFiles)));
      plans.back().key = key;
      if (plans.back().decided == Outcome::Kept) break;
    }
  }
  auto failed = [&](std::size_t i, const util::Error& error) {
    discardFrom(plans, 0);
    unname();
    return util::wrap(fmt::format("failed to write {} file {}", plans[i].key.empty() ? "task" : "note", plans[i].name),
                      error);
  };
  for (std::size_t i = 0; i < plans.size(); ++i) {
    if (auto prepared = prepareSyncFile(ctx, plans[i]); !prepared) return failed(i, prepared.error());
  }
  if (auto recorded = recordIntent(ctx, task, plans); !recorded) return failed(0, recorded.error());
  for (std::size_t i = 0; i < plans.size(); ++i) {
    Planned& plan = plans[i];
    auto outcome = commitSyncFile(ctx, plan);
    if (!outcome) return failed(i, outcome.error());
    if (*outcome == Outcome::Kept) {
      discardFrom(plans, i + 1);
      unname();
      ctx.Report->warn(fmt::format("Warning: {} changed during the sync; the local edit was kept", plan.name));
      return false;
    }
    ctx.Unwritten.erase(plan.key.empty() ? task.ID : plan.key);
    if (*outcome == Outcome::Written) ++written;
  }
  return true;
}

// Has the next pass list again from a version stamped `updated`: from the
// whole second before it, as a service stamping whole seconds may give
// other versions of that second the same stamp.
void askAgainFrom(PipelineContext& ctx, Millis updated) {
  const Millis floor = updated / 1000 * 1000 - 1000;
  ctx.SyncFloor = ctx.SyncFloor ? std::min(*ctx.SyncFloor, floor) : floor;
}

// Whether one of the task's files was refused by the scan: then none of
// them is written, and the change on the service waits, said, for the next
// pass to ask for it again.
bool waitsForARefusedFile(PipelineContext& ctx, const TaskData& task) {
  auto refused = ctx.Refused.find(task.ID);
  if (refused == ctx.Refused.end()) return false;
  const RefusedFile& file = refused->second;
  ctx.Report->warn(fmt::format("Warning: {} changed on the service; the change waits until {}{} can be read again",
                               task.Title, file.Frontmatter ? "the frontmatter of " : "", file.Name));
  askAgainFrom(ctx, updatedMillis(task));
  return true;
}

// Whether the task's files already show the version, as a pull would
// write it: the files the user edited say what the service took of them,
// each other file holds what the pull would write there, and each note's
// file the folder binds to the task is of a note the version holds. Then
// the folder holds the whole version without a pull. A task the user did
// not edit shows it when each of its files holds what a pull would write.
bool showsWholeVersion(PipelineContext& ctx, const TaskData& task) {
  const LocalChange* change = ctx.changeOf(task.ID);
  auto file = ctx.TaskFiles.find(task.ID);
  if (file == ctx.TaskFiles.end()) return false;
  std::set<std::string> mine;
  if (change) {
    if (!SameAsRemote(*change, task)) return false;
    for (auto& name : ChangedFiles(*change)) mine.insert(std::move(name));
  }
  auto shows = [&](const std::string& name, std::string content) {
    return mine.contains(name) || planSyncFile(ctx, name, std::move(content)).decided == Outcome::Same;
  };
  if (!shows(file->second, GenerateTaskMarkdown(task, {}, ctx.TaskFiles, ctx.NoteFiles))) return false;
  for (const auto& note : task.Notes) {
    auto bound = ctx.NoteFiles.find(task.ID + "/" + note.ID);
    if (bound == ctx.NoteFiles.end() ||
        !shows(bound->second, GenerateNoteMarkdown(note, task.ID, {}, ctx.TaskFiles, ctx.NoteFiles))) {
      return false;
    }
  }
  const std::string prefix = task.ID + "/";
  for (auto it = ctx.NoteFiles.lower_bound(prefix); it != ctx.NoteFiles.end() && it->first.starts_with(prefix); ++it) {
    const std::string_view noteID = std::string_view(it->first).substr(prefix.size());
    if (std::none_of(task.Notes.begin(), task.Notes.end(), [&](const NoteData& n) { return n.ID == noteID; })) {
      return false;
    }
  }
  return true;
}

// After a change kept local went out over a colleague's, the files the user
// did not edit take what only the colleague changed, and the task is
// recorded as the service holds it. Where a file cannot take it, the
// version is not recorded as the files': the next pass meets it again.
void pullTheirSide(PipelineContext& ctx, const ResourceMap& resources, PullResult& result) {
  for (const auto& [id, task] : ctx.KeptLocal) {
    const LocalChange* change = ctx.changeOf(id);
    if (waitsForARefusedFile(ctx, task)) {
      ctx.State.Tasks[id].Digest.clear();
      continue;
    }
    std::set<std::string> mine;
    if (change) {
      for (auto& file : ChangedFiles(*change)) mine.insert(std::move(file));
    }
    int written = 0;
    auto pulled = writeTaskFiles(ctx, task, resources, mine, written);
    if (!pulled || !*pulled) {
      TaskRecord& record = ctx.State.Tasks[id];
      record.Digest.clear();
      if (!pulled) result.PullErrors.push_back({task.ID, task.Title, pulled.error().message});
      continue;
    }
    ctx.recordTask(task, ctx.TaskFiles.at(id));
    if (written == 0) continue;
    ++result.PulledCount;
    result.PulledTasks.push_back({task.ID, task.Title});
  }
}

// The notes of a change kept remote that the task's version no longer
// holds were deleted on the service: their files go, as the user chose.
void removeDeletedNoteFiles(PipelineContext& ctx, const TaskData& task) {
  if (ctx.resolutionOf(task.ID) != ConflictResolution::KeepRemote) return;
  const LocalChange* change = ctx.changeOf(task.ID);
  if (!change) return;
  for (const auto& note : change->Notes) {
    if (std::none_of(task.Notes.begin(), task.Notes.end(), [&](const NoteData& n) { return n.ID == note.ID; })) {
      RemoveNoteFile(ctx, task.ID, note);
    }
  }
}

}  // namespace

void RemoveNoteFile(PipelineContext& ctx, const std::string& taskID, const ParsedNote& note) {
  const std::string& name = note.Filename;
  const std::string path = JoinPath(ctx.Dir, name);
  auto seen = ctx.Seen.find(name);
  const bool listed = seen != ctx.Seen.end();
  if (!listed && PathExists(path)) {
    // Put there after the pass listed the folder (or after it removed the
    // file): nothing of it was read, so it is no edit of the note the
    // service deleted, and it stays for the next pass to read.
    ctx.Report->warn(fmt::format("Warning: {}: its note was deleted on the service; the file appeared during the "
                                 "sync and is left as it is",
                                 name));
    return;
  }
  // Gone already (this pass removed it, or the user did), as the service's
  // version has it: nothing is said.
  util::Result<bool> removed = listed ? RemoveIfUnchanged(path, seen->second) : util::Result<bool>(true);
  if (!removed) {
    ctx.Report->warn(fmt::format("Warning: {}: its note was deleted on the service, and the file could not be "
                                 "removed: {}",
                                 name, removed.error().message));
    return;
  }
  if (!*removed) {
    ctx.Report->warn(fmt::format("Warning: {} changed during the sync; the local edit was kept", name));
    return;
  }
  if (listed) {
    ctx.Report->warn(fmt::format("Warning: {}: its note was deleted on the service; keeping the version on the "
                                 "service, the file is removed",
                                 name));
  }
  ctx.NoteFiles.erase(taskID + "/" + note.ID);
  ctx.State.Files.erase(name);
  ctx.Reads.erase(name);
  ctx.Seen.erase(name);
}

util::Result<bool> WriteTaskToFsFlat(PipelineContext& ctx, const TaskData& task, const ResourceMap& resources) {
  int written = 0;
  return writeTaskFiles(ctx, task, resources, {}, written);
}

util::Result<PullResult> Pull(const api::Client& client, PipelineContext& ctx) {
  PullResult result;
  if (ctx.PushOnly) {
    // The colleague's side of a change kept local reaches the files only
    // with a pull: until then its version is not theirs, unless the update
    // wrote over all of it and the folder already shows the whole version.
    for (const auto& [id, task] : ctx.KeptLocal) {
      if (!showsWholeVersion(ctx, task)) ctx.State.Tasks[id].Digest.clear();
    }
    // A note added over a version no record proved: the folder holds that
    // version, as a pull would find it, when it shows all of it. A task
    // whose change went out has its record from that change.
    for (const auto& [id, task] : ctx.AddedUnproven) {
      if (!ctx.changeOf(id) && showsWholeVersion(ctx, task)) ctx.recordTask(task, ctx.TaskFiles.at(id));
    }
    return result;
  }
  const ProgressFn& progress = ctx.Report->progress;

  std::vector<TaskData> tasks;
  if (!ctx.Metadata.LastSyncTime && ctx.Listing) {
    tasks = std::move(*ctx.Listing);
    ctx.Listing.reset();
  } else if (!ctx.Metadata.LastSyncTime) {
    auto listed = client.ListTasks();
    if (!listed) return util::wrap("failed to list tasks", listed.error());
    tasks.reserve(listed->size());
    for (const auto& task : *listed) tasks.push_back(apiTaskToTaskData(task));
  } else {
    std::set<std::string> local;
    for (const auto& change : ctx.LocalChanges) {
      if (ctx.resolutionOf(change.TaskID) != ConflictResolution::KeepRemote) local.insert(change.TaskID);
    }
    // The remote changes are this step's alone: taken, not copied.
    tasks.reserve(ctx.RemoteChanges.size());
    for (auto& task : ctx.RemoteChanges) {
      if (!local.contains(task.ID)) tasks.push_back(std::move(task));
    }
    ctx.RemoteChanges.clear();
    // The query listed these versions before push sent anything: a note
    // this pass added, or found added by an earlier pass and updated to its
    // file, holds on the service what this pass sent, not what the listing
    // showed, and its file is not written back to the older text.
    for (auto& task : tasks) {
      auto added = ctx.AddedNotes.find(task.ID);
      if (added == ctx.AddedNotes.end()) continue;
      for (const auto& [id, content] : added->second) {
        for (auto& note : task.Notes) {
          if (note.ID == id) note.Content = content;
        }
      }
    }
  }
  // A task push made for a new file of this pass, or found made by an
  // earlier one, is in that file already: listed after it was made, it is
  // no pull, as the version push recorded, and is counted once.
  {
    std::set<std::string_view> newFiles;
    for (const auto& file : ctx.NewTasks) newFiles.insert(file.Filename);
    std::erase_if(tasks, [&](const TaskData& t) {
      auto file = ctx.TaskFiles.find(t.ID);
      return file != ctx.TaskFiles.end() && newFiles.contains(file->second) && ctx.isOwn(t);
    });
  }
  // A pass that sends nothing settles no creation: a task that an earlier
  // pass's creation of a new file it holds back may have made waits for the
  // pass that sends the file, which adopts it when proven this client's own
  // and else makes the file's task again beside it, saying so. Written to a
  // file of its own now, it could be adopted no more, and once deleted on
  // the service it would leave the folder holding the task twice without a
  // word. The next pass lists it again.
  if (ctx.Full) {
    std::erase_if(tasks, [&](const TaskData& t) {
      if (ctx.TaskFiles.contains(t.ID) || !MayBeMadeByCreation(ctx.State, ctx.NewTasks, t)) return false;
      askAgainFrom(ctx, updatedMillis(t));
      return true;
    });
  }
  // A local change that push did not carry stays in its file until a later
  // pass sends it, unless the user chose the remote version.
  std::erase_if(tasks, [&](const TaskData& t) {
    return ctx.Unpushed.contains(t.ID) && ctx.resolutionOf(t.ID) != ConflictResolution::KeepRemote;
  });
  // A task one of whose files the scan refused keeps that file, whatever
  // the conflict policy says: what was not read is never written over. Its
  // remote change waits (the next pass asks for it again) until the file
  // reads, and then meets the file's own change like any other. A note the
  // service added waits with it: the task's version is written and recorded
  // as a whole, and the note stays on the service meanwhile.
  std::erase_if(tasks, [&](const TaskData& t) { return waitsForARefusedFile(ctx, t); });

  std::vector<const TaskData*> referring;
  for (const auto& task : tasks) referring.push_back(&task);
  for (const auto& [id, task] : ctx.KeptLocal) referring.push_back(&task);
  for (const TaskData* task : referring) {
    if (!task->Description.empty()) {
      for (auto& id : ExtractResourceIDs(task->Description)) result.PendingResourceIDs.insert(std::move(id));
    }
    for (const auto& note : task->Notes) {
      for (auto& id : ExtractResourceIDs(note.Content)) result.PendingResourceIDs.insert(std::move(id));
    }
  }

  // Oldest first, ties by identifier: a checkpoint then means that every
  // task up to its time has been written. Each time is read once and each
  // task moved once, rather than at every comparison and every step of the
  // sort.
  {
    std::vector<std::pair<Millis, std::size_t>> order;
    order.reserve(tasks.size());
    for (std::size_t i = 0; i < tasks.size(); ++i) order.emplace_back(updatedMillis(tasks[i]), i);
    std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
      if (a.first != b.first) return a.first < b.first;
      if (tasks[a.second].ID != tasks[b.second].ID) return tasks[a.second].ID < tasks[b.second].ID;
      return a.second < b.second;
    });
    std::vector<TaskData> sorted;
    sorted.reserve(tasks.size());
    for (const auto& [time, i] : order) sorted.push_back(std::move(tasks[i]));
    tasks = std::move(sorted);
  }
  // A pull cut short resumes past its checkpoint, but a task stamped at or
  // before it is passed over only while it holds what the cut pull wrote:
  // a service that keeps whole seconds stamps a colleague's change in the
  // checkpoint's second, and one that dates a change before it can be read
  // stamps it earlier still. Passed over, such a change would fall outside
  // the look-back of every pass after a late resume.
  std::optional<Millis> checkpoint;
  if (ctx.Metadata.LastCheckpointTime) checkpoint = ParseMillis(*ctx.Metadata.LastCheckpointTime);
  std::erase_if(tasks, [&](const TaskData& t) {
    auto resolution = ctx.resolutionOf(t.ID);
    return resolution == ConflictResolution::KeepLocal || resolution == ConflictResolution::SkipBoth ||
           (checkpoint && updatedMillis(t) <= *checkpoint && ctx.isOwn(t));
  });

  if (!result.PendingResourceIDs.empty()) {
    const int total = static_cast<int>(result.PendingResourceIDs.size());
    progress("pull", 0, total, "Fetching resource info...");
    std::size_t done = 0;
    for (const auto& id : result.PendingResourceIDs) {
      if (done % kLookupGroup == 0) {
        progress("pull", static_cast<int>(std::min(done + kLookupGroup, result.PendingResourceIDs.size())), total, "");
      }
      ++done;
      auto resource = client.GetResource(id);
      if (!resource || resource->presignedUrl.empty()) continue;
      result.Resources[id] = {id, resource->presignedUrl, GetResourceExtension(resource->presignedUrl)};
    }
  }

  // Every file about to be written is named before any is: a link from one
  // pulled text to a task or a note of the same pull then names the file
  // that task or note is written to.
  for (const auto& task : tasks) nameFiles(ctx, task);
  const int total = static_cast<int>(tasks.size());
  progress("pull", 0, total, "Writing tasks to filesystem...");
  // The checkpoint never passes a task that was not written, nor stops in the
  // middle of tasks that share one time.
  std::optional<Millis> firstFailure;
  for (int i = 0; i < total; ++i) {
    const TaskData& task = tasks[static_cast<std::size_t>(i)];
    progress("pull", i + 1, total, "");
    auto written = WriteTaskToFsFlat(ctx, task, result.Resources);
    // The user's save during the pass is newer than this version: it stays,
    // and goes to the service with the next pass.
    if (written) ctx.recordTask(task, ctx.TaskFiles.contains(task.ID) ? ctx.TaskFiles.at(task.ID) : std::string());
    if (written && !*written) continue;
    if (!written) {
      result.PullErrors.push_back({task.ID, task.Title, written.error().message});
      Millis t = updatedMillis(task);
      if (!firstFailure) firstFailure = t;
      // The next pass asks for this change again.
      askAgainFrom(ctx, t);
      continue;
    }
    removeDeletedNoteFiles(ctx, task);
    ++result.PulledCount;
    result.PulledTasks.push_back({task.ID, task.Title});
    if ((i + 1) % kCheckpointEvery != 0) continue;
    Millis t = updatedMillis(task);
    bool tieAhead = i + 1 < total && updatedMillis(tasks[static_cast<std::size_t>(i + 1)]) == t;
    if (tieAhead || (firstFailure && *firstFailure <= t)) continue;
    // Written files reach the disk before the checkpoint says they were.
    if (!SyncFolder(ctx.Dir) || !WriteSyncState(ctx.Dir, ctx.State)) continue;
    ctx.Metadata.LastCheckpointTime = task.UpdatedAt;
    // A checkpoint only saves work: when it cannot be recorded, a pull cut
    // short starts again from the one before, and the metadata written at
    // the end of the pass says whether the folder takes writes at all.
    (void)WriteSyncMetadata(ctx.Dir, ctx.Metadata);
  }
  pullTheirSide(ctx, result.Resources, result);
  return result;
}

util::Status DownloadMissingResources(const api::Client& client, PipelineContext& ctx,
                                      const std::set<std::string>& pending, const ResourceMap& resources,
                                      ResourceStats& stats) {
  if (pending.empty()) return {};
  const std::string folder = JoinPath(ctx.Dir, "resources");
  if (auto made = MakeDirs(folder, 0755); !made) return util::wrap("failed to create resources directory", made.error());
  const int total = static_cast<int>(pending.size());
  const ProgressFn& progress = ctx.Report->progress;
  progress("download", 0, total, "Downloading resources...");
  int i = 0;
  for (const auto& id : pending) {
    progress("download", ++i, total, "");
    auto it = resources.find(id);
    if (it == resources.end() || it->second.URL.empty()) {
      ++stats.Failed;
      continue;
    }
    const std::string target = JoinPath(folder, id + "." + it->second.Extension);
    if (PathExists(target)) {
      ++stats.Skipped;
      continue;
    }
    auto bytes = client.DownloadFromURL(it->second.URL);
    if (!bytes) {
      ++stats.Failed;
      continue;
    }
    // Written under a hidden name and renamed when complete: a download cut
    // short never sits under the final name, where it would count as present.
    if (!WriteFileAtomically(target, *bytes, ctx.Stamp)) {
      ++stats.Failed;
      continue;
    }
    ++stats.Downloaded;
  }
  return {};
}

}  // namespace qvsync
