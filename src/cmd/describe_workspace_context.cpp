#include "cmd/commands.h"
#include "cmd/describe.h"

namespace cmd {

std::unique_ptr<cli::Command> newDescribeWorkspaceContextCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "workspace-context <task_id>";
  c->aliases = {"wctx"};
  c->shortText = "Show full workspace session context (task + board + project)";
  c->longText =
      "Show the combined context for a workspace session: task details, board details,\n"
      "and project details in a single output. Designed for AI agent consumption.\n"
      "\n"
      "The <task_id> accepts a full UUID or a unique prefix (first 8 characters).\n"
      "Board and project IDs must be full UUIDs.\n"
      "Board also accepts a name (case-insensitive exact match).\n"
      "\n"
      "Examples:\n"
      "  # Task only\n"
      "  qv describe wctx abc12345\n"
      "\n"
      "  # Task + board (by full UUID)\n"
      "  qv describe wctx abc12345 --board 3180084c-1234-5678-abcd-ef0123456789\n"
      "\n"
      "  # Task + board (by name)\n"
      "  qv describe wctx abc12345 --board Main\n"
      "\n"
      "  # Task + board + project\n"
      "  qv describe wctx abc12345 --board 3180084c-1234-5678-abcd-ef0123456789 --project a1b2c3d4-5678-9abc-def0-123456789abc";
  c->args = cli::ExactArgs(1);
  c->run = notImplemented;
  c->flags().String("board", "", "", "Board ID to include in context");
  c->flags().String("project", "", "", "Project ID to include in context");
  return c;
}

}  // namespace cmd
