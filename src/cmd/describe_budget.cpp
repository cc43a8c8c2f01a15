/*
 * Implements `describe budget`: fetches one budget with the argument as given and prints it as the
 * apply document or a labelled view. The view shows the budget's fields, then its plans and
 * one-time adjustments, each as one line per entry. reasonSuffix is shared by both lists and adds
 * a bracketed reason only when one is present.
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
#include "text/utf8.h"

namespace cmd {

namespace {

// " (reason)", or nothing without a reason.
std::string reasonSuffix(const DetailLines& d, const std::string& reason) {
  // The reason goes through the same DetailLines as the rest of the record. For example, "rent"
  // yields " (rent)" and an empty reason yields an empty string.
  return reason.empty() ? std::string() : " (" + d.text(reason) + ")";
}

}  // namespace

// Money is an amount and currency pair, printed as formatAmount then the currency text. Group and
// sharing follow the same split between "present" and "set" as boards.
void printBudgetDetail(const api::Budget& b, std::ostream& out, bool toTerminal) {
  DetailLines d(out, toTerminal);
  d.line("ID:          ", b.id);
  d.line("Name:        ", b.name);
  out << "Initial:     " << util::formatAmount(b.initialAmount.amount) << ' ' << d.text(b.initialAmount.currency) << '\n';
  out << "Starts:      " << formatDate(b.startsAt) << '\n';
  if (b.hidden) out << "Hidden:      yes\n";
  // Presence is tracked apart from the value, so a budget whose group field is present but empty
  // still gets a "Group:" line.
  if (b.hasGroupId) d.line("Group:       ", b.groupId);
  d.lineIfSet("Sharing:     ", b.groupPermission);
  out << "Created:     " << formatDateTime(b.created_at) << '\n';
  out << "Updated:     " << formatDateTime(b.updated_at) << '\n';
  if (!b.plans.empty()) {
    out << "\nPlans:\n";
    for (const api::BudgetPlan& plan : b.plans) {
      // Each plan prints as amount, currency and frequency, two spaces, then its start date, an
      // arrow and either the end date or "ongoing" when effectiveTo is unset. The bracketed reason
      // is appended last.
      out << "  " << util::formatAmount(plan.amount.amount) << ' ' << d.text(plan.amount.currency) << ' '
          << d.text(plan.frequency) << "  " << formatDate(plan.effectiveFrom) << " \u2192 "
          << (plan.effectiveTo ? formatDate(plan.effectiveTo) : "ongoing") << reasonSuffix(d, plan.reason) << '\n';
    }
  }
  // The Adjustments heading and list appear only when at least one adjustment exists; plans follow
  // the same rule above.
  if (!b.oneTimeAdjustments.empty()) {
    out << "\nAdjustments:\n";
    for (const api::OneTimeAdjustment& adjustment : b.oneTimeAdjustments) {
      // The YYYY-MM-DD part of the date as the service sent it; a shorter
      // text is shown whole, cut on a character boundary.
      out << "  " << util::formatAmount(adjustment.amount.amount) << ' ' << d.text(adjustment.amount.currency) << "  "
          << d.text(text::TruncateBytes(adjustment.adjustmentDate, 10)) << reasonSuffix(d, adjustment.reason) << '\n';
    }
  }
}

namespace {

util::Status runDescribeBudget(cli::Command& command, const cli::Args& args) {
  auto client = getClient(command);
  if (!client) return std::unexpected(client.error());
  // The argument goes to the service as typed, with no local resolution.
  auto budget = client->GetBudget(args[0]);
  if (!budget) return util::wrap("failed to get budget", budget.error());
  const term::Output out = outputOf(command);
  if (isApplyOutput(command)) {
    apply::printBudgetApply(*budget, out);
  } else {
    printBudgetDetail(*budget, out.stream, out.terminal);
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> newDescribeBudgetCommand() {
  auto c = std::make_unique<cli::Command>();
  c->use = "budget <id>";
  c->aliases = tui::AliasesFor("budget");
  c->shortText = "Show details of a specific budget";
  c->longText =
      "Show detailed information about a budget, including plans and adjustments.\n"
      "\n"
      "The <id> argument accepts a full UUID or a unique prefix.\n"
      "\n"
      "Examples:\n"
      "  qv describe budget abc12345\n"
      "  qv describe budget 12345678-1234-1234-1234-123456789012";
  c->args = cli::ExactArgs(1);
  c->run = runDescribeBudget;
  return c;
}

}  // namespace cmd
