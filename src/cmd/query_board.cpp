#include "cmd/commands.h"
#include "cmd/query.h"

namespace cmd {

std::unique_ptr<cli::Command> newQueryBoardCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "board <board-id|name> [query]";
  command->args = cli::RangeArgs(1, 2);
  command->shortText = "Query tasks in a board";
  command->longText = R"txt(Query tasks within a kanban board.

The <board-id|name> accepts a full UUID, a unique ID prefix, or a board name.

Without a query or --column flag, shows all columns with a preview of tasks
in each column.

Use --column to query a specific column by name (case-insensitive substring
match). Or provide a raw query string as the second argument.

Use "qv get board <id|name> --columns" to see available column definitions.

Examples:
  qv query board stock                 Show all columns with task previews
  qv query board stock --column todo
  qv query board abc123 "status = 'todo' ORDER BY created_at DESC"
  qv query board "My Board" "status = 'in-progress'"
  qv query board abc123 "tags CONTAINS_ALL ('urgent')" --limit 20)txt";
  command->flags().Int("page", "", 1, "Page number (1-indexed)");
  command->flags().Int("limit", "", 50, "Items per page");
  command->flags().String("column", "", "", "Column name to query (case-insensitive substring match)");
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
