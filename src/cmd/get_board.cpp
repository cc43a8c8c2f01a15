
/*
 * Lists kanban boards, owned ones before shared ones, filtered by a lowercase name substring that
 * falls back to an ID or ID-prefix lookup. It then pages the rows on the client and prints them as
 * a tab table or as apply documents fetched again one board at a time. The --columns flag takes a
 * second path that resolves a single board and prints its column definitions. boardRow pairs each
 * board with its owned or shared label, so one table printer and one document printer serve both
 * lists.
 */
#include <algorithm>

#include <fmt/format.h>

#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/list_view.h"
#include "apply/output_apply.h"
#include "tui/resource_defs.h"
#include "resolve/resolve.h"
#include "cmd/table_writer.h"
#include "text/strings.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"
#include "term/tty.h"

namespace cmd {

void printBoardTable(std::span<const boardRow> rows, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  TableWriter table(out);
  table.write("TYPE\tID\tNAME\tBOARD_TYPE\tCOLUMNS\n");
  table.write("----\t--\t----\t----------\t-------\n");
  for (const boardRow& row : rows) {
    const api::BoardWithMeta& b = row.Board;
    std::vector<std::string> columns;
    columns.reserve(b.columns.size());
    for (const api::BoardColumn& column : b.columns) columns.push_back(column.name);
    // All column names of a board share one cell joined by " | ", and the name is cut to 30.
    // row.Type skips DisplayText because runGetBoard only ever sets it to owned or shared.
    table.write(fmt::format("{}\t{}\t{}\t{}\t{}\n", row.Type, text(b.id), text(text::Truncate(b.name, 30)),
                            text(b.board_type), text(text::Join(columns, " | "))));
  }
  table.flush();
}

void printBoardColumnTable(std::span<const api::BoardColumn> columns, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  TableWriter table(out);
  table.write("ID\tNAME\tORDER\tQUERY\n");
  table.write("--\t----\t-----\t-----\n");
  for (const api::BoardColumn& c : columns) {
    table.write(fmt::format("{}\t{}\t{}\t{}\n", text(c.id), text(c.name), c.order, text(c.query)));
  }
  table.flush();
}

namespace {

util::Status printColumns(cli::Command& command, const api::Client& client, const cli::Args& args) {
  // Both the missing-argument check and the name resolution come before any board fetch, and a
  // resolve error is passed on unwrapped.
  if (args.empty()) return util::fail("board ID or name is required when using --columns");
  auto id = resolve::BoardByName(client, args[0]);
  if (!id) return std::unexpected(id.error());
  auto board = client.GetBoard(*id);
  if (!board) return util::wrap("failed to get board", board.error());
  const auto [out, toTerminal] = outputOf(command);
  // A board without columns gets a message on out naming it, not an empty table.
  if (board->columns.empty()) {
    out << fmt::format("Board '{}' has no columns.\n", text::DisplayText(board->name, toTerminal));
    return {};
  }
  printBoardColumnTable(board->columns, out, toTerminal);
  return {};
}

// The list carries enough for the table; documents need the full board, so
// each one on the page is fetched again.
util::Status printBoardDocuments(const api::Client& client, std::span<const boardRow> rows, term::Output out) {
  bool first = true;
  for (const boardRow& row : rows) {
    // The separator goes between documents, never before the first. A failed fetch stops the loop,
    // and documents written before it stay on the stream.
    if (!first) out.stream << "---\n";
    first = false;
    auto board = client.GetBoard(row.Board.id);
    if (!board) return util::wrap(fmt::format("failed to get board {}", term::ErrorText(row.Board.id)), board.error());
    apply::printBoardApply(*board, out);
  }
  return {};
}

util::Status runGetBoard(cli::Command& command, const cli::Args& args) {
  // The columns have no document form: their table would be read back by
  // apply as a task.
  if (command.getBool("columns") && isApplyOutput(command))
    return util::fail("--columns prints a table, which has no document form; leave -o apply out");
  // The --columns and -o apply conflict is checked before getClient runs.
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  if (command.getBool("columns")) return printColumns(command, *client, args);

  auto boards = client->ListBoards();
  if (!boards) return util::wrap("failed to list boards", boards.error());
  // An empty filter means no argument was given. Matching is by lowercase substring, so an
  // argument Spr becomes spr and keeps a board named Sprint 12.
  const std::string filter = args.empty() ? std::string() : text::ToLower(args[0]);
  std::vector<boardRow> rows;
  auto add = [&](std::string_view type, const std::vector<api::BoardWithMeta>& list) {
    for (const api::BoardWithMeta& board : list) {
      if (!filter.empty() && text::ToLower(board.name).find(filter) == std::string::npos) continue;
      rows.push_back({std::string(type), board});
    }
  };
  // Owned boards are added first, so they lead both the table and the page slices.
  add("owned", boards->owned_boards);
  add("shared", boards->shared_boards);
  // The usage reads [id|name]: an argument no name holds is taken as a
  // board ID or a unique prefix of one.
  if (rows.empty() && !filter.empty()) {
    // This lookup is reached only when a filter was given and no board name held it. An error from
    // it is returned, and an empty result leaves rows empty so the no-boards message follows.
    auto byID = resolve::BoardByIDPrefix(*boards, args[0]);
    if (!byID) return std::unexpected(byID.error());
    if (*byID) {
      // The board found by ID is labelled owned only if its ID appears in the owned list.
      const bool owned = std::ranges::any_of(boards->owned_boards,
                                             [&](const api::BoardWithMeta& board) { return board.id == (*byID)->id; });
      rows.push_back({owned ? "owned" : "shared", **byID});
    }
  }

  const auto [out, toTerminal] = outputOf(command);
  std::ostream& messages = listMessageOutputOf(command).stream;
  if (rows.empty()) {
    messages << "No boards found.\n";
    return {};
  }
  const PageFlags flags = pageFlags(command);
  // An empty page ends the command with nothing more written here.
  const std::span<const boardRow> page = paginateSlice(rows, "boards", flags, messages);
  if (page.empty()) return {};
  // Document output gets no pagination footer, so it holds only documents and separators.
  if (isApplyOutput(command)) return printBoardDocuments(*client, page, {out, toTerminal});
  printBoardTable(page, out, toTerminal);
  printPaginationInfo(page.size(), rows.size(), "boards", flags, out);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newGetBoardCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "board [id|name]";
  c->aliases = tui::AliasesFor("board");
  c->shortText = "Display boards";
  c->longText =
      "List all kanban boards (owned and shared).\n"
      "\n"
      "If an argument is provided, filters boards by name (case-insensitive substring match);\n"
      "when no name holds it, it is taken as a board ID or a unique ID prefix.\n"
      "\n"
      "Use --columns to show the column definitions of a specific board (resolves\n"
      "argument as board ID prefix or exact name).\n"
      "\n"
      "Examples:\n"
      "  qv get board                         List all boards\n"
      "  qv get board sprint                  Find boards containing \"sprint\"\n"
      "  qv get board stock --columns         Show columns of the \"stock\" board\n"
      "  qv get board abc123 --columns        Show columns by ID prefix";
  c->args = cli::MaximumNArgs(1);
  c->run = runGetBoard;
  c->flags().Bool("columns", "", false, "Show column definitions for the specified board");
  return c;
}

}  // namespace cmd
