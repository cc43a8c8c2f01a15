/*
 * Implements `describe expense`: fetches one expense with the argument as given and prints it as
 * the apply document or a labelled view. The view leaves out unset optional fields. A blank line
 * separates the free-text description from the header. Client errors pass through as they are, and
 * fetch errors get a context message.
 */
#include "cmd/client_factory.h"
#include "cmd/command_output.h"
#include "cmd/commands.h"
#include "cmd/describe.h"
#include "cmd/detail_lines.h"
#include "apply/output_apply.h"
#include "cmd/output_format.h"
#include "tui/resource_defs.h"
#include "cmd/value_format.h"
#include "util/short_forms.h"

namespace cmd {

// Labels are padded to thirteen columns. The expense carries its amount and currency as two
// separate fields, where account and budget use a money value.
void printExpenseDetail(const api::Expense& e, std::ostream& out, bool toTerminal) {
  DetailLines d(out, toTerminal);
  d.line("ID:          ", e.id);
  d.lineIfSet("Title:       ", e.title);
  // The amount goes through formatAmount and straight to the stream; only the currency text passes
  // through DetailLines.
  out << "Amount:      " << util::formatAmount(e.amount) << ' ' << d.text(e.currency) << '\n';
  d.lineIfSet("Budget:      ", e.budgetId);
  d.lineIfSet("Account:     ", e.payByAccount);
  // The occurrence time is tested before printing, so an expense without one has no Occurred line.
  // Created and Updated are always shown.
  if (e.occurredAt) out << "Occurred:    " << formatDateTime(e.occurredAt) << '\n';
  out << "Created:     " << formatDateTime(e.created_at) << '\n';
  out << "Updated:     " << formatDateTime(e.updated_at) << '\n';
  // The description may span lines, so it goes in its own block after a blank line and only when
  // non-empty.
  if (!e.description.empty()) out << "\nDescription:\n" << d.text(e.description) << '\n';
}

namespace {

util::Status runDescribeExpense(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  auto expense = client->GetExpense(args[0]);
  if (!expense) return util::wrap("failed to get expense", expense.error());
  const term::Output out = outputOf(command);
  if (isApplyOutput(command)) {
    apply::printExpenseApply(*expense, out);
  } else {
    printExpenseDetail(*expense, out.stream, out.terminal);
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDescribeExpenseCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "expense <id>";
  c->aliases = tui::AliasesFor("expense");
  c->shortText = "Show details of a specific expense";
  c->longText =
      "Show detailed information about an expense.\n"
      "\n"
      "The <id> argument accepts a full UUID or a unique prefix.\n"
      "\n"
      "Examples:\n"
      "  qv describe expense abc12345\n"
      "  qv describe expense 12345678-1234-1234-1234-123456789012";
  c->args = cli::ExactArgs(1);
  c->run = runDescribeExpense;
  return c;
}

}  // namespace cmd
