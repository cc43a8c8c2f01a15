#include "cmd/commands.h"
#include "cmd/query.h"

namespace cmd {

std::unique_ptr<cli::Command> newQueryCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "query [query]";
  command->args = cli::MaximumNArgs(1);
  command->shortText = "Query tasks with SQL-like syntax";
  command->longText = R"txt(Query tasks using SQL-like filtering syntax.

Run 'qv query help' for detailed syntax documentation and examples.

Quick examples:
  qv query "status = 'todo'"
  qv query "title ILIKE '%bug%'"
  qv query "tags CONTAINS_ALL ('work')")txt";
  command->flags().Int("page", "", 1, "Page number (1-indexed)");
  command->flags().Int("limit", "", 50, "Items per page");
  command->flags().String("sort", "", "", "Sort by field (title, deadline, created_at, updated_at)");
  command->flags().String("order", "", "desc", "Sort direction (asc, desc)");
  command->run = notImplemented;
  command->addCommand(newQueryBoardCommand());
  command->addCommand(newQueryHelpCommand());
  return command;
}

}  // namespace cmd
