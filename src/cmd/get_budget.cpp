
/*
 * Prints budgets as a tab-aligned table and wires `get budget` to the shared runGetRecords path.
 * That path gets the Budget getter and lister and the kBudgets view, which carries both the table
 * printer and the apply document printer.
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

void printBudgetTable(std::span<const api::Budget> budgets, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  TableWriter table(out);
  table.write("ID\tNAME\tAMOUNT\tCURRENCY\tSTARTS\tPLANS\n");
  table.write("--\t----\t------\t--------\t------\t-----\n");
  for (const api::Budget& b : budgets) {
    // The name is cut to 25 and the initial amount goes through formatAmount, with its currency in
    // a column of its own. The start date goes through formatDate, and PLANS shows only the count
    // of plans.
    table.write(fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", text(b.id), text(text::Truncate(b.name, 25)),
                            util::formatAmount(b.initialAmount.amount), text(b.initialAmount.currency),
                            formatDate(b.startsAt), b.plans.size()));
  }
  table.flush();
}

namespace {

const ListView<api::Budget> kBudgets{"budgets", "No budgets found.", printBudgetTable, apply::printBudgetApply};

util::Status runGetBudget(cli::Command& command, const cli::Args& args) {
  return runGetRecords(command, args, kBudgets, "budget", &api::Client::GetBudget, &api::Client::ListBudgets);
}

}  // namespace

std::unique_ptr<cli::Command> newGetBudgetCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "budget [id]";
  c->aliases = tui::AliasesFor("budget");
  c->shortText = "Display one or many budgets";
  c->longText =
      "Display one or many budgets in table format.\n"
      "\n"
      "If an ID (or prefix) is given, shows that single budget.\n"
      "Otherwise, lists all budgets.\n"
      "\n"
      "Output columns: ID, NAME, AMOUNT, CURRENCY, STARTS, PLANS\n"
      "\n"
      "Examples:\n"
      "  qv get budget\n"
      "  qv get budget abc12345";
  // At most one argument is accepted: with none all budgets are listed, and one is passed to
  // runGetRecords to show a single budget.
  c->args = cli::MaximumNArgs(1);
  c->run = runGetBudget;
  return c;
}

}  // namespace cmd
