#include "sync/own_version.h"

#include <algorithm>

#include <fmt/format.h>

#include "sync/markdown.h"
#include "sync/metadata.h"
#include "sync/pipeline.h"
#include "text/utf8.h"

namespace qvsync {

TaskData Applied(TaskData base, const SentChange& sent) {
  if (sent.Title) base.Title = *sent.Title;
  if (sent.Description) base.Description = *sent.Description;
  if (sent.Status) base.Status = *sent.Status;
  if (sent.Tags) base.Tags = *sent.Tags;
  if (sent.Deadline) base.Deadline = *sent.Deadline;
  for (const auto& [id, content] : sent.Notes) {
    auto note = std::find_if(base.Notes.begin(), base.Notes.end(), [&](const NoteData& n) { return n.ID == id; });
    if (note == base.Notes.end()) note = base.Notes.insert(base.Notes.end(), NoteData{id, {}, {}, {}});
    note->Content = content;
  }
  return base;
}

namespace {

// The digest of the task's content with its deadline spelled `deadline`.
std::string digestWithDeadline(const TaskData& task, std::string_view deadline) {
  std::string framed = TaskContentDigest({task.Title, task.Description, task.Status, &task.Tags});
  framed += fmt::format("{}:{}", deadline.size(), deadline);
  std::vector<std::pair<std::string_view, std::string_view>> notes;
  for (const auto& note : task.Notes) notes.emplace_back(note.ID, note.Content);
  std::sort(notes.begin(), notes.end());
  for (const auto& [id, content] : notes) {
    framed += fmt::format("{}:{}{}:", id.size(), id, content.size());
    framed += content;
  }
  return ContentDigest(framed);
}

}  // namespace

std::string TaskDataDigest(const TaskData& task) {
  // Every field the file shows counts: a change of the deadline alone is a
  // change. The deadline counts as its instant, however the service spells
  // it (a deadline sent as "+02:00" may come back in UTC).
  return digestWithDeadline(task, task.Deadline ? FormatServiceTime(task.Deadline.withOffset(0)) : std::string());
}

namespace {

// The digests the last release recorded a task by, each read by the rule
// that wrote it. After a push of notes alone it recorded the task as its
// files held it: each field's digest as the file shows it (the body trimmed,
// the status as push spells it, the deadline's day), then each note's. The
// service's version rendered the same way is compared with it; so is the
// service's content with the deadline in the offset the service gave, as
// that release recorded every other version, and with the deadline in UTC,
// as builds after it recorded versions in a state still without a version.
bool HeldByLastReleaseRecord(std::string_view digest, const TaskData& task) {
  std::string framed = "view:";
  for (std::string_view part : {std::string_view(task.Title), text::TrimSpace(task.Description)}) {
    framed += ContentDigest(part);
  }
  framed += ContentDigest(normalizeStatusForAPI(task.Status));
  framed += TagsDigest(task.Tags);
  framed += ContentDigest(task.Deadline ? task.Deadline.Date() : std::string());
  std::vector<std::pair<std::string_view, std::string>> notes;
  for (const auto& note : task.Notes) notes.emplace_back(note.ID, ContentDigest(text::TrimSpace(note.Content)));
  std::sort(notes.begin(), notes.end());
  for (const auto& [id, content] : notes) framed += fmt::format("{}:{}{}", id.size(), id, content);
  return digest == ContentDigest(framed) || digest == digestWithDeadline(task, FormatServiceTime(task.Deadline)) ||
         digest == TaskDataDigest(task);
}

}  // namespace

bool HoldsRecorded(const TaskRecord& record, const TaskData& task) {
  if (record.Digest.empty()) return false;
  if (record.Digest.starts_with(kLastReleaseDigestPrefix)) {
    return HeldByLastReleaseRecord(std::string_view(record.Digest).substr(kLastReleaseDigestPrefix.size()), task);
  }
  return record.Digest == TaskDataDigest(task);
}

bool IsOwnVersion(const SyncState& state, const TaskData& task) {
  auto it = state.Tasks.find(task.ID);
  return it != state.Tasks.end() && HoldsRecorded(it->second, task);
}

bool MadeInsideWindow(const PendingCreate& pending, Version created) {
  // A service may cut its times to whole seconds: the window opens at the
  // start of its first second.
  const Version since = static_cast<Version>(pending.SinceMillis / 1000 * 1000) * 1000000;
  const Version until = static_cast<Version>(pending.UntilMillis) * 1000000;
  return pending.Placed && created >= since && created <= until;
}

std::optional<TaskData> WithoutCreatedNotes(const SyncState& state, const TaskData& task,
                                            const NoteFilenameMap& bound) {
  TaskData without = task;
  const std::size_t before = without.Notes.size();
  std::erase_if(without.Notes, [&](const NoteData& note) {
    // A note bound to another file than the one its creation was sent for
    // is that file's; one bound to that very file got its id written back
    // before the version holding it was recorded.
    auto file = bound.find(task.ID + "/" + note.ID);
    const std::string content = ContentDigest(note.Content);
    auto made = ParseMillis(note.CreatedAt);
    return made && std::any_of(state.Creating.begin(), state.Creating.end(), [&](const PendingCreate& c) {
             return c.Kind == "note" && c.TaskID == task.ID && c.Description == content &&
                    (file == bound.end() || file->second == c.File) &&
                    MadeInsideWindow(c, static_cast<Version>(*made) * 1000000);
           });
  });
  if (without.Notes.size() == before) return std::nullopt;
  return without;
}

bool IsOwnButForCreatedNotes(const SyncState& state, const TaskData& task, const NoteFilenameMap& bound) {
  auto record = state.Tasks.find(task.ID);
  if (record == state.Tasks.end() || record->second.Digest.empty()) return false;
  auto without = WithoutCreatedNotes(state, task, bound);
  return without && HoldsRecorded(record->second, *without);
}

bool TakeOwnCreation(SyncState& state, const TaskData& task, const TaskFilenameMap& files) {
  auto file = files.find(task.ID);
  auto made = ParseMillis(task.CreatedAt);
  if (file == files.end() || state.Tasks.contains(task.ID) || !made || !task.Notes.empty() || task.Deadline) {
    return false;
  }
  auto entry = std::find_if(state.Creating.begin(), state.Creating.end(), [&](const PendingCreate& c) {
    return c.Kind == "task" && c.File == file->second && c.Title == ContentDigest(task.Title) &&
           c.Description == ContentDigest(task.Description) && c.Status == ContentDigest(task.Status) &&
           c.Tags == TagsDigest(task.Tags) && MadeInsideWindow(c, static_cast<Version>(*made) * 1000000);
  });
  if (entry == state.Creating.end()) return false;
  state.Creating.erase(entry);
  return true;
}

PendingUpdate JournalEntryOf(const std::string& taskID, const SentChange& sent, const std::optional<TaskData>& base,
                             std::vector<std::pair<std::string, std::string>> files) {
  PendingUpdate entry;
  entry.TaskID = taskID;
  if (sent.Title) entry.Title = ContentDigest(*sent.Title);
  if (sent.Description) entry.Description = ContentDigest(*sent.Description);
  if (sent.Status) entry.Status = ContentDigest(*sent.Status);
  if (sent.Tags) entry.Tags = TagsDigest(*sent.Tags);
  if (sent.Deadline) entry.Deadline = DeadlineDigest(*sent.Deadline);
  for (const auto& [id, content] : sent.Notes) entry.Notes.emplace_back(id, ContentDigest(content));
  if (base) {
    // The requests go out one after the other, the task's fields first: a
    // pass that ends between two of them leaves the service holding the
    // parts sent so far, each a version of its own.
    SentChange part = sent;
    part.Notes.clear();
    const bool fields = sent.Title || sent.Description || sent.Status || sent.Tags || sent.Deadline;
    if (fields && !sent.Notes.empty()) entry.Steps.push_back(TaskDataDigest(Applied(*base, part)));
    for (std::size_t i = 0; i + 1 < sent.Notes.size(); ++i) {
      part.Notes.push_back(sent.Notes[i]);
      entry.Steps.push_back(TaskDataDigest(Applied(*base, part)));
    }
    entry.Echo = TaskDataDigest(Applied(*base, sent));
  }
  std::sort(files.begin(), files.end());
  entry.Files = std::move(files);
  return entry;
}

UpdateEcho EchoOf(const PendingUpdate& sent, const TaskData& remote) {
  const std::string digest = TaskDataDigest(remote);
  if (!sent.Echo.empty() && sent.Echo == digest) return UpdateEcho::Own;
  if (std::find(sent.Steps.begin(), sent.Steps.end(), digest) != sent.Steps.end()) return UpdateEcho::OwnSoFar;
  auto held = [](const std::string& digest, const std::string& value) { return digest.empty() || digest == value; };
  if (!held(sent.Title, ContentDigest(remote.Title)) || !held(sent.Description, ContentDigest(remote.Description)) ||
      !held(sent.Status, ContentDigest(remote.Status)) || !held(sent.Tags, TagsDigest(remote.Tags)) ||
      !held(sent.Deadline, DeadlineDigest(remote.Deadline))) {
    return UpdateEcho::NotOwn;
  }
  for (const auto& [id, digest] : sent.Notes) {
    auto note = std::find_if(remote.Notes.begin(), remote.Notes.end(), [&](const NoteData& n) { return n.ID == id; });
    if (note == remote.Notes.end() || ContentDigest(note->Content) != digest) return UpdateEcho::NotOwn;
  }
  return UpdateEcho::OwnAndOthers;
}

UpdateEcho EchoOf(const SyncState& state, const PendingUpdate& sent, const TaskData& remote,
                  const NoteFilenameMap& bound) {
  const UpdateEcho echo = EchoOf(sent, remote);
  if (echo == UpdateEcho::Own || echo == UpdateEcho::OwnSoFar) return echo;
  auto without = WithoutCreatedNotes(state, remote, bound);
  if (!without) return echo;
  const UpdateEcho beneath = EchoOf(sent, *without);
  return beneath == UpdateEcho::Own || beneath == UpdateEcho::OwnSoFar ? UpdateEcho::OwnSoFar : echo;
}

bool IsOwnSoFarByLastRelease(const PendingUpdate& sent, const TaskData& remote,
                             const std::map<std::string, SentNoteFile>& notes,
                             const std::function<std::string(const NoteData&)>& writtenAs) {
  if (!sent.Steps.empty() || sent.Echo.empty() || sent.Notes.empty()) return false;
  auto noteOf = [&](const std::string& id) -> const NoteData* {
    auto note = std::find_if(remote.Notes.begin(), remote.Notes.end(), [&](const NoteData& n) { return n.ID == id; });
    return note == remote.Notes.end() ? nullptr : &*note;
  };
  // The notes in the order that release sent them: the scan's, by name.
  std::vector<std::pair<const SentNoteFile*, const std::pair<std::string, std::string>*>> order;
  for (const auto& part : sent.Notes) {
    auto file = notes.find(part.first);
    if (file == notes.end()) return false;
    order.emplace_back(&file->second, &part);
  }
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first->File < b.first->File; });
  auto held = [](const std::string& digest, const std::string& value) { return digest.empty() || digest == value; };
  const bool fields = !sent.Title.empty() || !sent.Description.empty() || !sent.Status.empty() ||
                      !sent.Tags.empty() || !sent.Deadline.empty();
  // Sent first, the fields are held before any note can be.
  if (fields && !(held(sent.Title, ContentDigest(remote.Title)) &&
                  held(sent.Description, ContentDigest(remote.Description)) &&
                  held(sent.Status, ContentDigest(remote.Status)) && held(sent.Tags, TagsDigest(remote.Tags)) &&
                  held(sent.Deadline, DeadlineDigest(remote.Deadline)))) {
    return false;
  }
  std::size_t first = 0;
  for (; first < order.size(); ++first) {
    const NoteData* note = noteOf(order[first].second->first);
    if (!note || ContentDigest(note->Content) != order[first].second->second) break;
  }
  if (first == order.size() || (!fields && first == 0)) return false;
  // The rest was not sent: each still as this client wrote it, with what
  // the files still hold to go out.
  SentChange rest;
  for (std::size_t i = first; i < order.size(); ++i) {
    const auto& [file, part] = order[i];
    const NoteData* note = noteOf(part->first);
    if (!note || !file->Content || ContentDigest(*file->Content) != part->second || file->Written.empty() ||
        writtenAs(*note) != file->Written) {
      return false;
    }
    rest.Notes.emplace_back(part->first, *file->Content);
  }
  return TaskDataDigest(Applied(remote, rest)) == sent.Echo;
}

bool SameAsRemote(const LocalChange& change, const TaskData& remote) {
  const ParsedTask& local = change.Task;
  if (!local.Title.empty() || !local.Status.empty()) {
    if (local.Title != remote.Title || local.Tags != remote.Tags ||
        normalizeStatusForAPI(local.Status) != normalizeStatusForAPI(remote.Status) ||
        text::TrimSpace(local.Description) != text::TrimSpace(remote.Description) ||
        !DeadlineHeld(local.Deadline, remote.Deadline)) {
      return false;
    }
  }
  for (const auto& note : change.Notes) {
    auto it = std::find_if(remote.Notes.begin(), remote.Notes.end(), [&](const NoteData& n) { return n.ID == note.ID; });
    if (it == remote.Notes.end() || text::TrimSpace(it->Content) != text::TrimSpace(note.Content)) return false;
  }
  return true;
}

bool HoldsWhatWasSent(const PendingUpdate& sent, const LocalChange& change,
                      const std::map<std::string, FileRead>& reads) {
  auto unchanged = [&](const std::string& name) {
    auto read = reads.find(name);
    if (read == reads.end()) return false;
    const std::pair<std::string, std::string> then{name, read->second.Digest};
    return std::binary_search(sent.Files.begin(), sent.Files.end(), then);
  };
  if (!change.Task.Title.empty() && !unchanged(change.Filename)) return false;
  return std::all_of(change.Notes.begin(), change.Notes.end(),
                     [&](const ParsedNote& note) { return unchanged(note.Filename); });
}

std::vector<std::string> ChangedFiles(const LocalChange& change) {
  std::vector<std::string> files;
  if (!change.Task.Title.empty() && !change.Filename.empty()) files.push_back(change.Filename);
  for (const auto& note : change.Notes) files.push_back(note.Filename);
  if (files.empty()) files.push_back(change.Filename.empty() ? change.TaskID : change.Filename);
  return files;
}

std::string ChangeDigest(const LocalChange& change, const std::map<std::string, FileRead>& reads) {
  auto digestOf = [&](const std::string& name) {
    auto read = reads.find(name);
    return read == reads.end() ? std::string() : read->second.Digest;
  };
  if (change.Notes.empty()) return digestOf(change.Filename);
  std::string framed;
  for (const auto& name : ChangedFiles(change)) {
    const std::string digest = digestOf(name);
    framed += fmt::format("{}:{}{}:{}", name.size(), name, digest.size(), digest);
  }
  return ContentDigest(framed);
}

bool PipelineContext::isOwn(const TaskData& task) const { return IsOwnVersion(State, task); }

void PipelineContext::recordTask(const TaskData& task, const std::string& file) {
  if (task.ID.empty()) return;
  TaskRecord& record = State.Tasks[task.ID];
  if (task.Version != 0) record.At = task.Version;
  record.Digest = TaskDataDigest(task);
  if (!file.empty()) record.File = file;
  // A note's creation kept to prove a version holding it is done with once
  // a version holding it, bound to its file, is on record.
  std::erase_if(State.Creating, [&](const PendingCreate& c) {
    return c.Kind == "note" && c.TaskID == task.ID &&
           std::any_of(task.Notes.begin(), task.Notes.end(), [&](const NoteData& n) {
             auto bound = NoteFiles.find(task.ID + "/" + n.ID);
             return bound != NoteFiles.end() && bound->second == c.File && ContentDigest(n.Content) == c.Description;
           });
  });
}

}  // namespace qvsync
