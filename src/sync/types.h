// The records of the folder sync: a task and a note as the renderers take
// them, what the scan reads back from files, and the maps that tie service
// identifiers and titles to file names.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "api/time.h"

namespace qvsync {

struct NoteData {
  std::string ID;
  std::string Content;
  std::string CreatedAt;  // RFC 3339, whole seconds, in the service's offset
  std::string UpdatedAt;
};

struct TaskData {
  std::string ID;
  std::string Title;
  std::string Description;  // in the service's link forms
  std::string Status;
  std::vector<std::string> Tags;
  api::Time Deadline;  // unset when the task has none
  std::string CreatedAt;
  std::string UpdatedAt;
  std::vector<NoteData> Notes;
  // The service's updated_at to the nanosecond (0 when unknown): the
  // version a remote change is compared by.
  std::int64_t Version = 0;
};

// The task content of a sync task file.
struct ParsedTask {
  std::string Title;
  std::string Description;  // in the service's link forms
  std::string Status;
  std::vector<std::string> Tags;
  std::string Deadline;  // as written in the file

  friend bool operator==(const ParsedTask&, const ParsedTask&) = default;
};

struct ResourceInfo {
  std::string ID;
  std::string URL;
  std::string Extension;  // without the dot
};

// Task identifier -> file name of its task file.
using TaskFilenameMap = std::map<std::string, std::string>;
// "taskID/noteID" -> file name of the note file.
using NoteFilenameMap = std::map<std::string, std::string>;
// Lookup key of a title or a file name -> task identifier.
using TitleToTaskIDMap = std::map<std::string, std::string>;
using ResourceMap = std::map<std::string, ResourceInfo>;

// Modification times are compared in milliseconds since the Unix epoch.
using Millis = std::int64_t;

struct FlatTaskFile {
  std::string Filename;
  std::string TaskID;  // empty for a new task
  ParsedTask Task;
  Millis Mtime = 0;
};

struct FlatNoteFile {
  std::string Filename;
  std::string NoteID;  // empty for a new note
  std::string TaskID;
  std::string Title;
  std::string Content;  // in the service's link forms
  Millis Mtime = 0;
};

// What the filename maps take from a file's frontmatter.
struct FileKeys {
  std::string ID, TaskID, Title;
  // The frontmatter is not valid YAML; the identifiers were read from their
  // plain lines so the file stays bound to its task.
  bool Broken = false;

  friend bool operator==(const FileKeys&, const FileKeys&) = default;
};

// A file as the scan read it (or the pass wrote it): the version it was
// then, the digest of what it held, and what the maps take from it (absent
// when it has no readable frontmatter).
struct FileRead {
  std::int64_t Size = 0;
  std::int64_t MtimeNanos = 0;
  std::int64_t CtimeNanos = 0;
  std::uint64_t Ino = 0;
  std::string Digest;
  std::optional<FileKeys> Keys;
};

struct FlatFileScanResult {
  std::vector<FlatTaskFile> Tasks;
  std::vector<FlatNoteFile> Notes;
  std::vector<std::string> Unknowns;
  // Every file read, by name.
  std::map<std::string, FileRead> Reads;
  // Files read whose content is what this client last wrote or read for
  // them: no change, only their recorded time moves.
  std::vector<std::string> SameContent;
  // Files left out with a warning for what they hold: read again by every
  // pass, and said again, until they can be read or are removed.
  std::vector<std::string> Refused;
};

struct NewTaskFile {
  std::string Filename;
  ParsedTask Task;
  Millis Mtime = 0;
};

struct NewNoteFile {
  std::string Filename;
  std::string TaskID;
  std::string Title;
  std::string Content;
  Millis Mtime = 0;
};

struct ParsedNote {
  std::string ID;
  std::string Content;
  std::string Filename;
  Millis Mtime = 0;
};

// A known task whose file, or one of whose note files, changed since the
// last pass. A change that only carries notes has an empty task part.
struct LocalChange {
  std::string TaskID;
  std::string Filename;
  ParsedTask Task;
  std::vector<ParsedNote> Notes;
  Millis Mtime = 0;
};

struct SkippedItem {
  std::string Filename;
  std::string Reason;
  std::string Details;
};

}  // namespace qvsync
