
/*
 * Defines the `get income` command: with one ID argument it shows that income, with none it lists
 * them, and runGetRecords does the fetching and picks between the table and apply output through
 * the kIncomes view. printIncomeTable lays out each income as a tab-separated row in a TableWriter
 * and flushes it at the end.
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

void printIncomeTable(std::span<const api::Income> incomes, std::ostream& out, bool toTerminal) {
  auto text = [&](std::string_view s) { return text::DisplayText(s, toTerminal); };
  TableWriter table(out);
  table.write("ID\tAMOUNT\tCURRENCY\tTITLE\tSOURCE\tDATE\n");
  table.write("--\t------\t--------\t-----\t------\t----\n");
  for (const api::Income& i : incomes) {
    // Titles are cut to 30 characters and sources to 20; every text cell goes through DisplayText,
    // with toTerminal passed along.
    table.write(fmt::format("{}\t{}\t{}\t{}\t{}\t{}\n", text(i.id), util::formatAmount(i.amount), text(i.currency),
                            text(text::Truncate(i.title, 30)), text(text::Truncate(i.source, 20)),
                            formatDate(i.occurredAt ? i.occurredAt : i.created_at)));
  }
  table.flush();
}

namespace {

// Links the table and apply printers under "incomes" and gives the text printed for an empty list.
const ListView<api::Income> kIncomes{"incomes", "No incomes found.", printIncomeTable, apply::printIncomeApply};

util::Status runGetIncome(cli::Command& command, const cli::Args& args) {
  return runGetRecords(command, args, kIncomes, "income", &api::Client::GetIncome, &api::Client::ListIncomes);
}

}  // namespace

std::unique_ptr<cli::Command> newGetIncomeCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "income [id]";
  c->aliases = tui::AliasesFor("income");
  c->shortText = "Display one or many incomes";
  c->longText =
      "Display one or many incomes in table format.\n"
      "\n"
      "If an ID (or prefix) is given, shows that single income.\n"
      "Otherwise, lists all incomes.\n"
      "\n"
      "Output columns: ID, AMOUNT, CURRENCY, TITLE, SOURCE, DATE\n"
      "\n"
      "Examples:\n"
      "  qv get income\n"
      "  qv get income abc12345\n"
      "  qv get income --all";
  c->args = cli::MaximumNArgs(1);
  c->run = runGetIncome;
  return c;
}

}  // namespace cmd
