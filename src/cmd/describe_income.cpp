/*
 * Implements `describe income`: fetches one income with the argument as given and prints it as the
 * apply document or a labelled view. Its layout matches the expense view, with Source and Account
 * in place of Budget and Account. The run handler returns the first failing step's error, and a
 * fetch error gets a context message.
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

// The amount and currency are separate fields here too. The amount is formatted locally, and the
// currency passes through DetailLines.
void printIncomeDetail(const api::Income& i, std::ostream& out, bool toTerminal) {
  DetailLines d(out, toTerminal);
  d.line("ID:          ", i.id);
  d.lineIfSet("Title:       ", i.title);
  out << "Amount:      " << util::formatAmount(i.amount) << ' ' << d.text(i.currency) << '\n';
  d.lineIfSet("Source:      ", i.source);
  d.lineIfSet("Account:     ", i.accountId);
  // An unset occurrence time drops the line. Created and Updated always print through
  // formatDateTime.
  if (i.occurredAt) out << "Occurred:    " << formatDateTime(i.occurredAt) << '\n';
  out << "Created:     " << formatDateTime(i.created_at) << '\n';
  out << "Updated:     " << formatDateTime(i.updated_at) << '\n';
  // A non-empty description is the last block, after a blank line.
  if (!i.description.empty()) out << "\nDescription:\n" << d.text(i.description) << '\n';
}

namespace {

util::Status runDescribeIncome(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // The ID or prefix goes to the service as typed.
  auto income = client->GetIncome(args[0]);
  if (!income) return util::wrap("failed to get income", income.error());
  const term::Output out = outputOf(command);
  if (isApplyOutput(command)) {
    apply::printIncomeApply(*income, out);
  } else {
    printIncomeDetail(*income, out.stream, out.terminal);
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDescribeIncomeCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "income <id>";
  c->aliases = tui::AliasesFor("income");
  c->shortText = "Show details of a specific income";
  c->longText =
      "Show detailed information about an income.\n"
      "\n"
      "The <id> argument accepts a full UUID or a unique prefix.\n"
      "\n"
      "Examples:\n"
      "  qv describe income abc12345\n"
      "  qv describe income abc12345 -o apply";
  c->args = cli::ExactArgs(1);
  c->run = runDescribeIncome;
  return c;
}

}  // namespace cmd
