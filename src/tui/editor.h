// Editing a task in the user's own editor: the temporary file it edits, the
// command line that starts it, and reading the file back into a request.
#pragma once

#include <string>
#include <string_view>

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

// Reads the edited document and sends the changes it holds against `given`,
// the document the editor was handed. The file is removed unless the service
// refused the update (an error reply, a lost connection, an expired token):
// then the typed text stays in it, readable by the user alone, the error
// names it and `keptIn` gets its path. Errors: "failed to read edited file:
// ...", "no changes to apply", "failed to update task: ... (the edit is kept
// in PATH)".
util::Status processEditedTask(const api::Client& client, const std::string& taskID, const std::string& path,
                               std::string_view given = {}, std::string* keptIn = nullptr);

// Reads the new-task document and creates the task. The file is removed
// unless the service refused the create: then the typed text stays in it,
// readable by the user alone, and the error names it; no task holds it, so
// it is the user's to remove. Errors: "failed to read file: ...", "title is
// required", "failed to create task: ... (the edit is kept in PATH)".
util::Status processNewTask(const api::Client& client, const std::string& path);

}  // namespace tui
