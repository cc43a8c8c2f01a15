#include "cmd/commands.h"
#include "cmd/delete.h"

namespace cmd {

std::unique_ptr<cli::Command> newDeleteCommentCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "comment <task-id> <comment-id>";
  c->shortText = "Delete a comment from a task";
  c->longText =
      "Delete a comment by task ID and comment ID.\n"
      "\n"
      "Both IDs accept partial prefixes (first 8 chars).\n"
      "\n"
      "Examples:\n"
      "  qv delete comment abc123 def456";
  c->args = cli::ExactArgs(2);
  c->run = notImplemented;
  return c;
}

}  // namespace cmd
