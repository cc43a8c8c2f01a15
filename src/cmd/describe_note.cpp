#include "cmd/commands.h"
#include "cmd/describe.h"

namespace cmd {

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
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
