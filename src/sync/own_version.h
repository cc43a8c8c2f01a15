// Whether a version of a task on the service is this client's own: the
// digests a task is recorded by, the records kept after a push or a pull,
// and the echoes of changes whose replies were not read. A version is this
// client's own only when its content is what was recorded, compared by the
// same digest; the pass's steps call these rules and decide nothing of
// their own.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sync/state.h"
#include "sync/types.h"

namespace qvsync {

struct PipelineContext;

// The digest of a task's whole content (fields and notes) as the service
// holds it.
std::string TaskDataDigest(const TaskData& task);

// A task's parts as the service holds them, and as files hold them (with
// each note's id and content as sent), in one form to compare.
TaskView ServiceView(const TaskData& task);
TaskView FileView(const ParsedTask& task, std::vector<std::pair<std::string, std::string>> notes);
// The digest of a whole task in that form: what is recorded of a task
// whose content this client knows only as its files hold it.
std::string TaskViewDigest(const TaskView& view);

// Whether the service's version holds the content recorded for the task, in
// either form a record keeps (TaskDataDigest, or TaskViewDigest of the task
// as its files held it). Its stamp decides nothing: a service that keeps
// whole seconds stamps someone else's change in the second of this
// client's own, and one that stamps a note and its task apart moves the
// task's stamp past the note's.
bool HoldsRecorded(const TaskRecord& record, const TaskData& task);
// Whether the service's version of a task is this client's own: it holds
// the content last recorded for the task.
bool IsOwnVersion(const SyncState& state, const TaskData& task);

// What a service version is to a change whose reply was not read: none of
// this client's (it does not hold what was sent, or nothing proves what the
// files held), its own (the whole task as the files held it), or its own
// with someone else's change on top.
enum class UpdateEcho { NotOwn, Own, OwnAndOthers };
UpdateEcho EchoOf(const PendingUpdate& sent, const TaskData& remote);

// Whether the file already says what the service holds: then there is
// nothing to push and nothing in conflict. The engine's own writes look like
// this when a pass that wrote them did not finish.
bool SameAsRemote(const LocalChange& change, const TaskData& remote);

// Whether the files still hold what the change whose reply was lost sent,
// and nothing newer: the task file as the whole task was then, and each
// note file changed as it was sent. A change never sent is newer.
bool HoldsWhatWasSent(const PendingUpdate& sent, const LocalChange& change);

// The whole task as its files hold it now: what the scan read of the
// change, and the task's other files read as the scan reads them. Absent
// when one of them cannot be read; the record of the change then proves
// nothing.
std::optional<TaskView> FilesView(const PipelineContext& ctx, const LocalChange& change);

// Records what the service holds of the task after a change whose replies
// do not show it whole (only notes were sent, or the task's reply left out
// a note sent): the task as its files hold it, each note as its file holds
// it. The service's next version equal to that is this client's own; one
// that differs is a change. Without proof (a note refused, a file that
// cannot be read) the content is left unknown, so the next version is a
// change: pulled, or a conflict, and nothing is lost.
void RecordAsFilesHoldIt(PipelineContext& ctx, const LocalChange& change, Version at, bool proof);

}  // namespace qvsync
