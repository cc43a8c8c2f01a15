
/*
 * Prints accounts as a tab-aligned table and wires `get account` to the shared runGetRecords path.
 * That path is given the Account getter and lister and the kAccounts view, which holds both the
 * table printer and the apply document printer.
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
#include "text/strings.h"
#include "text/utf8.h"
#include "text/terminal_safe.h"

namespace cmd {

void printAccountTable(std::span<const api::Account> accounts, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  TableWriter table(out);
  table.write("ID\tNAME\tBALANCE\tCURRENCY\tOFF_BUDGET\tTAGS\n");
  table.write("--\t----\t-------\t--------\t----------\t----\n");
  for (const api::Account& a : accounts) {
    // Service strings pass through DisplayText with toTerminal. The name is cut to 25, the balance
    // goes through formatAmount, off-budget shows yes or stays blank, and tags are joined with a
    // comma and space in one cell.
    table.write(fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", text(a.id), text(text::Truncate(a.name, 25)),
                            util::formatAmount(a.balance.amount), text(a.balance.currency), a.off_budget ? "yes" : "",
                            text(text::Join(a.tags, ", "))));
  }
  table.flush();
}

namespace {

// The view holds the plural noun, the empty-list line and the two printers used by the shared get
// paths.
const ListView<api::Account> kAccounts{"accounts", "No accounts found.", printAccountTable, apply::printAccountApply};

util::Status runGetAccount(cli::Command& command, const cli::Args& args) {
  return runGetRecords(command, args, kAccounts, "account", &api::Client::GetAccount, &api::Client::ListAccounts);
}

}  // namespace

std::unique_ptr<cli::Command> newGetAccountCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "account [id]";
  c->aliases = tui::AliasesFor("account");
  c->shortText = "Display one or many accounts";
  c->longText =
      "Display one or many accounts in table format.\n"
      "\n"
      "If an ID (or prefix) is given, shows that single account.\n"
      "Otherwise, lists all accounts.\n"
      "\n"
      "Output columns: ID, NAME, BALANCE, CURRENCY, OFF_BUDGET, TAGS\n"
      "\n"
      "Examples:\n"
      "  qv get account\n"
      "  qv get account abc12345";
  c->args = cli::MaximumNArgs(1);
  c->run = runGetAccount;
  return c;
}

}  // namespace cmd
