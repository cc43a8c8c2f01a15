// Editing a task in the user's own editor: the temporary file it edits, the
// command line that starts it, and reading the file back into a request.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "tui/task_document.h"
#include "util/result.h"

namespace tui {

// EDITOR when set and non-empty, else VISUAL when set and non-empty, else "vi".
std::string getEditor();

// POSIX single-quote quoting: the text inside single quotes, each single quote
// in it written as '\''. The shell reads the result back as the text itself.
std::string shellEscape(std::string_view text);

// What `sh -c` runs: the editor text (which may carry its own arguments), a
// space and the file's path, quoted so that a temporary folder with spaces or
// shell characters in its name edits the right file and runs nothing else.
std::string editorCommandLine(std::string_view editor, std::string_view path);

// Creates a new file in the system's temporary folder (TMPDIR, else /tmp)
// named `prefix` + a random part + `suffix`, exclusively and with mode 0600,
// and writes `content` into it. Nothing is left behind on failure. Errors:
// "failed to create temp file: ...", "failed to write temp file: ...".
util::Result<std::string> writeTempFile(std::string_view prefix, std::string_view suffix, std::string_view content);

// Removes a temporary file; a missing one is not an error.
void removeTempFile(const std::string& path);

// A save of an edited task: what the editor started from, and where a
// refused edit stays.
struct editSave {
  // The task's document as the service held it when the editor opened.
  std::string given;
  // The kept edit the editor was handed in place of the service's version;
  // empty when none. A refusal keeps the new text there, in its place.
  std::string fromKept;
  // The text the kept edit started from (what the service held when the
  // user first opened the editor), when it was kept: a save sends what
  // differs from it, not from `given`, so that a value the user never
  // touched does not go back over a change made since. Unset, `given`
  // serves (a fresh edit, or a kept edit whose base is not there).
  std::optional<std::string> base;
  // Set when the service refused the update: where the edit stays.
  std::string keptIn;
  // Set when the update went through: the text that was saved.
  std::string saved;

  const std::string& startedFrom() const { return base ? *base : given; }
};

// Reads the edited document and sends the changes it holds against
// `save.startedFrom()`. The file is removed unless the service refused the
// update (an error reply, a lost connection, an expired token): then the
// typed text stays, readable by the user alone, in `save.fromKept` when the
// editor opened a kept edit, else in the file itself, and what it started
// from stays beside it (`keptBasePath`); the error names where and
// `save.keptIn` gets the path. Errors: "failed to read edited file: ...",
// "no changes to apply", "failed to update task: ... (the edit is kept in
// PATH)", with "; what it started from could not be kept: ..." before the
// closing parenthesis when the base could not be written.
util::Status processEditedTask(const api::Client& client, const std::string& taskID, const std::string& path,
                               editSave& save);
util::Status processEditedTask(const api::Client& client, const std::string& taskID, const std::string& path);

// After `save` went through: which of the task's `kept` edits are done
// with. The one the editor opened (`save.fromKept`) is, whatever the user
// made of it; any other only when the save sent every change it makes to
// the text it started from (its base, else `save.given`). Their files and
// bases are removed; one whose text or base cannot be read stays.
std::vector<std::string> settleKeptEdits(const editSave& save, const std::vector<std::string>& kept);

// The text of a kept edit, to hand to the editor. Fails with "failed to read
// the edit kept in PATH: ..."; `missing` is set when the file is gone (the
// user removed it).
util::Result<std::string> readKeptEdit(const std::string& path, bool* missing = nullptr);

// Where the text a kept edit started from stays: beside it, PATH.base.
std::string keptBasePath(const std::string& kept);

// The text the edit kept in `kept` started from; none when its base is not
// there (removed, or never written). A base that is not a private plain
// file of the user's is no proof of what the user saw: "failed to read
// BASE, what the edit kept in PATH started from: ...".
util::Result<std::optional<std::string>> readKeptBase(const std::string& kept);

// Removes a kept edit and its base; missing files are not an error.
void removeKeptEdit(const std::string& kept);

// Reads the new-task document and creates the task. The file is removed
// unless the service refused the create: then the typed text stays in it,
// readable by the user alone, and the error names it; no task holds it, so
// it is the user's to remove. Errors: "failed to read file: ...", "title is
// required", "failed to create task: ... (the edit is kept in PATH)".
util::Status processNewTask(const api::Client& client, const std::string& path);

}  // namespace tui
