#include "cmd/commands.h"
#include "cmd/describe.h"

namespace cmd {

std::unique_ptr<cli::Command> newDescribeCommentCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "comment <comment-id>";
  c->shortText = "Show full comment thread with replies";
  c->longText =
      "Show detailed information about a comment, including its anchor,\n"
      "author, content, and all replies in the thread.\n"
      "\n"
      "The <comment-id> accepts a full UUID or a unique prefix.\n"
      "\n"
      "Examples:\n"
      "  qv describe comment abc123 --task def456\n"
      "  qv describe comment abc123 -t def456";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  // Comments are only reachable through their task on the service.
  c->flags().String("task", "t", "", "Task ID or prefix (required)").markRequired();
  return c;
}

}  // namespace cmd
