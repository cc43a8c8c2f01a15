/*
 * Runs a keyword search over tasks. The handler gathers the words and flags into one search
 * request and sends it once. It prints the returned page as a task table with a count footer.
 * newGrepTaskCommand declares the flags that the handler reads by name.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/grep.h"
#include "tui/resource_defs.h"
#include "cmd/task_views.h"

namespace cmd {

util::Status runGrepTask(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());

  api::GrepTasksParams params;
  // The words are joined by single spaces, so `qv grep task API migration` and `qv grep task "API
  // migration"` send the same search string.
  params.search = fmt::format("{}", fmt::join(args, " "));
  params.statuses = command.getStringList("status");
  params.tags = command.getStringList("tags");
  params.limit = command.getInt("limit");
  params.sortBy = command.getString("sort");
  params.sortOrder = command.getString("order");
  // One page only: --limit is how the user asks for more.
  auto reply = client->GrepTasks(params);
  if (!reply) return util::wrap("failed to search tasks", reply.error());

  const term::Output out = outputOf(command);
  // An empty page is still a success: one line is printed and no error is returned.
  if (reply->items.empty()) {
    out.stream << "No tasks found.\n";
    return {};
  }
  printTaskTable(reply->items, out);
  // The total comes from the service and can exceed the rows shown; e.g. a total of 120 with
  // --limit 50 and hasMore set prints "Found 120 tasks (showing 50, use --limit to see more)".
  out.stream << fmt::format("\nFound {} tasks", reply->total);
  if (reply->hasMore) out.stream << fmt::format(" (showing {}, use --limit to see more)", reply->items.size());
  out.stream << "\n";
  return {};
}

std::unique_ptr<cli::Command> newGrepTaskCommand() {
  auto command = std::make_unique<cli::Command>();
  command->use = "task <keyword>";
  command->aliases = tui::AliasesFor("task");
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
  command->run = runGrepTask;
  return command;
}

}  // namespace cmd
