/*
 * Checks the expense, budget, account and income endpoints through the endpoint_check helpers. A
 * table pass pins each operation's method, path under "/api/v1", exact JSON body and the ID
 * decoded from the reply. The remaining tests each isolate one rule: which money shape a record
 * uses on reading and on writing, where a date alone is accepted, which unset, empty, zero or
 * false fields reach the body, how list envelopes are unwrapped, and that metadata must be a JSON
 * object. Bodies are compared as whole strings, so key order and number formatting are part of
 * every expectation.
 */
#include <gtest/gtest.h>

#include "api/client.h"
#include "api/finance.h"
#include "api/json_value.h"
#include "api/time.h"
#include "endpoint_check.h"

namespace finance_test {

using api::Client;
using api::Money;
using endpoint_check::bodySentBy;
using endpoint_check::replyTo;
using endpoint_check::idOf;
using endpoint_check::idsOf;
using endpoint_check::show;

// Builds the metadata values that requests carry from JSON literals.
api::JsonValue json(std::string_view text) { return *api::JsonValue::parse(text); }
// Builds request times from offset texts; the expected bodies write each time back with its own
// offset and fraction, such as "+01:00" or ".5Z", rather than moving it to UTC.
api::Time at(std::string_view text) { return *api::Time::Parse(text); }

// Budget updates are expected as PATCH, while expense, account and income updates go out as PUT.
// runCases reuses one fixture, swapping the scripted reply and clearing the request log before
// each row, so each row still sees exactly one request.
TEST(FinanceEndpoints, EachSendsItsMethodPathAndBody) {
  endpoint_check::runCases({
      // Expenses.
      {"list expenses", "GET", "/expense", "", R"({"expenses":[{"id":"e-1"},{"id":"e-2"}]})",
       [](const Client& c) { return show(c.ListExpenses(), idsOf<api::Expense>); }, "e-1,e-2"},
      {"get expense", "GET", "/expense/e-1", "", R"({"id":"e-1"})",
       [](const Client& c) { return show(c.GetExpense("e-1"), idOf<api::Expense>); }, "e-1"},
      {"create expense", "POST", "/expense",
       R"({"amount":{"amount":12.5,"currency":"USD"},"budgetId":"bu-1","title":"Lunch","description":"with Ann",)"
       R"("payByAccount":"a-1","hidden":true,"occurredAt":"2025-03-04T12:30:00+01:00","metadata":{"k":"v"}})",
       R"({"id":"e-1"})",
       [](const Client& c) {
         // The request fields are positional: amount, budgetId, title, description, payByAccount,
         // hidden, occurredAt, metadata. The expected body lists their keys in that order, with
         // the amount nested as a Money object.
         return show(c.CreateExpense({Money{12.5, "USD"}, "bu-1", "Lunch", "with Ann", "a-1", true,
                                      at("2025-03-04T12:30:00+01:00"), json(R"({"k":"v"})")}),
                     idOf<api::Expense>);
       },
       "e-1"},
      {"update expense", "PUT", "/expense/e-1", R"({"amount":{"amount":3,"currency":"EUR"},"title":"Tea"})",
       R"({"id":"e-1"})",
       [](const Client& c) {
         // Only amount and title are set, so the body holds just those two keys, and an amount of
         // 3 is written as 3 rather than 3.0.
         api::UpdateExpenseRequest req;
         req.amount = Money{3, "EUR"};
         req.title = "Tea";
         return show(c.UpdateExpense("e-1", req), idOf<api::Expense>);
       },
       "e-1"},
      // Budgets.
      {"list budgets", "GET", "/budget", "", R"({"budgets":[{"id":"bu-1"}],"count":1})",
       [](const Client& c) { return show(c.ListBudgets(), idsOf<api::Budget>); }, "bu-1"},
      {"get budget", "GET", "/budget/bu-1", "", R"({"id":"bu-1"})",
       [](const Client& c) { return show(c.GetBudget("bu-1"), idOf<api::Budget>); }, "bu-1"},
      {"create budget", "POST", "/budget",
       R"({"name":"Food","plan":{"amount":300.25,"frequency":"monthly"},"hidden":true,"initialAmount":50,)"
       R"("startsAt":"2025-01-01T00:00:00Z","metadata":{"k":1}})",
       R"({"id":"bu-1"})",
       [](const Client& c) {
         // Budget creation differs from the other records: the plan amount 300.25 and the initial
         // amount 50 go out as bare numbers, and startsAt is passed as text and copied into the
         // body unchanged.
         return show(c.CreateBudget({"Food", {300.25, "monthly"}, true, 50.0, "2025-01-01T00:00:00Z", json(R"({"k":1})")}),
                     idOf<api::Budget>);
       },
       "bu-1"},
      {"update budget", "PATCH", "/budget/bu-1", R"({"name":"Groceries","hidden":false})", R"({"id":"bu-1"})",
       [](const Client& c) { return show(c.UpdateBudget("bu-1", {"Groceries", false}), idOf<api::Budget>); }, "bu-1"},
      // Accounts.
      {"list accounts", "GET", "/account", "", R"({"accounts":[{"id":"a-1"}],"count":1})",
       [](const Client& c) { return show(c.ListAccounts(), idsOf<api::Account>); }, "a-1"},
      {"get account", "GET", "/account/a-1", "", R"({"id":"a-1"})",
       [](const Client& c) { return show(c.GetAccount("a-1"), idOf<api::Account>); }, "a-1"},
      {"create account", "POST", "/account",
       R"({"name":"Bank","notes":"main","balance":{"amount":1000,"currency":"CHF"},"off_budget":true,)"
       R"("metadata":{"k":"v"}})",
       R"({"id":"a-1"})",
       [](const Client& c) {
         // The balance goes out as a Money object, and the flag is written under the snake_case
         // key "off_budget", unlike the camelCase keys of the other records.
         return show(c.CreateAccount({"Bank", "main", Money{1000, "CHF"}, true, json(R"({"k":"v"})")}),
                     idOf<api::Account>);
       },
       "a-1"},
      {"update account", "PUT", "/account/a-1",
       R"({"name":"Cash","notes":"wallet","balance":{"amount":20,"currency":"CHF"},"off_budget":true})",
       R"({"id":"a-1"})",
       [](const Client& c) {
         // All four update fields are set, so the body carries each of them, the true flag
         // included, in the order they are passed.
         return show(c.UpdateAccount("a-1", {"Cash", "wallet", Money{20, "CHF"}, true}), idOf<api::Account>);
       },
       "a-1"},
      // Incomes.
      {"list incomes", "GET", "/income", "", R"({"incomes":[{"id":"i-1"}]})",
       [](const Client& c) { return show(c.ListIncomes(), idsOf<api::Income>); }, "i-1"},
      {"get income", "GET", "/income/i-1", "", R"({"id":"i-1"})",
       [](const Client& c) { return show(c.GetIncome("i-1"), idOf<api::Income>); }, "i-1"},
      {"create income", "POST", "/income",
       R"({"amount":{"amount":2500,"currency":"USD"},"title":"Salary","description":"March","source":"ACME",)"
       R"("accountId":"a-1","occurredAt":"2025-03-31T09:00:00.5Z","tags":["work"],"metadata":{"k":"v"}})",
       R"({"id":"i-1"})",
       [](const Client& c) {
         // The time "2025-03-31T09:00:00.5Z" keeps its half-second fraction in the body, and the
         // tags vector becomes a JSON array.
         return show(c.CreateIncome({Money{2500, "USD"}, "Salary", "March", "ACME", "a-1",
                                     at("2025-03-31T09:00:00.5Z"), {"work"}, json(R"({"k":"v"})")}),
                     idOf<api::Income>);
       },
       "i-1"},
      {"update income", "PUT", "/income/i-1", R"({"source":"Side job","tags":["gig"],"metadata":{"k":"v"}})",
       R"({"id":"i-1"})",
       [](const Client& c) {
         // Three optional fields are set, so the body keeps only those keys, with the one-element
         // tags vector written as ["gig"].
         api::UpdateIncomeRequest req;
         req.source = "Side job";
         req.tags = std::vector<std::string>{"gig"};
         req.metadata = json(R"({"k":"v"})");
         return show(c.UpdateIncome("i-1", req), idOf<api::Income>);
       },
       "i-1"},
  });
}

// Expenses and incomes are read with a bare amount and a sibling currency but
// written with a Money object; a codec using one shape for both fails here.
TEST(FinanceMoney, ExpensesAndIncomesReadFlatButWriteAMoneyObject) {
  // With empty texts, hidden false and no time or metadata, only the amount and the false hidden
  // flag reach the body. Empty strings and unset values are left out, but a false hidden is still
  // written.
  EXPECT_EQ(bodySentBy([](const Client& c) { (void)c.CreateExpense({Money{12.5, "USD"}, "", "", "", "", false, {}, {}}); }),
            R"({"amount":{"amount":12.5,"currency":"USD"},"hidden":false})");
  // For an income only the amount and the non-empty title remain, and 0.1 must come out as 0.1,
  // not as a longer expansion of the binary value.
  EXPECT_EQ(bodySentBy([](const Client& c) { (void)c.CreateIncome({Money{0.1, "EUR"}, "Gift", "", "", "", {}, {}, {}}); }),
            R"({"amount":{"amount":0.1,"currency":"EUR"},"title":"Gift"})");

  // On reading, an expense's amount is a bare number with currency as a sibling key, decoded into
  // separate amount and currency fields.
  auto expense = replyTo([](const Client& c) { return c.GetExpense("e-1"); }, 200,
                         R"({"id":"e-1","amount":12.5,"currency":"USD"})");
  ASSERT_TRUE(expense.has_value()) << expense.error().message;
  EXPECT_EQ(expense->amount, 12.5);
  EXPECT_EQ(expense->currency, "USD");
  // Incomes are read the same flat way, and 99.99 must survive the decode unchanged.
  auto income = replyTo([](const Client& c) { return c.GetIncome("i-1"); }, 200,
                        R"({"id":"i-1","amount":99.99,"currency":"JPY"})");
  ASSERT_TRUE(income.has_value()) << income.error().message;
  EXPECT_EQ(income->amount, 99.99);
  EXPECT_EQ(income->currency, "JPY");

  // The written shape is not accepted on reading.
  EXPECT_FALSE(replyTo([](const Client& c) { return c.GetExpense("e-1"); }, 200,
                       R"({"amount":{"amount":12.5,"currency":"USD"}})")
                   .has_value());
  EXPECT_FALSE(replyTo([](const Client& c) { return c.GetIncome("i-1"); }, 200,
                       R"({"amount":{"amount":12.5,"currency":"USD"}})")
                   .has_value());
}

// The service may keep a budget's start, its plans' window and an expense's
// or income's day as a date alone, as the documents allow: the reply is read,
// and each date stays a date.
TEST(FinanceDates, ADateAloneIsReadWhereverARecordAllowsOne) {
  // startsAt and both ends of the plan window are dates alone and must format back as dates.
  // created_at in the same reply is a full time and is still accepted.
  auto budget = replyTo([](const Client& c) { return c.GetBudget("bu-1"); }, 200, R"({
    "id":"bu-1","startsAt":"2026-01-01","created_at":"2026-01-01T08:00:00Z",
    "plans":[{"frequency":"monthly","effectiveFrom":"2026-01-01","effectiveTo":"2026-12-31"}]})");
  ASSERT_TRUE(budget.has_value()) << budget.error().message;
  EXPECT_EQ(budget->startsAt.Format(), "2026-01-01");
  ASSERT_EQ(budget->plans.size(), 1u);
  EXPECT_EQ(budget->plans[0].effectiveFrom.Format(), "2026-01-01");
  EXPECT_EQ(budget->plans[0].effectiveTo.Format(), "2026-12-31");

  // An expense's occurredAt may be a date alone and formats back as "2026-02-03"; the same holds
  // for an income's.
  auto expense = replyTo([](const Client& c) { return c.GetExpense("e-1"); }, 200,
                         R"({"id":"e-1","occurredAt":"2026-02-03"})");
  ASSERT_TRUE(expense.has_value()) << expense.error().message;
  EXPECT_EQ(expense->occurredAt.Format(), "2026-02-03");
  auto income = replyTo([](const Client& c) { return c.GetIncome("i-1"); }, 200,
                        R"({"id":"i-1","occurredAt":"2026-02-04"})");
  ASSERT_TRUE(income.has_value()) << income.error().message;
  EXPECT_EQ(income->occurredAt.Format(), "2026-02-04");

  // The service's own stamps are times, and a date there still fails.
  auto stamped = replyTo([](const Client& c) { return c.GetBudget("bu-1"); }, 200,
                         R"({"id":"bu-1","created_at":"2026-01-01"})");
  // created_at is a service stamp, so a date alone there fails, and the error must name the key.
  ASSERT_FALSE(stamped.has_value());
  EXPECT_NE(stamped.error().message.find("created_at"), std::string::npos) << stamped.error().message;
  // A date-shaped text with month 13 is rejected, and the message must quote both the key and the
  // bad value.
  auto notADate = replyTo([](const Client& c) { return c.GetBudget("bu-1"); }, 200,
                          R"({"id":"bu-1","startsAt":"2026-13-01"})");
  ASSERT_FALSE(notADate.has_value());
  EXPECT_NE(notADate.error().message.find("key \"startsAt\": invalid date \"2026-13-01\""), std::string::npos)
      << notADate.error().message;
}

TEST(FinanceMoney, AccountsAndBudgetsAreReadWithMoneyObjects) {
  // The reply mixes a null notes, a Money balance and a created_at at +02:00.
  auto account = replyTo([](const Client& c) { return c.GetAccount("a-1"); }, 200, R"({
    "id":"a-1","owner_id":"u-1","name":"Bank","notes":null,"balance":{"amount":1234.56,"currency":"CHF"},
    "off_budget":true,"tags":["main"],"created_at":"2025-01-01T10:00:00+02:00","updated_at":"2025-01-02T10:00:00Z"})");
  ASSERT_TRUE(account.has_value()) << account.error().message;
  EXPECT_EQ(account->balance.amount, 1234.56);
  EXPECT_EQ(account->balance.currency, "CHF");
  EXPECT_TRUE(account->off_budget);
  // A null notes decodes to an empty string rather than failing the read.
  EXPECT_EQ(account->notes, "");
  // created_at keeps its local wall time of 10:00 and an offset of 2 × 3600 = 7200 seconds,
  // instead of being shifted to 08:00 UTC.
  EXPECT_EQ(account->created_at.DateTime(), "2025-01-01 10:00");
  EXPECT_EQ(account->created_at.offsetSeconds(), 7200);

  // Budgets use Money objects for the initial amount, each plan amount and each adjustment amount.
  // A null groupId and a negative adjustment must also be accepted.
  auto budget = replyTo([](const Client& c) { return c.GetBudget("bu-1"); }, 200, R"({
    "id":"bu-1","ownerId":"u-1","name":"Food","initialAmount":{"amount":100,"currency":"EUR"},
    "startsAt":"2025-01-01T00:00:00Z","hidden":true,
    "plans":[{"amount":{"amount":300,"currency":"EUR"},"frequency":"monthly",
              "effectiveFrom":"2025-01-01T00:00:00Z","effectiveTo":null,"reason":"start"}],
    "oneTimeAdjustments":[{"id":"adj-1","amount":{"amount":-25.5,"currency":"EUR"},
                           "adjustmentDate":"2025-02-30","createdAt":"2025-02-01T08:00:00Z"}],
    "groupId":null,"groupPermission":"r","metadata":{"k":"v"},
    "created_at":"2025-01-01T00:00:00Z","updated_at":"2025-01-01T00:00:00Z"})");
  ASSERT_TRUE(budget.has_value()) << budget.error().message;
  EXPECT_EQ(budget->initialAmount.amount, 100);
  EXPECT_EQ(budget->initialAmount.currency, "EUR");
  EXPECT_TRUE(budget->hidden);
  EXPECT_EQ(budget->groupPermission, "r");
  ASSERT_EQ(budget->plans.size(), 1u);
  EXPECT_EQ(budget->plans[0].amount.amount, 300);
  EXPECT_EQ(budget->plans[0].frequency, "monthly");
  EXPECT_TRUE(budget->plans[0].effectiveFrom.isSet());
  // effectiveTo was null, so it stays unset while effectiveFrom is set.
  EXPECT_FALSE(budget->plans[0].effectiveTo.isSet());
  ASSERT_EQ(budget->oneTimeAdjustments.size(), 1u);
  EXPECT_EQ(budget->oneTimeAdjustments[0].amount.amount, -25.5);
  // Kept as received, not parsed: an impossible date does not fail the read.
  EXPECT_EQ(budget->oneTimeAdjustments[0].adjustmentDate, "2025-02-30");

  // A bare number where an account or budget expects a Money object fails the read.
  EXPECT_FALSE(replyTo([](const Client& c) { return c.GetAccount("a-1"); }, 200, R"({"balance":1234.56})")
                   .has_value());
  EXPECT_FALSE(replyTo([](const Client& c) { return c.GetBudget("bu-1"); }, 200, R"({"initialAmount":100})")
                   .has_value());
}

TEST(FinanceMoney, AccountBalanceIsWrittenAsAMoneyObject) {
  // A zero balance still goes out as a full Money object. The empty notes are left out, while
  // off_budget false is written.
  EXPECT_EQ(bodySentBy([](const Client& c) { (void)c.CreateAccount({"Bank", "", Money{0, "USD"}, false, {}}); }),
            R"({"name":"Bank","balance":{"amount":0,"currency":"USD"},"off_budget":false})");
  // An update with only the balance set sends only that key.
  api::UpdateAccountRequest update;
  update.balance = Money{7.25, "USD"};
  EXPECT_EQ(bodySentBy([&](const Client& c) { (void)c.UpdateAccount("a-1", update); }),
            R"({"balance":{"amount":7.25,"currency":"USD"}})");
}

// A budget is created with bare numbers; an unset plan amount goes out as
// null, an unset initial amount not at all, and a set 0 or false is written.
TEST(FinanceMoney, BudgetCreationSendsBareNumbersAndKeepsSetZeros) {
  // Each row pairs a positional request (name, plan, hidden, initialAmount, startsAt, metadata)
  // with the exact body it must produce.
  struct BudgetCase {
    const char* name;
    api::CreateBudgetRequest request;
    const char* body;
  };
  // In the first row the plan amount is nullopt and goes out as null, while the unset hidden,
  // initial amount, start and metadata are dropped. The third row shows that an empty start text
  // is written as "", but an empty metadata object is left out.
  const BudgetCase cases[] = {
      {"nothing optional set", {"Food", {std::nullopt, "monthly"}, {}, {}, {}, {}},
       R"({"name":"Food","plan":{"amount":null,"frequency":"monthly"}})"},
      {"zero and false set", {"Food", {0.0, "weekly"}, false, 0.0, {}, {}},
       R"({"name":"Food","plan":{"amount":0,"frequency":"weekly"},"hidden":false,"initialAmount":0})"},
      {"fractions and an empty start text", {"Rent", {1200.5, "monthly"}, true, 99.95, "", json("{}")},
       R"({"name":"Rent","plan":{"amount":1200.5,"frequency":"monthly"},"hidden":true,"initialAmount":99.95,"startsAt":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bodySentBy([&](const Client& client) { (void)client.CreateBudget(c.request); }), c.body);
  }
}

TEST(FinanceRequests, OptionalAndOmittedFieldsFollowTheirRules) {
  using Body = std::function<void(const Client&)>;
  // Each text set to "" counts as set, so the expense update must carry every empty string, and
  // the -04:00 offset is kept as written.
  api::UpdateExpenseRequest emptiedExpense;
  emptiedExpense.budgetId = "";
  emptiedExpense.title = "";
  emptiedExpense.description = "";
  emptiedExpense.payByAccount = "";
  emptiedExpense.occurredAt = at("2025-05-06T07:08:09-04:00");
  // An empty tags vector that has been set must go out as [] rather than be dropped.
  api::UpdateIncomeRequest clearedTags;
  clearedTags.tags = std::vector<std::string>{};
  api::UpdateIncomeRequest emptiedIncome;
  emptiedIncome.title = "";
  emptiedIncome.description = "";
  emptiedIncome.accountId = "";
  // A false off-budget flag that has been set must still be written.
  api::UpdateAccountRequest offBudgetFalse;
  offBudgetFalse.off_budget = false;

  struct RuleCase {
    const char* name;
    Body call;
    const char* body;
  };
  // Account updates with nothing set send {}. Budget updates keep a set empty name but drop an
  // unset one. Income creation keeps its empty title yet drops its other empty texts and its empty
  // metadata object.
  const RuleCase cases[] = {
      {"expense update sends set empty texts", [&](const Client& c) { (void)c.UpdateExpense("e-1", emptiedExpense); },
       R"({"budgetId":"","title":"","description":"","payByAccount":"","occurredAt":"2025-05-06T07:08:09-04:00"})"},
      {"expense update with nothing set", [](const Client& c) { (void)c.UpdateExpense("e-1", {}); }, "{}"},
      {"income update with tags set empty", [&](const Client& c) { (void)c.UpdateIncome("i-1", clearedTags); },
       R"({"tags":[]})"},
      {"income update with nothing set", [](const Client& c) { (void)c.UpdateIncome("i-1", {}); }, "{}"},
      {"income update sends set empty texts", [&](const Client& c) { (void)c.UpdateIncome("i-1", emptiedIncome); },
       R"({"title":"","description":"","accountId":""})"},
      {"budget update keeps an empty name", [](const Client& c) { (void)c.UpdateBudget("bu-1", {"", {}}); },
       R"({"name":""})"},
      {"budget update leaves out an unset name", [](const Client& c) { (void)c.UpdateBudget("bu-1", {}); }, "{}"},
      {"account update writes a set false", [&](const Client& c) { (void)c.UpdateAccount("a-1", offBudgetFalse); },
       R"({"off_budget":false})"},
      {"account update leaves out empty texts", [](const Client& c) { (void)c.UpdateAccount("a-1", {}); }, "{}"},
      {"income create leaves out empty fields",
       [](const Client& c) { (void)c.CreateIncome({Money{1, "USD"}, "", "", "", "", {}, {}, json("{}")}); },
       R"({"amount":{"amount":1,"currency":"USD"},"title":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bodySentBy(c.call), c.body);
  }
}

TEST(FinanceLists, TakeTheListUnderItsKeyAndNothingElse) {
  struct ListCase {
    const char* name;
    endpoint_check::Call call;
    const char* reply;
    const char* want;
  };
  // Each list is read from its own key only. A count beside it is ignored, and a missing key,
  // null, or the list under another key all decode to an empty list without an error, shown as "".
  const ListCase cases[] = {
      {"budgets with a count", [](const Client& c) { return show(c.ListBudgets(), idsOf<api::Budget>); },
       R"({"count":2,"budgets":[{"id":"bu-1"},{"id":"bu-2"}]})", "bu-1,bu-2"},
      {"accounts without their key", [](const Client& c) { return show(c.ListAccounts(), idsOf<api::Account>); },
       R"({"count":0})", ""},
      {"expenses as null", [](const Client& c) { return show(c.ListExpenses(), idsOf<api::Expense>); },
       R"({"expenses":null})", ""},
      {"incomes under another key", [](const Client& c) { return show(c.ListIncomes(), idsOf<api::Income>); },
       R"({"items":[{"id":"i-1"}]})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = replyTo(c.call, 200, c.reply);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(FinanceLists, FailWhenTheReplyIsNotTheirEnvelope) {
  const endpoint_check::Call calls[] = {
      [](const Client& c) { return show(c.ListExpenses(), idsOf<api::Expense>); },
      [](const Client& c) { return show(c.ListBudgets(), idsOf<api::Budget>); },
      [](const Client& c) { return show(c.ListAccounts(), idsOf<api::Account>); },
      [](const Client& c) { return show(c.ListIncomes(), idsOf<api::Income>); },
  };
  for (const auto& call : calls) {
    // A bare JSON array or an empty reply body is not an envelope, so every list call must fail
    // with the unmarshal prefix.
    for (const char* reply : {R"([{"id":"x"}])", ""}) {
      SCOPED_TRACE(reply);
      auto got = replyTo(call, 200, reply);
      ASSERT_FALSE(got.has_value());
      EXPECT_TRUE(got.error().message.starts_with("failed to unmarshal response: ")) << got.error().message;
    }
  }
}

TEST(FinanceRecords, TimesKeepTheirOffsetAndBadTimesFailTheRead) {
  // occurredAt at 23:30 -05:00 and created_at at 04:30Z are the same instant. occurredAt must keep
  // its own wall time and offset rather than be shown in UTC.
  auto expense = replyTo([](const Client& c) { return c.GetExpense("e-1"); }, 200,
                         R"({"id":"e-1","occurredAt":"2025-03-04T23:30:00-05:00","created_at":"2025-03-05T04:30:00Z",
                             "created_by":"u-1","updated_at":null,"budgetId":"bu-1","payByAccount":"a-1",
                             "metadata":{"receipt":true}})");
  ASSERT_TRUE(expense.has_value()) << expense.error().message;
  EXPECT_EQ(expense->occurredAt.DateTime(), "2025-03-04 23:30");
  EXPECT_EQ(expense->occurredAt.Format(), "2025-03-04T23:30:00-05:00");
  // A null updated_at leaves the time unset.
  EXPECT_FALSE(expense->updated_at.isSet());
  EXPECT_EQ(expense->payByAccount, "a-1");
  EXPECT_EQ(expense->metadata.dump(), R"({"receipt":true})");

  // Free text in occurredAt fails the read, and a date alone fails in created_at even though
  // occurredAt accepts one.
  for (const char* reply : {R"({"occurredAt":"last tuesday"})", R"({"created_at":"2025-03-05"})"}) {
    SCOPED_TRACE(reply);
    auto bad = replyTo([](const Client& c) { return c.GetExpense("e-1"); }, 200, reply);
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(bad.error().message.starts_with("failed to unmarshal response: ")) << bad.error().message;
  }
}

TEST(FinanceRecords, MetadataIsReadOnlyAsAnObject) {
  using endpoint_check::metadataOf;
  // No reader passes a reply wrapper, so the record text alone is the whole reply. The helper then
  // tries object, empty, null and missing metadata, along with four non-object kinds, against each
  // of the four records.
  endpoint_check::expectMetadataMustBeAnObject({
      {"expense", [](const Client& c) { return metadataOf(c.GetExpense("e-1")); }, {}},
      {"income", [](const Client& c) { return metadataOf(c.GetIncome("i-1")); }, {}},
      {"budget", [](const Client& c) { return metadataOf(c.GetBudget("bu-1")); }, {}},
      {"account", [](const Client& c) { return metadataOf(c.GetAccount("a-1")); }, {}},
  });
}

}  // namespace
