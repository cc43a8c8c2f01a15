// Accounts, budgets, expenses and incomes: the kinds copied first, because
// expenses and incomes point at budgets and accounts. Their create requests
// carry the migration markers themselves, so no follow-up request is needed.
#include <fmt/format.h>

#include "migrate/migrate.h"
#include "migrate/migrate_kind.h"
#include "util/short_forms.h"

namespace migrate {

util::Result<migrationStats> migrateAccounts(const migrationRun& run) {
  kindOps<api::Account> ops{
      .list = [](const api::Client& c) { return c.ListAccounts(); },
      .label = [](const api::Account& a) { return a.name; },
      .create = [&](const api::Account& a) -> util::Result<std::string> {
        // Tags and the account's own metadata stay behind.
        api::CreateAccountRequest req{.name = a.name,
                                      .notes = a.notes,
                                      .balance = a.balance,
                                      .off_budget = a.off_budget,
                                      .metadata = migrationMeta(a.id)};
        // createdID either yields the new record's ID or passes the create's error on; copyRecords
        // stores the ID in the mapping, or counts a failure and adds an error entry.
        return createdID(run.target.CreateAccount(req));
      },
  };
  // Filling run.ids.accounts here is what lets the expense and income copies remap their account
  // references. The mapping starts from the target's markers, so a rerun skips accounts copied
  // before.
  return copyRecords(run, {"accounts", "accounts", "account", "Migrating {} account(s)..."}, ops, run.ids.accounts);
}

util::Result<migrationStats> migrateBudgets(const migrationRun& run) {
  kindOps<api::Budget> ops{
      .list = [](const api::Client& c) { return c.ListBudgets(); },
      .label = [](const api::Budget& b) { return b.name; },
      .create = [&](const api::Budget& b) -> util::Result<std::string> {
        // Only the first plan travels, and amounts as bare numbers: the
        // service's create request has no room for currencies or plan history.
        api::SimpleBudgetPlan plan{.amount = 0.0, .frequency = "monthly"};
        // Only the first plan's amount and frequency are copied: plans [{50, "weekly"}, {80,
        // "monthly"}] become {50, "weekly"}, and a budget with no plans gets {0, "monthly"}.
        if (!b.plans.empty()) plan = {.amount = b.plans.front().amount.amount, .frequency = b.plans.front().frequency};
        api::CreateBudgetRequest req{.name = b.name,
                                     .plan = plan,
                                     .hidden = b.hidden,
                                     .initialAmount = b.initialAmount.amount,
                                     // The zero time stands for "no start", as the service reads it.
                                     .startsAt = b.startsAt.isSet() ? wholeSeconds(b.startsAt)
                                                                    : "0001-01-01T00:00:00Z",
                                     .metadata = migrationMeta(b.id)};
        // On success the budget's new ID goes into run.ids.budgets, which migrateExpenses reads
        // through remapID.
        return createdID(run.target.CreateBudget(req));
      },
  };
  return copyRecords(run, {"budgets", "budgets", "budget", "Migrating {} budget(s)..."}, ops, run.ids.budgets);
}

util::Result<migrationStats> migrateExpenses(const migrationRun& run) {
  kindOps<api::Expense> ops{
      .list = [](const api::Client& c) { return c.ListExpenses(); },
      .label =
          [](const api::Expense& e) {
            // An untitled expense is labelled by its amount and currency instead. With no
            // errorLabel set, this label also names the expense in error entries.
            return e.title.empty() ? fmt::format("{} {}", util::formatAmount(e.amount), e.currency) : e.title;
          },
      .create = [&](const api::Expense& e) -> util::Result<std::string> {
        // Budget and account references are translated through the mappings filled by the earlier
        // budget and account copies. The visibility of the source expense is not carried over.
        api::CreateExpenseRequest req{.amount = {e.amount, e.currency},
                                      .budgetId = remapID(run.ids.budgets, e.budgetId),
                                      .title = e.title,
                                      .description = e.description,
                                      .payByAccount = remapID(run.ids.accounts, e.payByAccount),
                                      .hidden = false,
                                      .occurredAt = {},
                                      .metadata = migrationMeta(e.id)};
        // occurredAt starts out empty and is only overwritten with a source time that is set.
        if (e.occurredAt.isSet()) req.occurredAt = e.occurredAt;
        return createdID(run.target.CreateExpense(req));
      },
  };
  return copyRecords(run, {"expenses", "expenses", "expense", "Migrating {} expense(s)..."}, ops, run.ids.expenses);
}

util::Result<migrationStats> migrateIncomes(const migrationRun& run) {
  kindOps<api::Income> ops{
      .list = [](const api::Client& c) { return c.ListIncomes(); },
      .label = [](const api::Income& i) { return i.title; },
      .create = [&](const api::Income& i) -> util::Result<std::string> {
        // Unlike accounts, incomes carry their tags into the copy. Their account reference goes
        // through the same account mapping that expenses use.
        api::CreateIncomeRequest req{.amount = {i.amount, i.currency},
                                     .title = i.title,
                                     .description = i.description,
                                     .source = i.source,
                                     .accountId = remapID(run.ids.accounts, i.accountId),
                                     .occurredAt = {},
                                     .tags = i.tags,
                                     .metadata = migrationMeta(i.id)};
        // The occurredAt time is treated the same way as for expenses: it is only copied when it
        // is set.
        if (i.occurredAt.isSet()) req.occurredAt = i.occurredAt;
        return createdID(run.target.CreateIncome(req));
      },
  };
  // Incomes are listed and copied in source order, like every other kind. Each new ID is recorded
  // under its source ID in run.ids.incomes.
  return copyRecords(run, {"incomes", "incomes", "income", "Migrating {} income(s)..."}, ops, run.ids.incomes);
}

}  // namespace migrate
