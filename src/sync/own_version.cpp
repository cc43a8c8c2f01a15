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

bool MayBeMadeByCreation(const SyncState& state, const std::vector<NewTaskFile>& files, const TaskData& task) {
  auto made = ParseMillis(task.CreatedAt);
  if (!made) return false;
  const std::string title = ContentDigest(task.Title), description = ContentDigest(task.Description);
  const std::string none = ContentDigest("");
  return std::any_of(state.Creating.begin(), state.Creating.end(), [&](const PendingCreate& c) {
    if (c.Kind != "task" || *made < c.SinceMillis / 1000 * 1000) return false;
    if (c.Title != title && (c.Description != description || c.Description == none)) return false;
    // An entry of one of the new files: by its name, or by what it holds.
    return std::any_of(files.begin(), files.end(), [&](const NewTaskFile& file) {
      return file.Filename == c.File ||
             (c.Title == ContentDigest(file.Task.Title) && c.Description == ContentDigest(file.Task.Description) &&
              c.Status == ContentDigest(normalizeStatusForAPI(file.Task.Status)) &&
              c.Tags == TagsDigest(file.Task.Tags));
    });
  });
}

PartDigests PartsOf(const TaskData& task) {
  PartDigests parts = {{"title", ContentDigest(task.Title)},
                       {"description", ContentDigest(task.Description)},
                       {"status", ContentDigest(task.Status)},
                       {"tags", TagsDigest(task.Tags)},
                       {"deadline", DeadlineDigest(task.Deadline)}};
  for (const auto& note : task.Notes) parts.emplace(std::string(kNotePart) + note.ID, ContentDigest(note.Content));
  return parts;
}

namespace {

// The parts a change sends, with the digest of each value.
PartDigests sentParts(const SentChange& sent) {
  PartDigests parts;
  if (sent.Title) parts["title"] = ContentDigest(*sent.Title);
  if (sent.Description) parts["description"] = ContentDigest(*sent.Description);
  if (sent.Status) parts["status"] = ContentDigest(*sent.Status);
  if (sent.Tags) parts["tags"] = TagsDigest(*sent.Tags);
  if (sent.Deadline) parts["deadline"] = DeadlineDigest(*sent.Deadline);
  for (const auto& [id, content] : sent.Notes) parts[std::string(kNotePart) + id] = ContentDigest(content);
  return parts;
}

const PendingUpdate* entryOf(const SyncState& state, const std::string& taskID) {
  auto entry = std::find_if(state.Updating.begin(), state.Updating.end(),
                            [&](const PendingUpdate& u) { return u.TaskID == taskID; });
  return entry == state.Updating.end() ? nullptr : &*entry;
}

// The notes of the service's version this client created whose replies it
// never read or whose version it could not record (see OwnershipOf), and
// those `added` holds: the newest first, as a pass adds them last.
std::vector<const NoteData*> createdNotes(const SyncState& state, const TaskData& task, const NoteFilenameMap& bound,
                                          const std::vector<std::pair<std::string, std::string>>& added) {
  std::vector<const NoteData*> created;
  for (const auto& note : task.Notes) {
    const bool ours = std::find(added.begin(), added.end(), std::pair(note.ID, note.Content)) != added.end() || [&] {
      // A note bound to another file than the one its creation was sent
      // for is that file's; one bound to that very file got its id written
      // back before the version holding it was recorded.
      auto file = bound.find(task.ID + "/" + note.ID);
      const std::string content = ContentDigest(note.Content);
      auto made = ParseMillis(note.CreatedAt);
      return made && std::any_of(state.Creating.begin(), state.Creating.end(), [&](const PendingCreate& c) {
               return c.Kind == "note" && c.TaskID == task.ID && c.Description == content &&
                      (file == bound.end() || file->second == c.File) &&
                      MadeInsideWindow(c, static_cast<Version>(*made) * 1000000);
             });
    }();
    if (ours) created.push_back(&note);
  }
  std::sort(created.begin(), created.end(), [](const NoteData* a, const NoteData* b) {
    return ParseMillis(a->CreatedAt).value_or(0) > ParseMillis(b->CreatedAt).value_or(0);
  });
  return created;
}

// Whether `holds` says so of the version, or of it without some of
// `notes`: a record or a digest kept by a pass that added notes holds
// those it added before it was taken. Notes a service stamps in one second
// have no order, so each set of them is tried; beyond a few, the newest
// first, one more at a time.
bool beneathNotes(const TaskData& version, const std::vector<const NoteData*>& notes,
                  const std::function<bool(const TaskData&)>& holds) {
  if (holds(version)) return true;
  auto without = [&](auto&& leftOut) {
    TaskData beneath = version;
    std::erase_if(beneath.Notes, [&](const NoteData& n) {
      for (std::size_t i = 0; i < notes.size(); ++i) {
        if (leftOut(i) && notes[i]->ID == n.ID) return true;
      }
      return false;
    });
    return holds(beneath);
  };
  constexpr std::size_t kEverySet = 8;
  if (notes.size() <= kEverySet) {
    for (unsigned set = 1; set < (1u << notes.size()); ++set) {
      if (without([set](std::size_t i) { return (set >> i) & 1u; })) return true;
    }
    return false;
  }
  for (std::size_t count = 1; count <= notes.size(); ++count) {
    if (without([count](std::size_t i) { return i < count; })) return true;
  }
  return false;
}

// An entry of the release before this one's kept the version it went out
// on only inside whole digests: what the service holds once it took the
// change (its echo), and after each request but the last (its steps), over
// the version read before the pass added its notes. A version whose notes
// beyond those, each bound to a file of the folder (the newest first, as
// the pass added them last), leave one of these digests is the change's.
bool ownByEarlierRelease(const PendingUpdate& sent, const TaskData& version, std::vector<const NoteData*> created,
                         const NoteFilenameMap& bound, bool& whole) {
  if (sent.Echo.empty() && sent.Steps.empty()) return false;
  for (const auto& note : version.Notes) {
    const bool sentPart =
        std::any_of(sent.Notes.begin(), sent.Notes.end(), [&](const auto& n) { return n.first == note.ID; });
    const bool known = std::find(created.begin(), created.end(), &note) != created.end();
    if (!sentPart && !known && bound.contains(version.ID + "/" + note.ID)) created.push_back(&note);
  }
  std::stable_sort(created.begin(), created.end(), [](const NoteData* a, const NoteData* b) {
    return ParseMillis(a->CreatedAt).value_or(0) > ParseMillis(b->CreatedAt).value_or(0);
  });
  return beneathNotes(version, created, [&](const TaskData& task) {
    const std::string digest = TaskDataDigest(task);
    if (!sent.Echo.empty() && digest == sent.Echo) {
      whole = true;
      return true;
    }
    return std::find(sent.Steps.begin(), sent.Steps.end(), digest) != sent.Steps.end();
  });
}

}  // namespace

Ownership CompareParts(const PartDigests& proven, const SentValues& sent, const PartDigests& version) {
  Ownership result;
  auto consider = [&](const std::string& part, const std::string* was, const std::string* now) {
    auto values = sent.find(part);
    const bool heldAsProven = was ? (now && *now == *was) : !now;
    if (heldAsProven) {
      if (values != sent.end() &&
          std::any_of(values->second.begin(), values->second.end(), [&](const std::string& v) { return !was || v != *was; })) {
        result.ToSend.push_back(part);
      }
      return;
    }
    if (now && values != sent.end() && std::find(values->second.begin(), values->second.end(), *now) != values->second.end()) {
      return;
    }
    result.Others.push_back(part);
  };
  for (const auto& [part, digest] : proven) {
    auto now = version.find(part);
    consider(part, &digest, now == version.end() ? nullptr : &now->second);
  }
  for (const auto& [part, digest] : version) {
    if (!proven.contains(part)) consider(part, nullptr, &digest);
  }
  for (const auto& [part, values] : sent) {
    if (!proven.contains(part) && !version.contains(part)) result.ToSend.push_back(part);
  }
  result.Of = !result.Others.empty() ? Ownership::Kind::NotOwn
              : result.ToSend.empty() ? Ownership::Kind::Own
                                      : Ownership::Kind::OwnSoFar;
  return result;
}

Ownership OwnershipOf(const SyncState& state, const TaskData& version, const NoteFilenameMap& bound,
                      const std::vector<std::pair<std::string, std::string>>& added) {
  Ownership none;
  none.Others.push_back("*");
  auto record = state.Tasks.find(version.ID);
  if (record == state.Tasks.end() || record->second.Digest.empty()) return none;
  const std::vector<const NoteData*> created = createdNotes(state, version, bound, added);
  const PendingUpdate* entry = entryOf(state, version.ID);
  if (entry && !entry->Base.empty()) {
    // A note this client created is a part it sent, whether or not the
    // version it went out on holds it.
    SentValues sent = entry->Values;
    for (const NoteData* note : created) sent[std::string(kNotePart) + note->ID].push_back(ContentDigest(note->Content));
    Ownership byParts = CompareParts(entry->Base, sent, PartsOf(version));
    if (byParts.own()) return byParts;
  }
  if (beneathNotes(version, created, [&](const TaskData& task) { return HoldsRecorded(record->second, task); })) {
    return Ownership{Ownership::Kind::Own, {}, {}};
  }
  bool whole = false;
  if (entry && entry->Base.empty() && ownByEarlierRelease(*entry, version, created, bound, whole)) {
    return Ownership{whole ? Ownership::Kind::Own : Ownership::Kind::OwnSoFar, {}, {}};
  }
  return none;
}

bool HoldsEverySent(const PendingUpdate& sent, const TaskData& version) {
  if (sent.Values.empty()) return false;
  const PartDigests parts = PartsOf(version);
  return std::all_of(sent.Values.begin(), sent.Values.end(), [&](const auto& part) {
    auto now = parts.find(part.first);
    return now != parts.end() && std::find(part.second.begin(), part.second.end(), now->second) != part.second.end();
  });
}

void RecordVersion(SyncState& state, const TaskData& task, const std::string& file) {
  if (task.ID.empty()) return;
  TaskRecord& record = state.Tasks[task.ID];
  if (task.Version != 0) record.At = task.Version;
  record.Digest = TaskDataDigest(task);
  if (!file.empty()) record.File = file;
  // Until another version is recorded, every value sent stays this
  // client's own: a request whose outcome was not seen may still land.
  std::erase_if(state.Updating, [&](const PendingUpdate& u) {
    return u.TaskID == task.ID && (u.Base.empty() || u.Base != PartsOf(task));
  });
}

PendingUpdate JournalEntryOf(const std::string& taskID, const SentChange& sent, const std::optional<TaskData>& base,
                             std::vector<std::pair<std::string, std::string>> files, const PendingUpdate* earlier) {
  PendingUpdate entry;
  entry.TaskID = taskID;
  if (sent.Title) entry.Title = ContentDigest(*sent.Title);
  if (sent.Description) entry.Description = ContentDigest(*sent.Description);
  if (sent.Status) entry.Status = ContentDigest(*sent.Status);
  if (sent.Tags) entry.Tags = TagsDigest(*sent.Tags);
  if (sent.Deadline) entry.Deadline = DeadlineDigest(*sent.Deadline);
  for (const auto& [id, content] : sent.Notes) entry.Notes.emplace_back(id, ContentDigest(content));
  if (base) entry.Base = PartsOf(*base);
  if (earlier && earlier->TaskID == taskID) entry.Values = earlier->Values;
  for (auto& [part, digest] : sentParts(sent)) {
    auto& values = entry.Values[part];
    if (std::find(values.begin(), values.end(), digest) == values.end()) values.push_back(std::move(digest));
  }
  std::sort(files.begin(), files.end());
  entry.Files = std::move(files);
  return entry;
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

std::string UnsentDigest(const LocalChange& change, const std::vector<NewNoteFile>& newNotes,
                         const std::map<std::string, FileRead>& reads) {
  if (newNotes.empty()) return ChangeDigest(change, reads);
  const std::string changed = ChangeDigest(change, reads);
  std::string framed = fmt::format("{}:{}", changed.size(), changed);
  // By name, so the order the folder was listed in changes nothing.
  std::vector<std::string> names;
  for (const auto& note : newNotes) names.push_back(note.Filename);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    auto read = reads.find(name);
    const std::string digest = read == reads.end() ? std::string() : read->second.Digest;
    framed += fmt::format("{}:{}{}:{}", name.size(), name, digest.size(), digest);
  }
  return ContentDigest(framed);
}

bool PipelineContext::isOwn(const TaskData& task) const { return IsOwnVersion(State, task); }

void PipelineContext::recordTask(const TaskData& task, const std::string& file) {
  if (task.ID.empty()) return;
  RecordVersion(State, task, file);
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
