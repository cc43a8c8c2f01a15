// The local side of a pass: which entries of the folder are sync files, the
// maps from identifiers and titles to file names, the files changed since the
// last pass read into records, and their sorting into new tasks, new notes
// and changes of known tasks.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sync/fs.h"
#include "sync/types.h"
#include "util/result.h"

namespace qvsync {

// Receives one "Warning: ..." line (without its newline).
using WarnFn = std::function<void(const std::string&)>;

// A regular entry directly in the folder, not hidden, ending in ".md" and
// not the guide file.
bool IsSyncFile(const DirEntry& entry);

struct FilenameMaps {
  TaskFilenameMap Tasks;
  NoteFilenameMap Notes;
  TitleToTaskIDMap Titles;
  // Task identifier -> file whose frontmatter is not valid YAML but whose id
  // could still be read: the task stays bound to that file.
  std::map<std::string, std::string> Broken;
};

// Built from every sync file, changed or not. Unchanged files are not
// parsed as YAML: the identifiers and title are read from the plain lines the
// engine writes, and only a file whose lines are not that simple is parsed.
util::Result<FilenameMaps> BuildFilenameMaps(const std::string& dir);
FilenameMaps BuildFilenameMaps(const std::string& dir, const std::vector<DirEntry>& entries);

// The sync files modified after `watermark` (all of them when it is 0).
// A file whose frontmatter cannot be read, or whose id or task_id is not an
// identifier, is left out with a warning.
util::Result<FlatFileScanResult> ScanFlatFiles(const std::string& dir, Millis watermark, const WarnFn& warn);
FlatFileScanResult ScanFlatFiles(const std::string& dir, const std::vector<DirEntry>& entries, Millis watermark,
                                 const WarnFn& warn);

struct Classification {
  std::vector<LocalChange> LocalChanges;
  std::vector<NewTaskFile> NewTasks;
  std::vector<NewNoteFile> NewNotes;
  std::vector<SkippedItem> Skipped;
};

Classification ClassifyScanResults(FlatFileScanResult scan, const TaskFilenameMap& taskFiles);

}  // namespace qvsync
