
/*
 * Defines the `get expense` command: with one ID argument it shows that expense, with none it
 * lists them, and runGetRecords does the fetching and the choice of output through the kExpenses
 * view. printExpenseTable is the table form of that view; the apply form comes from
 * apply::printExpenseApply.
 */
#include <fmt/format.h>

#include "cmd/commands.h"
#include "cmd/get.h"
#include "cmd/list_view.h"
#include "apply/output_apply.h"
#include "tui/resource_defs.h"
#include "cmd/table_writer.h"
#include "cmd/value_format.h"
#include "util/short_forms.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"

namespace cmd {

// Writes a header, a dashed rule and one tab-separated row per expense into a TableWriter, and
// only flushes it once every row is in.
void printExpenseTable(std::span<const api::Expense> expenses, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  TableWriter table(out);
  table.write("ID\tAMOUNT\tCURRENCY\tTITLE\tDATE\n");
  table.write("--\t------\t--------\t-----\t----\n");
  for (const api::Expense& e : expenses) {
    // The DATE column uses occurredAt when it is set and falls back to created_at otherwise;
    // titles are cut to 30 characters.
    table.write(fmt::format("{}\t{}\t{}\t{}\t{}\n", text(e.id), util::formatAmount(e.amount), text(e.currency),
                            text(text::Truncate(e.title, 30)), formatDate(e.occurredAt ? e.occurredAt : e.created_at)));
  }
  table.flush();
}

namespace {

// Links the table printer and the apply printer under the "expenses" name, with the text shown
// when the list is empty.
const ListView<api::Expense> kExpenses{"expenses", "No expenses found.", printExpenseTable, apply::printExpenseApply};

util::Status runGetExpense(cli::Command& command, const cli::Args& args) {
  return runGetRecords(command, args, kExpenses, "expense", &api::Client::GetExpense, &api::Client::ListExpenses);
}

}  // namespace

std::unique_ptr<cli::Command> newGetExpenseCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "expense [id]";
  c->aliases = tui::AliasesFor("expense");
  c->shortText = "Display one or many expenses";
  c->longText =
      "Display one or many expenses in table format.\n"
      "\n"
      "If an ID (or prefix) is given, shows that single expense.\n"
      "Otherwise, lists all expenses.\n"
      "\n"
      "Output columns: ID, AMOUNT, CURRENCY, TITLE, DATE\n"
      "\n"
      "Examples:\n"
      "  qv get expense\n"
      "  qv get expense abc12345";
  // Zero arguments list all expenses; one argument selects a single expense.
  c->args = cli::MaximumNArgs(1);
  c->run = runGetExpense;
  return c;
}

}  // namespace cmd
