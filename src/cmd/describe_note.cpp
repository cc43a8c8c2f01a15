/*
 * Implements `describe note`: fetches one note by ID and prints it as the apply document or a
 * labelled view. The view puts a short header of IDs, times and authors above the note content.
 * The run handler stops at the first failing step, and a fetch failure gets a context message.
 */
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/describe.h"
#include "cmd/detail_lines.h"
#include "apply/output_apply.h"
#include "cmd/output_format.h"
#include "cmd/value_format.h"

namespace cmd {

// The content is always printed after a blank line, unlike the optional text blocks in other
// views. An empty note still ends with two line breaks.
void printNoteDetail(const api::Note& n, std::ostream& out, bool toTerminal) {
  DetailLines d(out, toTerminal);
  d.line("ID:        ", n.id);
  d.line("Task ID:   ", n.task_id);
  // The timestamps are formatted locally, while the author IDs go through DetailLines.
  out << "Created:   " << formatDateTime(n.created_at) << '\n';
  out << "Updated:   " << formatDateTime(n.updated_at) << '\n';
  d.line("Created By: ", n.created_by);
  d.line("Updated By: ", n.updated_by);
  out << '\n' << d.text(n.content) << '\n';
}

namespace {

util::Status runDescribeNote(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // This fetch is keyed by note ID alone. No task is needed, unlike the comment lookup.
  auto note = client->GetNoteByID(args[0]);
  if (!note) return util::wrap("failed to get note", note.error());
  const term::Output out = outputOf(command);
  if (isApplyOutput(command)) {
    apply::printNoteApply(*note, out);
  } else {
    printNoteDetail(*note, out.stream, out.terminal);
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDescribeNoteCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "note <note-id>";
  c->shortText = "Show details of a specific note";
  c->longText =
      "Show detailed information about a note by its ID.\n"
      "\n"
      "The note ID accepts a full UUID or a partial prefix (first 8 chars).\n"
      "\n"
      "Examples:\n"
      "  qv describe note def456\n"
      "  qv describe note def456 -o apply";
  c->args = cli::ExactArgs(1);
  c->run = runDescribeNote;
  return c;
}

}  // namespace cmd
