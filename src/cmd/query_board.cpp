/*
 * Implements `query board`. runQueryBoard resolves the board by ID or name and then takes one of
 * three paths. With --column it fetches the board, matches the column by case-insensitive
 * substring and runs that column's stored query. With a second argument it runs that text as the
 * query. Both of these print through printQueryResult. With neither, previewColumns lists a few
 * tasks of every column, and any columns that failed become a partial failure.
 */
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <ostream>

#include "api/board.h"
#include "api/client.h"
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/query.h"
#include "resolve/resolve.h"
#include "cmd/task_views.h"
#include "util/quote.h"
#include "util/short_forms.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"
#include "term/tty.h"

namespace cmd {

namespace {

// A column preview shows a glimpse, not a page.
constexpr std::int64_t kPreviewLimit = 10;

std::vector<std::string> columnNames(const std::vector<api::BoardColumn>& columns) {
  std::vector<std::string> names;
  names.reserve(columns.size());
  for (const api::BoardColumn& column : columns) names.push_back(column.name);
  return names;
}

// Every column with a few of its tasks; a column that fails is reported in
// its place and the others still show. Returns the names of the columns
// that failed.
std::vector<std::string> previewColumns(term::Output out, const api::Client& client, const api::Board& board,
                                        const std::string& boardID, std::int64_t limit) {
  // The preview size is the smaller of --limit and ten: --limit 3 shows three tasks per column,
  // and the default 50 shows ten.
  const std::int64_t size = std::min(limit, kPreviewLimit);
  std::vector<std::string> failed;
  for (const api::BoardColumn& column : board.columns) {
    // Each column's stored query is always read from page one.
    api::QueryBoardTasksRequest request{column.query, 1, size};
    auto reply = client.QueryBoardTasks(boardID, request);
    if (!reply) {
      out.stream << fmt::format("\n── {} (error) ──\n", text::DisplayText(column.name, out.terminal));
      out.stream << fmt::format("  Failed to fetch tasks: {}\n", text::DisplayText(reply.error().message, out.terminal));
      failed.push_back(column.name);
      continue;
    }
    // The header shows the column's total from the reply, not the number of tasks listed under it.
    out.stream << fmt::format("\n── {} ({}) ──\n", text::DisplayText(column.name, out.terminal), reply->total);
    for (const api::Task& task : reply->data) {
      std::string tags = task.tags.empty() ? std::string() : "  " + formatTags(task.tags);
      out.stream << fmt::format("  {}  {}{}\n", text::DisplayText(util::shortID(task.id), out.terminal), text::DisplayText(text::Truncate(task.title, 40), out.terminal),
                         text::DisplayText(tags, out.terminal));
    }
    const auto shown = static_cast<std::int64_t>(reply->data.size());
    // A total of 14 with 10 shown adds "... and 4 more".
    if (reply->total > shown) out.stream << fmt::format("  ... and {} more\n", reply->total - shown);
  }
  return failed;
}

}  // namespace

std::int64_t pageCount(std::int64_t total, std::int64_t limit) {
  if (limit <= 0) return 1;
  // Ceiling division: 45 at 20 gives 2 + 1 = 3 pages, 40 at 20 gives 2, and a total of 0 gives 0.
  return total / limit + (total % limit > 0 ? 1 : 0);
}

util::Result<api::BoardColumn> resolveColumn(const api::Board& board, std::string_view text) {
  // Both sides are lowered before the substring test, so 'DONE' matches a column named 'Done
  // today'.
  const std::string needle = text::ToLower(text);
  std::vector<api::BoardColumn> matches;
  for (const api::BoardColumn& column : board.columns) {
    if (text::ToLower(column.name).find(needle) != std::string::npos) matches.push_back(column);
  }
  // Only a single match is accepted: 'do' hits both 'To do' and 'Done' and is reported as
  // ambiguous, listing both names.
  if (matches.size() == 1) return matches.front();
  if (matches.empty()) {
    // Board and column names come from the service, so they pass through ErrorText before entering
    // the message; the user's own text is inserted as typed.
    const std::string available = fmt::format("{}", fmt::join(columnNames(board.columns), ", "));
    return util::fail(fmt::format("no column matching '{}' in board '{}'\nAvailable columns: {}", text,
                                  term::ErrorText(board.name), term::ErrorText(available)));
  }
  const std::string matched = fmt::format("{}", fmt::join(columnNames(matches), ", "));
  return util::fail(
      fmt::format("ambiguous column '{}' matches {} columns: {}", text, matches.size(), term::ErrorText(matched)));
}

util::Status printQueryResult(term::Output out, const api::Client& client, std::string_view boardID,
                              std::string_view query, std::int64_t page, std::int64_t limit) {
  api::QueryBoardTasksRequest request{std::string(query), page, limit};
  auto reply = client.QueryBoardTasks(boardID, request);
  if (!reply) return util::wrap("failed to query board tasks", reply.error());
  if (reply->data.empty()) {
    out.stream << "No tasks found.\n";
    return {};
  }
  printTaskTable(reply->data, out);
  out.stream << fmt::format("\nShowing {} of {} tasks (page {}/{})\n", reply->data.size(), reply->total, reply->page,
                     pageCount(reply->total, limit));
  return {};
}

util::Status runQueryBoard(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // args[0] is always present, because the command accepts one or two arguments.
  auto boardID = resolve::BoardByName(*client, args[0]);
  if (!boardID) return std::unexpected(boardID.error());

  const term::Output out = outputOf(command);
  const std::int64_t page = command.getInt("page");
  const std::int64_t limit = command.getInt("limit");
  // A named column wins over a query given alongside it.
  if (const std::string& columnText = command.getString("column"); !columnText.empty()) {
    auto board = client->GetBoard(*boardID);
    if (!board) return util::wrap("failed to get board", board.error());
    auto column = resolveColumn(*board, columnText);
    if (!column) return std::unexpected(column.error());
    out.stream << fmt::format("Column: {}\n", text::DisplayText(column->name, out.terminal));
    out.stream << fmt::format("Query:  {}\n\n", text::DisplayText(column->query, out.terminal));
    return printQueryResult(out, *client, *boardID, column->query, page, limit);
  }
  // A second argument is the raw query; it is used only when --column is empty.
  if (args.size() == 2) return printQueryResult(out, *client, *boardID, args[1], page, limit);

  auto board = client->GetBoard(*boardID);
  if (!board) return util::wrap("failed to get board", board.error());
  // The preview uses --limit but ignores --page and always shows page one of each column.
  const std::vector<std::string> failed = previewColumns(out, *client, *board, *boardID, limit);
  if (failed.empty()) return {};
  // Every column is shown, but a board read in part is no success: a script
  // would take the failed columns for empty ones.
  const bool terminal = errorOutputOf(command).terminal;
  std::vector<std::string> names;
  // Names are quoted and made displayable for the error stream, whose terminal state can differ
  // from standard output's.
  for (const std::string& name : failed) names.push_back(text::DisplayText(util::quote(name), terminal));
  // With two failures on a five-column board the message reads "the tasks of 2 of 5 columns could
  // not be fetched: ..."; the plural s is dropped only for a one-column board.
  return partialFailure(command, fmt::format("the tasks of {} of {} column{} could not be fetched: {}", failed.size(),
                                             board->columns.size(), board->columns.size() == 1 ? "" : "s",
                                             text::JoinAsList(names, "and")));
}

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
  // These flags are attached directly, unlike the `query` command's, which are added through a
  // later callback.
  command->flags().Int("page", "", 1, "Page number (1-indexed)");
  command->flags().Int("limit", "", 50, "Items per page");
  command->flags().String("column", "", "", "Column name to query (case-insensitive substring match)");
  command->run = runQueryBoard;
  return command;
}

}  // namespace cmd
