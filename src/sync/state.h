// The engine's own memory of a folder besides the sync metadata, kept in a
// hidden file of its own so the metadata stays as every release reads it.
// Changes are decided by content, never by clocks: each file's digest as
// this client last wrote or read it (with the size and modification time it
// had then, which only decide whether the file needs reading again), each
// task's content as this client last pushed or pulled it (with its version,
// which orders and proves nothing),
// and the creations that may have reached the service without their
// identifier reaching the file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/time.h"
#include "sync/fs.h"
#include "sync/types.h"
#include "util/result.h"

namespace qvsync {

inline constexpr std::string_view kStateFile = ".qv-sync-state.json";

// A service time as nanoseconds since the epoch: versions compare exactly,
// without the cut to whole seconds the files carry.
using Version = std::int64_t;
Version VersionOf(const api::Time& t);

// A digest of bytes, 16 lower-case hexadecimal characters: equal contents
// give equal digests.
std::string ContentDigest(std::string_view bytes);

// The digest of a task's or a note's content as the service holds it: the
// fields are framed by their lengths, so no two contents run together.
struct TaskContent {
  std::string_view Title, Description, Status;
  const std::vector<std::string>* Tags = nullptr;
};
std::string TaskContentDigest(const TaskContent& content);
// The digest of a tag list, as journals record the tags sent.
std::string TagsDigest(const std::vector<std::string>& tags);
// The digest of a deadline's instant, however it is spelled (a service may
// send "2026-03-01T00:00:00Z" back as "2026-03-01T00:00:00.000Z"), as
// journals record the deadline sent.
std::string DeadlineDigest(const api::Time& deadline);

// One file as this client last wrote or read it. Digest "" means the content
// is not known: the file is then read as a change. The version (size,
// times, inode) decides only whether the file is opened at all; a record
// whose change time is 0 (an older release's) matches no file.
struct FileRecord {
  std::int64_t Size = -1;
  std::int64_t MtimeNanos = 0;
  std::string Digest;
  std::int64_t CtimeNanos = 0;
  std::uint64_t Ino = 0;
  // The file system's clock just before the file was read or written.
  std::int64_t RecordedNanos = 0;
  // What the maps take from the file (absent: no readable frontmatter),
  // when KeysKnown.
  bool KeysKnown = false;
  std::optional<FileKeys> Keys;

  friend bool operator==(const FileRecord&, const FileRecord&) = default;
};

FileRecord RecordOf(const FileRead& read, std::int64_t recordedNanos);

// A record's digest taken by the last release's rules (the task as its
// files rendered it after a note-only push, or the task's content with the
// deadline in the offset the service gave) carries this prefix. The last
// release wrote its state without a version, so every digest of such a
// state is read with it; it goes when the task is next recorded.
inline constexpr std::string_view kLastReleaseDigestPrefix = "v1:";
// The version of the state file this release writes.
inline constexpr int kStateVersion = 2;

// One task as this client last pushed or pulled it.
struct TaskRecord {
  Version At = 0;  // the service's updated_at, exact
  // TaskDataDigest of the task as the service holds it: as it returned it,
  // or as it last returned it with what this client sent since applied;
  // a digest of the last release's rules behind kLastReleaseDigestPrefix;
  // "" when not known.
  std::string Digest;
  std::string File;    // the file bound to the task

  friend bool operator==(const TaskRecord&, const TaskRecord&) = default;
};

// A creation sent, or about to be sent, whose identifier is not yet in its
// file: found again only by a task that holds everything sent and was made
// inside its request's window on the service's clock.
struct PendingCreate {
  std::string Kind;    // "task" or "note"
  std::string File;    // the file it was sent for
  std::string TaskID;  // a note's task
  // Digests of what was sent: title, description, status, tags (a note:
  // its content as the description).
  std::string Title, Description, Status, Tags;
  // The request's window: from before it left to when its failure was seen,
  // or, for a pass killed while it was out, to its timeout.
  std::int64_t SinceMillis = 0;
  std::int64_t UntilMillis = 0;
  // Whether the window is on the service's clock (placed by a reply's Date,
  // or by a recorded offset). One on this machine's clock only narrows the
  // search for a similar task: it proves nothing.
  bool Placed = true;
  // What an earlier attempt may have made, which this request goes out
  // beside (a task's or a note's id, and a task's title): recorded before it
  // is sent, so that the pass that meets the duplicate says so even when the
  // one that made it was killed. Empty when nothing was found beside it.
  std::string BesideID, BesideTitle;

  friend bool operator==(const PendingCreate&, const PendingCreate&) = default;
};

// How long a request's window runs from its start (its margin before the
// request left, the client's 30-second timeout, and a Date header's
// resolution after): what an entry without its own end is given.
inline constexpr std::int64_t kRequestWindowMillis = 2000 + 30000 + 2000;
// The margin each side of a window whose ends were seen: a Date header
// counts whole seconds, and a reply takes its time to arrive.
inline constexpr std::int64_t kWindowMarginMillis = 2000;

// The journal's name of a task's note, as a part of the task: this prefix
// and the note's id. The fields are named "title", "description",
// "status", "tags" and "deadline".
inline constexpr std::string_view kNotePart = "note:";

// A change of a known task sent, or about to be sent, whose reply has not
// been read: what the service's next version is compared with, part by part
// (sync/own_version).
struct PendingUpdate {
  std::string TaskID;
  // Digests of the fields sent; "" for a field not sent.
  std::string Title, Description, Status, Tags;
  std::string Deadline;  // DeadlineDigest of the deadline sent
  // Each note sent: its id and the digest of its content.
  std::vector<std::pair<std::string, std::string>> Notes;
  // The parts of the version the change went out on, proven this client's
  // own: each field's digest and each note's, by part name (see PartsOf).
  // Empty when no version was proven beneath the change.
  std::map<std::string, std::string> Base;
  // Every value sent for each part whose outcome this client did not see,
  // in this pass or an earlier one: kept until a version is recorded.
  std::map<std::string, std::vector<std::string>> Values;
  // What the two releases before kept instead of the parts, read so that
  // an upgrade settles their entries: TaskDataDigest of what the service
  // holds once it took the change on top of the version then known ("" when
  // not proven), and the same after each request but the last (the task's
  // fields, then each note). Never written for a new change.
  std::string Echo;
  std::vector<std::string> Steps;
  // Each file of the change as the scan read it when the change was sent:
  // its name and the digest of its bytes. Files that still hold these hold
  // nothing newer than what was sent.
  std::vector<std::pair<std::string, std::string>> Files;
};

// One file a pull is about to put in place: its name, the digest of its
// bytes, and the identity of the temporary file that holds them, ready to be
// renamed over the name (absent where the file system keeps no birth times).
struct IntendedFile {
  std::string Name;
  std::string Digest;
  std::optional<FileIdentity> Placed;
};

// Files a pull is about to write for one task, recorded before the first is
// put in place: a file found holding what was intended is this client's
// write, never a local edit; a file that is the very temporary announced,
// edited since, is the pulled version with the user's edit on top.
struct PullIntent {
  std::string TaskID;
  Version At = 0;      // the version written
  std::string Digest;  // its content digest (TaskDataDigest)
  std::string File;    // the task's file
  std::vector<IntendedFile> Files;
};

// The furthest apart the service's clock and this machine's are taken to
// be, the bound every reading of a service's clock keeps to: beyond it a
// measurement is no clock's and a recorded value was damaged.
using api::kMaxClockOffsetMillis;

struct SyncState {
  std::map<std::string, FileRecord> Files;
  std::map<std::string, TaskRecord> Tasks;
  std::vector<PendingCreate> Creating;
  std::vector<PendingUpdate> Updating;
  // Tasks found deleted on the service, with the digest of the file then:
  // that content is not sent again, a new edit is.
  std::map<std::string, std::string> Gone;
  // The service's clock less this machine's, as measured when the last
  // sync time was taken; absent when never measured.
  std::optional<std::int64_t> ClockOffsetMillis;
  // Whether the file was missing or could not be used (Damage says why).
  bool Missing = false;
  // Whether the pull journal may hold intents this state does not record
  // yet: it goes once the state is written.
  bool PullJournal = false;
  std::string Damage;
  // Set when something other than this program's file stands under the
  // state's name (a folder, a link): the error that names what to remove,
  // with which every pass stops.
  std::string Refused;
  // The file's text as last read or written ("" for no file): an unchanged
  // state is not written again.
  std::string Saved;
  // The digest of the records as last read or written: a state whose
  // records still digest the same is not serialised again only to learn
  // that nothing changed.
  std::string SavedRecords;
};

// A missing or unreadable file reads as empty (Missing set), and so does one
// too large, nested too deep, or none of whose entries can be used; one that
// is not a regular file also sets Refused. Every
// value is checked as outside input: an entry that is not of the right
// shape is dropped, which at worst makes a change look new, never hides one.
SyncState ReadSyncState(const std::string& dir);
// Writes the state; once it is on disk the pull intents are settled and
// their journal goes.
util::Status WriteSyncState(const std::string& dir, SyncState& state);

inline constexpr std::string_view kPullJournalFile = ".qv-sync-pulling.jsonl";

// Appends the intent to the pull journal and flushes it to disk. Anything
// but a regular file under the journal's name (a link, a folder) is an error
// naming what to remove: no link is followed out of the folder.
util::Status AppendPullIntent(const std::string& dir, SyncState& state, const PullIntent& intent);
// Takes up what a pass killed while pulling left in the journal: each file
// that holds what was intended is recorded with that content, and each that
// is the very file the pass put in place but was edited since is recorded
// with the intended content as its base, so the edit is a local change; its
// task takes the version written once every file of the task is one or the
// other. Each file is read once, however many lines name it. Fails as
// AppendPullIntent does for a journal that is not a regular file.
util::Status SettlePullIntents(const std::string& dir, SyncState& state);

}  // namespace qvsync
