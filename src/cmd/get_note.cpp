/*
 * Lists the notes of one task: runGetNotes resolves the required --task flag to a task ID, fetches
 * that task's notes, fills in any missing task ID on them and hands them to printList.
 * printNoteList is the plain view, one line per note with its short ID, creation time and
 * shortened content.
 */
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/comment_views.h"
#include "cmd/get.h"
#include "cmd/list_view.h"
#include "apply/output_apply.h"
#include "resolve/resolve.h"
#include "cmd/value_format.h"
#include "util/short_forms.h"
#include "text/strings.h"
#include "text/terminal_safe.h"

namespace cmd {

namespace {

// Puts a "---" separator between notes, never before the first one, so a single note prints with
// no separator.
void printNoteList(std::span<const api::Note> notes, std::ostream& out, bool toTerminal) {
  bool first = true;
  for (const api::Note& note : notes) {
    if (!first) out << "---\n";
    first = false;
    // The content is shortened to 80 through commentTruncateStr before it is made safe for
    // display.
    out << '[' << text::DisplayText(util::shortID(note.id), toTerminal) << "] " << formatDateTime(note.created_at) << "  "
        << text::DisplayText(commentTruncateStr(note.content, 80), toTerminal) << '\n';
  }
}

util::Status runGetNotes(cli::Command& command, const cli::Args&) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // Any failure to resolve the --task value is returned as it stands, with no extra wrapping.
  auto taskID = resolve::TaskID(*client, command.getString("task"));
  if (!taskID) return std::unexpected(taskID.error());
  auto notes = client->ListNotes(*taskID);
  if (!notes) return util::wrap("failed to list notes", notes.error());
  // An exported note must name its task to be applied back to it; the
  // service's record does not always carry it.
  for (api::Note& note : *notes) {
    if (note.task_id.empty()) note.task_id = *taskID;
  }
  // The view is built here rather than kept as a constant; it pairs the note list printer with the
  // apply printer.
  printList(command, *notes, ListView<api::Note>{"notes", "No notes found.", printNoteList, apply::printNoteApply});
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newGetNoteCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "notes";
  c->shortText = "List notes for a task";
  c->longText =
      "List all notes attached to a task.\n"
      "\n"
      "Examples:\n"
      "  qv get notes --task abc123\n"
      "  qv get notes -t abc123";
  c->args = cli::NoArgs();
  c->run = runGetNotes;
  // markRequired leaves the flag parser to reject a run that has no --task.
  c->flags().String("task", "t", "", "Task ID or prefix (required)").markRequired();
  return c;
}

}  // namespace cmd
