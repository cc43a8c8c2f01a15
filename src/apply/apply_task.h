// Applies a markdown task document: `id` in the frontmatter updates that
// task, `board` creates the task on that board, and anything else creates a
// plain task. The messages name what the service answered, not what the
// document asked for; that text goes through text::DisplayText, so a shared
// board's name or a task's title cannot drive the user's terminal.
#pragma once

#include <ostream>
#include <string_view>

#include "api/client.h"
#include "apply/apply_yaml.h"
#include "frontmatter/frontmatter.h"
#include "text/terminal_safe.h"
#include "util/result.h"

#include "term/tty.h"

namespace apply {

// `sourceName` is the path the document was read from, or "-" for standard
// input; a new task without a title is named after the file. `connect` gives
// the client once the document has been read.
util::Status applyTaskFromContent(std::string_view content, std::string_view sourceName,
                                  const ClientSource& connect, std::ostream& out, bool toTerminal);
inline util::Status applyTaskFromContent(std::string_view content, std::string_view sourceName,
                                  const ClientSource& connect, term::Output out) {
  return applyTaskFromContent(content, sourceName, connect, out.stream, out.terminal);
}

util::Status runTaskApplyCreate(const api::Client& client, const frontmatter::Fields& fields, std::string_view body,
                                std::string_view sourceName, std::ostream& out, bool toTerminal);
inline util::Status runTaskApplyCreate(const api::Client& client, const frontmatter::Fields& fields, std::string_view body,
                                std::string_view sourceName, term::Output out) {
  return runTaskApplyCreate(client, fields, body, sourceName, out.stream, out.terminal);
}

// `boardID` is already resolved; the board is read for its name first, and
// nothing is created when that fails.
util::Status runTaskApplyCreateInBoard(const api::Client& client, std::string_view boardID,
                                       const frontmatter::Fields& fields, std::string_view body,
                                       std::string_view sourceName, std::ostream& out, bool toTerminal);
inline util::Status runTaskApplyCreateInBoard(const api::Client& client, std::string_view boardID,
                                       const frontmatter::Fields& fields, std::string_view body,
                                       std::string_view sourceName, term::Output out) {
  return runTaskApplyCreateInBoard(client, boardID, fields, body, sourceName, out.stream, out.terminal);
}

util::Status runTaskApplyUpdate(const api::Client& client, std::string_view taskID, const frontmatter::Fields& fields,
                                std::string_view body, std::ostream& out, bool toTerminal);
inline util::Status runTaskApplyUpdate(const api::Client& client, std::string_view taskID, const frontmatter::Fields& fields,
                                std::string_view body, term::Output out) {
  return runTaskApplyUpdate(client, taskID, fields, body, out.stream, out.terminal);
}

// Whether a document's body says what the service's text `held` says: the
// reader takes the white space around a body off, so text that differs only
// there is no change.
bool sameBody(std::string_view held, std::string_view body);

// The title a new task gets: the `title` key, else the body's first line,
// else the source file's name, else "Untitled".
std::string newTaskTitle(const frontmatter::Fields& fields, std::string_view body, std::string_view sourceName);

}  // namespace apply
