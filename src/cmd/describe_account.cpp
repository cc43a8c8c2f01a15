/*
 * Implements `describe account`: fetches one account with the argument as given and prints it as
 * either the apply document or a labelled view. The run handler chains client creation, the fetch
 * and the format choice. It stops at the first failing step and returns that step's error.
 * printAccountDetail sits outside the anonymous namespace and is declared in describe.h.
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
#include "text/strings.h"

namespace cmd {

// Labels are padded to thirteen columns so the values line up. Service strings go through
// DetailLines. Amounts and timestamps are formatted here and written straight to the stream.
// Off-budget, tags and notes appear only when set, and notes come last after a blank line.
void printAccountDetail(const api::Account& a, std::ostream& out, bool toTerminal) {
  DetailLines d(out, toTerminal);
  d.line("ID:          ", a.id);
  d.line("Name:        ", a.name);
  // The balance is a money value: its amount goes through formatAmount, then a space, then the
  // currency text.
  out << "Balance:     " << util::formatAmount(a.balance.amount) << ' ' << d.text(a.balance.currency) << '\n';
  if (a.off_budget) out << "Off Budget:  yes\n";
  if (!a.tags.empty()) d.line("Tags:        ", text::Join(a.tags, ", "));
  out << "Created:     " << formatDateTime(a.created_at) << '\n';
  out << "Updated:     " << formatDateTime(a.updated_at) << '\n';
  if (!a.notes.empty()) out << "\nNotes:\n" << d.text(a.notes) << '\n';
}

namespace {

util::Status runDescribeAccount(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // The argument goes to the service unchanged; unlike agent or board, nothing is resolved locally
  // first.
  auto account = client->GetAccount(args[0]);
  // A fetch failure gets a context message, while a client failure above is passed on as it is.
  if (!account) return util::wrap("failed to get account", account.error());
  const term::Output out = outputOf(command);
  if (isApplyOutput(command)) {
    apply::printAccountApply(*account, out);
  } else {
    printAccountDetail(*account, out.stream, out.terminal);
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDescribeAccountCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "account <id>";
  c->aliases = tui::AliasesFor("account");
  c->shortText = "Show details of a specific account";
  c->longText =
      "Show detailed information about an account.\n"
      "\n"
      "The <id> argument accepts a full UUID or a unique prefix.\n"
      "\n"
      "Examples:\n"
      "  qv describe account abc12345\n"
      "  qv describe account 12345678-1234-1234-1234-123456789012";
  c->args = cli::ExactArgs(1);
  c->run = runDescribeAccount;
  return c;
}

}  // namespace cmd
