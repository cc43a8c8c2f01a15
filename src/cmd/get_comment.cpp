#include "cmd/commands.h"
#include "cmd/get.h"

namespace cmd {

std::unique_ptr<cli::Command> newGetCommentCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "comments";
  c->shortText = "List comments for a task or across all tasks";
  c->longText =
      "List comments attached to a task, or list all comments across all tasks.\n"
      "\n"
      "When --task is provided, comments are grouped by anchor target: DESCRIPTION, NOTE, GENERAL, and RESOLVED.\n"
      "When --task is omitted, lists all comments across all tasks with task context and status column.\n"
      "\n"
      "Use --status to filter by comment status (open, resolved, annotated).\n"
      "\n"
      "Examples:\n"
      "  qv get comments --task abc123\n"
      "  qv get comments -t abc123\n"
      "  qv get comments\n"
      "  qv get comments --status open\n"
      "  qv get comments --status resolved";
  c->args = cli::NoArgs();
  c->run = notImplemented;
  c->flags().String("task", "t", "", "Task ID or prefix (optional, omit to list all)");
  c->flags().String("status", "", "", "Filter by comment status: open, resolved, annotated");
  return c;
}

}  // namespace cmd
