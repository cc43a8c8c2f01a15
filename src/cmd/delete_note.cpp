/*
 * Deletes a note: the argument is checked and then passed unchanged to `DeleteNoteByID`. There is
 * no local lookup, so how IDs or prefixes match is left to the client.
 */
#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/delete.h"
#include "resolve/resolve.h"

namespace cmd {

namespace {

util::Status runDeleteNote(cli::Command& command, const cli::Args& args) {
  if (auto ok = resolve::RequireIdentifier(args[0], "note ID"); !ok) return ok;
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // No note is fetched first, so the message below cannot name the note and stays generic.
  if (auto deleted = client->DeleteNoteByID(args[0]); !deleted) {
    return util::wrap("failed to delete note", deleted.error());
  }
  command.out() << "Note deleted.\n" << std::flush;
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDeleteNoteCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "note <note-id>";
  c->shortText = "Delete a note";
  c->longText =
      "Delete a note by its ID.\n"
      "\n"
      "The note ID accepts a full UUID or a partial prefix (first 8 chars).\n"
      "\n"
      "Examples:\n"
      "  qv delete note def456";
  c->args = cli::ExactArgs(1);
  c->run = runDeleteNote;
  return c;
}

}  // namespace cmd
