// Whether a version of a task on the service is this client's own, in one
// vocabulary: what was sent (a change's fields and notes), what the service
// returned (a task as a reply or a read gives it), and what is recorded (the
// digest of the task as the service holds it, TaskDataDigest). Every record
// is the service's own content, as it returned it, or as it last returned
// it with what was sent since applied; it is compared with the service's
// next version by the same digest, never with a rendering of the files and
// never with a file read after the request went out. The pass's steps call
// these rules and decide nothing of their own.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sync/state.h"
#include "sync/types.h"

namespace qvsync {

// What a change of a known task sent: each field sent (absent when not
// sent) and each note sent, with its content, all in the service's terms.
// A field push learns to send is one more member here and one more line in
// Applied and DigestsOf.
struct SentChange {
  std::optional<std::string> Title, Description, Status;
  std::optional<std::vector<std::string>> Tags;
  std::optional<api::Time> Deadline;
  std::vector<std::pair<std::string, std::string>> Notes;  // id, content
};

// What the service holds once it applied `sent` on top of `base`: each field
// sent replaces the base's, and each note sent replaces the note of its id
// or joins the task.
TaskData Applied(TaskData base, const SentChange& sent);

// The digest of a task's whole content (fields and notes) as the service
// holds it: what a record holds, and what the service's versions are
// compared by.
std::string TaskDataDigest(const TaskData& task);

// Whether the service's version holds the content recorded for the task. Its
// stamp decides nothing: a service that keeps whole seconds stamps someone
// else's change in the second of this client's own, and one that stamps a
// note and its task apart moves the task's stamp past the note's.
bool HoldsRecorded(const TaskRecord& record, const TaskData& task);
// Whether the service's version of a task is the one last recorded for it:
// it holds the content recorded.
bool IsOwnVersion(const SyncState& state, const TaskData& task);

// Whether a note made at `created` (the service's clock) was made while the
// creation's request was out.
bool MadeInsideWindow(const PendingCreate& pending, Version created);

// Whether the service's task is one this client created for the file now
// bound to it (`files`), by a pass that ended after the id reached the file
// but before the task was recorded: no record of the task, and a pending
// creation sent for that file whose content the task holds exactly (with no
// note or deadline), made inside that request's window. That creation's
// entry then goes: its work is done.
bool TakeOwnCreation(SyncState& state, const TaskData& task, const TaskFilenameMap& files);

// Whether the service's task may be what a pending creation for one of the
// new task files `files` made (the entry for the file's name, or for what
// it holds): made no earlier than that request's window opened, and holding
// what it sent, its title, or its description when one was sent. It proves
// nothing; it is what settling that creation looks at, to adopt the task or
// to name it beside the one made again.
bool MayBeMadeByCreation(const SyncState& state, const std::vector<NewTaskFile>& files, const TaskData& task);

// Each part of a task by the journal's name for it (the five fields, and
// each note as kNotePart and its id), with the digest of its content as the
// service holds it: how a version is compared part by part.
using PartDigests = std::map<std::string, std::string>;
PartDigests PartsOf(const TaskData& task);

// Every value sent for each part whose outcome was not seen.
using SentValues = std::map<std::string, std::vector<std::string>>;

// What a service version is to this client, by the one rule: it is its own
// so far when each part holds either what the last proven version held or
// exactly a value this client sent for that part, and nothing else differs.
// `ToSend` names the parts a value was sent for that still hold the proven
// value: what has to go again. `Others` names the parts that hold neither:
// someone else's change, and then the version is not this client's own.
struct Ownership {
  enum class Kind { NotOwn, Own, OwnSoFar };
  Kind Of = Kind::NotOwn;
  std::vector<std::string> ToSend;
  std::vector<std::string> Others;
  bool own() const { return Of != Kind::NotOwn; }
};

// The rule over digests: the proven version's parts, the values sent, and
// the service version's parts. A part the proven version lacks (a note
// added) counts as sent only by a value sent for it; one the service
// version lacks (a note removed) holds the proven value only when the
// proven version lacked it too.
Ownership CompareParts(const PartDigests& proven, const SentValues& sent, const PartDigests& version);

// The rule over what this client knows of the task: its record (the last
// proven version), the journal entry of its change whose outcome was not
// seen, and the notes it created whose replies it never read (each bound
// to no file or to the file its creation was sent for, holding what the
// creation sent, made inside that request's window) or that `added` holds
// (id and content as the service returned them). The entries of the two
// releases before, which kept whole digests instead of parts, are read by
// the same rule: a version that holds, beside the parts they sent, only
// notes bound to files of the folder, is compared with their steps.
Ownership OwnershipOf(const SyncState& state, const TaskData& version, const NoteFilenameMap& bound,
                      const std::vector<std::pair<std::string, std::string>>& added = {});

// Whether the service's version holds a value sent for each part of the
// entry: the change reached the service whatever else differs.
bool HoldsEverySent(const PendingUpdate& sent, const TaskData& version);

// Records the service's version as this client's own: its exact stamp, its
// content and its file (kept when `file` is empty). A journal entry whose
// proven version was another is done with: what it sent is in the version
// recorded, or was put aside by it.
void RecordVersion(SyncState& state, const TaskData& task, const std::string& file);

// The journal entry of a change about to be sent: the digests of what it
// sends, the parts of `base` (the version it goes out on, when proven), the
// values sent for each part with those of `earlier` (the task's entry still
// open, whose outcome was not seen), and the change's files as the scan
// read them.
PendingUpdate JournalEntryOf(const std::string& taskID, const SentChange& sent, const std::optional<TaskData>& base,
                             std::vector<std::pair<std::string, std::string>> files,
                             const PendingUpdate* earlier = nullptr);

// What the folder shows of a note an entry of the last release sent: the
// name of its file, the note as the file still holds it (in the service's
// terms; absent when the file changed since it was sent), and the digest of
// the file as this client last wrote it.
struct SentNoteFile {
  std::string File;
  std::optional<std::string> Content;
  std::string Written;
};

// Whether the service's version is this client's own so far by an entry
// the last release wrote, which records no steps: it holds the parts that
// release sent first, in the order it sent them (the task's fields, then
// each note by its file's name), and each of the rest as this client last
// wrote it to its file (`writtenAs` gives the digest of that file for a
// note of the service); with the rest applied, as the files still hold it,
// it is the echo. `notes` is by note id.
bool IsOwnSoFarByLastRelease(const PendingUpdate& sent, const TaskData& remote,
                             const std::map<std::string, SentNoteFile>& notes,
                             const std::function<std::string(const NoteData&)>& writtenAs);

// Whether the file already says what the service holds: then there is
// nothing to push and nothing in conflict. The engine's own writes look like
// this when a pass that wrote them did not finish.
bool SameAsRemote(const LocalChange& change, const TaskData& remote);

// Whether the files still hold what the change whose reply was lost sent,
// and nothing newer: each file of the change holds the bytes it held when
// the change was sent. A file changed since, or one not sent, is newer.
bool HoldsWhatWasSent(const PendingUpdate& sent, const LocalChange& change,
                      const std::map<std::string, FileRead>& reads);

// The files of a local change the user edited: the task's file when it
// changed, then each note file; the task's file (or its id, when it has
// none) when neither names one, so every message about the change names
// something.
std::vector<std::string> ChangedFiles(const LocalChange& change);

// What the change's files held as the scan read them, as one digest: what
// is kept of a change whose task was found deleted, so that content is not
// sent again and a new edit is. A change of the task's file alone is that
// file's digest.
std::string ChangeDigest(const LocalChange& change, const std::map<std::string, FileRead>& reads);

// What the folder holds unsent of a task, as one digest: the files of its
// change (`change`, empty when none) and its new note files (`newNotes`),
// as the scan read them. What is kept of a task found deleted, so that
// none of it is sent again until one of those files changes or another
// note file is added. Without new note files it is the change's digest.
std::string UnsentDigest(const LocalChange& change, const std::vector<NewNoteFile>& newNotes,
                         const std::map<std::string, FileRead>& reads);

}  // namespace qvsync
