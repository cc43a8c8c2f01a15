/*
 * Implements `describe board`: turns a name or ID into a board ID, fetches that board, and prints
 * it as the apply document or a labelled view. Resolution and fetch are two requests, and only the
 * fetch error gets a context message. The view lists the board's fields, then each column with its
 * query and actions.
 */
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/describe.h"
#include "cmd/detail_lines.h"
#include "apply/output_apply.h"
#include "cmd/output_format.h"
#include "tui/resource_defs.h"
#include "resolve/resolve.h"
#include "text/strings.h"

namespace cmd {

// The column count appears in the header, and the full column list follows under a second
// "Columns:" heading.
void printBoardDetail(const api::Board& b, std::ostream& out, bool toTerminal) {
  DetailLines d(out, toTerminal);
  d.line("Name:       ", b.name);
  d.line("ID:         ", b.id);
  d.line("Type:       ", b.board_type);
  // A board in no group and a board whose reply leaves the group out read
  // differently: the first has an empty group line, the second none.
  if (b.has_group_id) d.line("Group ID:   ", b.group_id);
  d.lineIfSet("Project ID: ", b.project_id);
  out << "Columns:    " << b.columns.size() << '\n';
  if (!b.default_tags.empty()) d.line("Tags:       ", text::Join(b.default_tags, ", "));
  out << "\nColumns:\n";
  // The counter is pre-incremented in the loop, so the first column is numbered 1.
  std::size_t number = 0;
  for (const api::BoardColumn& column : b.columns) {
    out << "  " << ++number << ". " << d.text(column.name) << '\n';
    // The five-space indent lines query and action lines up under a column name whose number is
    // one digit, since "  1. " is five characters.
    d.lineIfSet("     Query: ", column.query);
    for (const api::ColumnAction& action : column.actions) {
      // Each action prints as trigger, operation, field and value. For example, trigger "move",
      // operation "set", field "status" and value "done" print as "     Action [move]: set status
      // = done".
      out << "     Action [" << d.text(action.trigger) << "]: " << d.text(action.operation) << ' '
          << d.text(action.field) << " = " << d.text(action.value) << '\n';
    }
  }
}

namespace {

util::Status runDescribeBoard(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // This returns only an ID, so GetBoard below fetches the full board. Its error passes through
  // unwrapped, since the resolver's message stands alone.
  auto id = resolve::BoardByName(*client, args[0]);
  if (!id) return std::unexpected(id.error());
  auto board = client->GetBoard(*id);
  if (!board) return util::wrap("failed to get board", board.error());
  const term::Output out = outputOf(command);
  if (isApplyOutput(command)) {
    apply::printBoardApply(*board, out);
  } else {
    printBoardDetail(*board, out.stream, out.terminal);
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDescribeBoardCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "board <id|name>";
  c->aliases = tui::AliasesFor("board");
  c->shortText = "Show details of a specific board";
  c->longText =
      "Show detailed information about a kanban board, including its column\n"
      "definitions (name, query, actions).\n"
      "\n"
      "The <id|name> accepts a full UUID, a unique ID prefix, or the board name\n"
      "(case-insensitive exact match).\n"
      "\n"
      "Examples:\n"
      "  qv describe board stock\n"
      "  qv describe board \"Sprint Board\"\n"
      "  qv describe board 515d1f91";
  c->args = cli::ExactArgs(1);
  c->run = runDescribeBoard;
  return c;
}

}  // namespace cmd
