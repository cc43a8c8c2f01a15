#include "cmd/commands.h"

namespace cmd {

std::unique_ptr<cli::Command> newGraphCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "graph <task-id>";
  command->args = cli::ExactArgs(1);
  command->shortText = "Explore task relationships as a graph";
  command->longText = R"(Traverse task connections (peer links, parent, subtasks) starting from
a root task, expanding outward to the specified depth.

This command is designed for AI agents to discover related knowledge by
following the link graph from any starting point.

Each level of depth fetches the full details of connected tasks, revealing
their own connections for further exploration.

Output format:
  Each node shows: [short-id] Title (status) [tags]
  Indentation indicates traversal depth.
  Connection type is shown as a prefix: ← parent, → subtask, ↔ linked

Flags:
  --depth, -d    Maximum traversal depth (default: 2, max: 5)
  --format       Output format: "tree" (default) or "list"
  --no-desc      Omit descriptions from output (default: show first 2 lines)

Examples:
  qv graph abc123                    # explore 2 levels deep (default)
  qv graph abc123 --depth 3          # explore 3 levels deep
  qv graph abc123 -d 1 --format list # flat list of immediate connections
  qv graph abc123 --no-desc          # compact output without descriptions)";
  command->flags().Int("depth", "d", 2, "Maximum traversal depth (1-5)");
  command->flags().String("format", "", "tree", "Output format: tree or list");
  command->flags().Bool("no-desc", "", false, "Omit descriptions from output");
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
