#include "cmd/commands.h"
#include "cmd/grep.h"
#include "cmd/registry_aliases.h"

namespace cmd {

std::unique_ptr<cli::Command> newGrepTaskCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "task <keyword>";
  command->aliases = registryAliases("task");
  command->args = cli::MinimumNArgs(1);
  command->shortText = "Search tasks by keyword across title, description, and notes";
  command->longText = R"(Full-text search across task titles, descriptions, and notes.

Like grep for your tasks — finds any task containing the keyword anywhere
in its content.

Examples:
  qv grep task "refactor"
  qv grep task "API migration" --status todo
  qv grep task "deploy" --limit 10
  qv grep task "bug" --sort updated_at --order desc)";
  command->flags().Int("limit", "", 50, "Max results");
  command->flags().StringList("status", "", {}, "Filter by status (todo, in-progress, done)");
  command->flags().StringList("tags", "", {}, "Filter by tags");
  command->flags().String("sort", "", "", "Sort by field (created_at, updated_at, title, deadline)");
  command->flags().String("order", "", "desc", "Sort direction (asc, desc)");
  command->run = notImplemented;
  return command;
}

}  // namespace cmd
