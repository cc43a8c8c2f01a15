// Editing a task in the user's own editor: the temporary file it edits, the
// command line that starts it, and reading the file back into a request.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.h"
#include "tui/kept_edits.h"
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

// A save of an edited task: what the editor started from, and where an edit
// that was not saved whole stays.
struct editSave {
  // The task's document as the service held it when the editor opened.
  std::string given;
  // The kept edit the editor was handed in place of the service's version;
  // empty when none. An edit not saved whole keeps the new text there, in
  // its place.
  std::string fromKept;
  // What `fromKept` held when the editor opened it: the save removes or
  // replaces it only while it still holds that, since another UI may have
  // kept its own text there meanwhile.
  keptEditRead fromKeptRead;
  // The text the kept edit started from (what the service held when the
  // user first opened the editor, or the service's version the kept edit
  // was shown against): a save sends what differs from it, not from
  // `given`, so that a value the user never touched does not go back over
  // a change made since. Unset, `given` serves (a fresh edit, or a kept
  // edit whose base is not there).
  std::optional<std::string> base;
  // The service the edit is kept for (keptEditService), with the task's ID.
  std::string service;
  // The text the editor was handed. A kept edit closed with it unchanged
  // is left as it was when that holds nothing to send, or when it showed
  // `shown`: the user looked and decided nothing.
  std::string offered;
  // The fields the editor showed as changed on both sides, the service's
  // value in the field and the user's in comment lines.
  std::vector<std::string> shown;
  // Set when the edit stays kept: where.
  std::string keptIn;
  // Set when the update went through whole: the text that was saved.
  std::string saved;
  // The fields the user changed that the service changed too since the edit
  // began: not sent, and the edit stays kept.
  std::vector<std::string> conflicts;
  // Whether an update went out (all the fields, or all but `conflicts`).
  bool sent = false;
  // Set when `fromKept` held another edit than the one opened when this save
  // came to replace or remove it: where that edit stays.
  std::string anotherKept;

  const std::string& startedFrom() const { return base ? *base : given; }
};

// Reads the edited document and sends the changes it holds against
// `save.startedFrom()`. Before a field goes out the task is read again: a
// field the service changed since the edit began (to a value that is
// neither the one the edit started from nor the user's) is not sent over,
// and is named in `save.conflicts`. The file is removed unless the edit
// stays kept: a refusal by the service (an error reply, a lost connection,
// an expired token), a field changed on both sides, or a text that is not
// UTF-8. The typed text then stays, readable by the user alone, in
// `save.fromKept` when the editor opened a kept edit that still holds what
// it held then, else in a new kept edit of the task, with what it started from beside it (`keptBasePath`);
// `save.keptIn` gets the path; after a save that sent some fields, the base
// beside it is settledBase, so that only the fields held back stay the
// user's edit. A kept edit that the user edited down to nothing to send is
// removed; one closed as it was offered (`save.offered`) with nothing to
// send, or that showed a conflict, sends nothing and stays as it was. A kept
// edit that holds another edit than the one opened is neither replaced nor
// removed: `save.anotherKept` names it, and so does the error ("another edit
// was kept in PATH since this one opened, and it stays").
// Errors: "failed to read edited file: ...", "no changes to apply"
// ("...; the edit kept in PATH is removed"), "the editor was closed without
// a change, so nothing was sent; the edit kept in PATH stays: remove that
// file to drop it", "the edited task: line N is not valid UTF-8; nothing
// was sent (the edit is kept in PATH)", "failed to read the task before
// saving: ... (the edit is kept in PATH)", "failed to update task: ...
// (the edit is kept in PATH)", with "; what it started
// from could not be kept: ..." before the closing parenthesis when the base
// could not be written; and, for fields changed on both sides, "FIELDS
// changed on the service since this edit began, so ... not sent; ... (the
// edit is kept in PATH)", `save.sent` telling whether the other fields went.
util::Status processEditedTask(const api::Client& client, const std::string& taskID, const std::string& path,
                               editSave& save);
util::Status processEditedTask(const api::Client& client, const std::string& taskID, const std::string& path);

// After `save` went through whole, removes the task's `kept` edits it is
// done with. The one the editor opened (`save.fromKept`) is, whatever the
// user made of it; any other only when the save sent every change it makes
// to the text it started from (its base, else `save.given`). One whose text
// or base cannot be read stays. Each goes only while it holds what was read
// of it (the opened one: `save.fromKeptRead`); the result names those that
// held another edit by then, which stays.
std::vector<std::string> settleKeptEdits(const editSave& save, const std::string& taskID,
                                         const std::vector<std::string>& kept);

// The words that say an edit kept in `path` was not the one a save read.
std::string anotherEditKept(std::string_view path);

// Reads the new-task document and creates the task. The file is removed
// unless the service refused the create: then the typed text stays in it,
// readable by the user alone, and the error names it; no task holds it, so
// it is the user's to remove. Errors: "failed to read file: ...", "title is
// required", "failed to create task: ... (the edit is kept in PATH)".
util::Status processNewTask(const api::Client& client, const std::string& path);

}  // namespace tui
