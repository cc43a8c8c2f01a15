/*
 * Defines the `query` command. runQuery sends the typed query, together with the page, limit and
 * optional sort flags, to the service's task query and prints the returned page as a table with a
 * footer. newQueryCommand builds the command with its flags and attaches the board and help
 * subcommands.
 */
#include "cmd/query.h"
#include "cmd/command_output.h"

#include <fmt/format.h>

#include "cmd/client_factory.h"
#include "cmd/commands.h"
#include "cmd/task_views.h"

namespace cmd {

// The query text is the service's language: it goes on exactly as typed.
util::Status runQuery(cli::Command& command, const cli::Args& args) {
  const term::Output out = outputOf(command);
  // With no query text the command prints its help and succeeds without contacting the service.
  if (args.empty()) {
    out.stream << command.helpString();
    return {};
  }
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());

  api::QueryTasksRequest request;
  request.query = args[0];
  // Page and limit go to the service as given; the service does the paging, not this client.
  request.page = command.getInt("page");
  request.pageSize = command.getInt("limit");
  // --order alone says nothing: the service sorts by its own default.
  if (const std::string& sort = command.getString("sort"); !sort.empty()) {
    request.sort = api::SortParam{sort, command.getString("order")};
  }
  auto reply = client->QueryTasks(request);
  if (!reply) return util::wrap("failed to query tasks", reply.error());

  if (reply->data.empty()) {
    out.stream << "No tasks found.\n";
    return {};
  }
  printTaskTable(reply->data, out);
  // Page and page count come from the reply, so the footer shows what the service returned rather
  // than what the flags asked for.
  out.stream << fmt::format("\nShowing {} of {} tasks (page {}/{})\n", reply->data.size(), reply->total, reply->page,
                     reply->totalPages);
  return {};
}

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
  // Flags and subcommands are registered through callbacks that the command runs later, not here.
  command->addFlagsLater([](cli::Command& command) {
    command.flags().Int("page", "", 1, "Page number (1-indexed)");
    command.flags().Int("limit", "", 50, "Items per page");
    command.flags().String("sort", "", "", "Sort by field (title, deadline, created_at, updated_at)");
    command.flags().String("order", "", "desc", "Sort direction (asc, desc)");
  });
  command->run = runQuery;
  command->addCommandsLater([](cli::Command& command) {
    command.addCommand(newQueryBoardCommand());
    command.addCommand(newQueryHelpCommand());
  });
  return command;
}

}  // namespace cmd
