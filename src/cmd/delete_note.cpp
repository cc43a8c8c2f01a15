#include "cmd/commands.h"
#include "cmd/delete.h"

namespace cmd {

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
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
