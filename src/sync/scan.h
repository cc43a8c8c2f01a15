// The local side of a pass: which entries of the folder are sync files, the
// maps from identifiers and titles to file names, the files changed since the
// last pass read into records, and their sorting into new tasks, new notes
// and changes of known tasks.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sync/fs.h"
#include "sync/state.h"
#include "sync/types.h"
#include "util/result.h"

namespace qvsync {

// Receives one "Warning: ..." line (without its newline).
using WarnFn = std::function<void(const std::string&)>;

// A name directly in the folder, not hidden, ending in ".md" and not the
// guide file's.
bool NamedLikeSyncFile(std::string_view name);
// A regular file under such a name.
bool IsSyncFile(const DirEntry& entry);

// Whether a file is still the version its record was taken from, so that
// it need not be opened: the same size, modification and change time and
// inode. A program can put a modification time back, but the change time
// moves with every change, and a file renamed over this one is another
// inode. Since file systems stamp times coarsely (a second, or a clock
// tick), a change in the tick the file was read in could leave every value
// as it was: a record holds only when the file's change time is older than
// the file system's clock just before the read.
bool RecordHolds(const FileRecord& record, const FileStat& stat);

// What the maps take from a file with this content; absent when it has no
// readable frontmatter.
std::optional<FileKeys> FileKeysOf(std::string_view content);

struct FilenameMaps {
  TaskFilenameMap Tasks;
  NoteFilenameMap Notes;
  TitleToTaskIDMap Titles;
  // Task identifier -> file whose frontmatter is not valid YAML but whose id
  // could still be read: the task stays bound to that file.
  std::map<std::string, std::string> Broken;
  // A file that carries the id of another file, which keeps it -> that
  // file's name: it is left out of the pass until the user resolves it.
  std::map<std::string, std::string> Duplicates;
};

// Built from every sync file, changed or not. Unchanged files are not
// parsed as YAML: the identifiers and title are read from the plain lines the
// engine writes, and only a file whose lines are not that simple is parsed.
// Of two files with one id, the one the sync state binds to the task keeps
// it (else the one whose content the state knows, else the first by name).
// A name the state knows that cannot be opened now (a link, a folder, a
// pipe, a file that may not be read) keeps the ids its record last held.
util::Result<FilenameMaps> BuildFilenameMaps(const std::string& dir);
FilenameMaps BuildFilenameMaps(const std::string& dir, const std::vector<DirEntry>& entries,
                               const SyncState* state = nullptr);

// The sync files whose content changed since this client last wrote or
// read them. A file the state records is read only when its record no
// longer holds (RecordHolds), and is a change only when its content differs,
// or differs from what it held when a change whose outcome was not seen was
// sent from it (the state's open journal entries);
// a file it does not record (an older release's folder) is read when it
// was modified after `watermark` (all of them when it is 0). A file whose
// frontmatter cannot be read, or whose id or task_id is not an identifier,
// is refused: left out with a warning and listed in Refused. So is a file
// that cannot be opened, and anything under a sync file's name that is not
// a regular file, on every pass (a folder only where the state knows a
// file, as others are sub-folders).
util::Result<FlatFileScanResult> ScanFlatFiles(const std::string& dir, Millis watermark, const WarnFn& warn);
FlatFileScanResult ScanFlatFiles(const std::string& dir, const std::vector<DirEntry>& entries, Millis watermark,
                                 const WarnFn& warn, const SyncState* state = nullptr,
                                 const std::map<std::string, std::string>* duplicates = nullptr);

// What a sync file holds, read as the scan reads it, bodies with their
// links in the service's form.
struct SyncFileContent {
  std::string ID, TaskID;
  std::string NoteTitle, NoteContent;  // a note file: TaskID is set
  ParsedTask Task;                     // a task file
};
// The error says why the file cannot be read ("its frontmatter is not ...").
util::Result<SyncFileContent> ReadSyncFileContent(std::string_view name, std::string_view content);

struct Classification {
  std::vector<LocalChange> LocalChanges;
  std::vector<NewTaskFile> NewTasks;
  std::vector<NewNoteFile> NewNotes;
  std::vector<SkippedItem> Skipped;
};

Classification ClassifyScanResults(FlatFileScanResult scan, const TaskFilenameMap& taskFiles);

}  // namespace qvsync
