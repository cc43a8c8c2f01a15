// Finance records whose dates the service keeps as a date alone: a budget's
// start and its plans' window, an expense's or income's day. Each is read
// wherever a record allows it, shown as that day, and written back, by the
// export and by migrate, as the date it came as.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/context_files.h"
#include "e2e/service_run.h"

namespace finance_dates_e2e_test {

using e2e::ids::A1;
using e2e::Sent;
using e2e::v1;
using testing_support::RunOptions;
using testing_support::RunResult;

// A budget as a service that keeps dates returns it: every date alone.
const std::string kBudget = R"({"id":")" + A1 + R"(","name":"Food","initialAmount":{"amount":300,"currency":"EUR"},)"
                            R"("startsAt":"2026-01-01","plans":[{"amount":{"amount":300,"currency":"EUR"},)"
                            R"("frequency":"monthly","effectiveFrom":"2026-01-01","effectiveTo":"2026-12-31"}]})";

// Expected "-o apply" export of kBudget, used for both the single and the all-budgets export. It
// is also applied back unchanged. The start date is written bare, the plan dates quoted, and the
// amounts with two decimals.
const std::string kExport = "apiVersion: qv/v1\n"
                            "kind: Budget\n"
                            "metadata:\n"
                            "  id: " + A1 + "\n"
                            "spec:\n"
                            "  name: \"Food\"\n"
                            "  amount:\n"
                            "    amount: 300.00\n"
                            "    currency: EUR\n"
                            "  starts_at: 2026-01-01\n"
                            "  plans:\n"
                            "    - amount:\n"
                            "        amount: 300.00\n"
                            "        currency: EUR\n"
                            "      frequency: monthly\n"
                            "      effective_from: \"2026-01-01\"\n"
                            "      effective_to: \"2026-12-31\"\n";

// Adds stdin input to the shared service run, for apply documents read from "-f -".
class FinanceDates : public e2e::ServiceRun {
 protected:
  // The document is passed on standard input, so "-f -" reads it. It begins with "apiVersion:", so
  // it is read as YAML.
  RunResult runWithInput(const std::vector<std::string>& args, std::string input) const {
    RunOptions options;
    options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
    options.stdinData = std::move(input);
    return testing_support::runQv(args, options);
  }
};

TEST_F(FinanceDates, ABudgetCreatedWithADateIsReportedCreatedWhenTheReplyHoldsTheDate) {
  // The create reply carries the start as a date alone, which is the case under test.
  service.on("POST", v1("/budget")).replyJSON(200, kBudget);
  // The document has a start date but no plans.
  const std::string document = "apiVersion: qv/v1\nkind: Budget\nspec:\n  name: Food\n  amount:\n    amount: 300\n"
                               "    currency: EUR\n  starts_at: 2026-01-01\n";
  const RunResult r = runWithInput({"apply", "-f", "-"}, document);
  // The created budget is reported by name and by the first eight characters of its ID.
  e2e::expectSuccess(r, "Budget created: Food (a1a1a1a1)\n");
  // The body sends the initial amount as a bare number, the start date unchanged, and a monthly
  // plan of that amount, although the document listed no plans.
  EXPECT_EQ(e2e::sent(service),
            (std::vector<Sent>{{"POST", v1("/budget"),
                                R"({"name":"Food","plan":{"amount":300,"frequency":"monthly"},)"
                                R"("initialAmount":300,"startsAt":"2026-01-01"})"}}));
}

TEST_F(FinanceDates, BudgetsWithDatesAreListedDescribedAndExportedAsThoseDates) {
  // The listing returns the one budget, so the all-budgets export prints the same text as the
  // export by ID.
  service.on("GET", v1("/budget")).replyJSON(200, R"({"budgets":[)" + kBudget + "]}");
  // The single-budget read serves both the export by ID and describe.
  service.on("GET", v1("/budget/" + A1)).replyJSON(200, kBudget);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // A date alone fills the STARTS column as is. Describe prints the plan window with an arrow
  // between its two dates.
  const Case cases[] = {
      {{"get", "budget"},
       "ID                                    NAME  AMOUNT  CURRENCY  STARTS      PLANS\n"
       "--                                    ----  ------  --------  ------      -----\n"
       "a1a1a1a1-0000-4000-8000-000000000001  Food  300.00  EUR       2026-01-01  1\n"},
      {{"get", "budget", A1, "-o", "apply"}, kExport},
      {{"get", "budget", "-o", "apply"}, kExport},
      {{"describe", "budget", A1},
       "ID:          " + A1 + "\n"
       "Name:        Food\n"
       "Initial:     300.00 EUR\n"
       "Starts:      2026-01-01\n"
       "Created:     0001-01-01 00:00\n"
       "Updated:     0001-01-01 00:00\n"
       "\nPlans:\n"
       "  300.00 EUR monthly  2026-01-01 \u2192 2026-12-31\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    e2e::expectSuccess(run(c.args), c.out);
  }
}

// The export applied back unedited reads the budget to compare what an
// update cannot send: the dates it holds are the ones the document shows,
// so nothing is said and only the name goes out.
TEST_F(FinanceDates, ABudgetsExportWithDatesAppliesBackWithoutAWord) {
  // The update first reads the stored budget, to compare the fields an update cannot send against
  // the document.
  service.on("GET", v1("/budget/" + A1)).replyJSON(200, kBudget);
  // The patch reply is the same budget, so the reported name is unchanged.
  service.on("PATCH", v1("/budget/" + A1)).replyJSON(200, kBudget);
  // Nothing beyond the update line is printed, because the stored dates equal the document's.
  e2e::expectSuccess(runWithInput({"apply", "-f", "-"}, kExport), "Budget updated: Food (a1a1a1a1)\n");
  // Exactly one read and one patch are sent, and the patch holds only the name.
  EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"GET", v1("/budget/" + A1), ""},
                                                   {"PATCH", v1("/budget/" + A1), R"({"name":"Food"})"}}));
}

TEST_F(FinanceDates, ExpensesAndIncomesOnADayAreShownAndExportedAsThatDay) {
  // An expense that occurred on a day with no time.
  service.on("GET", v1("/expense/" + A1))
      .replyJSON(200, R"({"id":")" + A1 + R"(","amount":12.5,"currency":"EUR","title":"Lunch",)"
                      R"("occurredAt":"2026-02-03"})");
  // The income listing entry has no source, so its SOURCE column stays blank.
  service.on("GET", v1("/income"))
      .replyJSON(200, R"({"incomes":[{"id":")" + A1 + R"(","amount":5,"currency":"EUR","title":"Gift",)"
                      R"("occurredAt":"2026-02-04"}]})");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The expense export writes the day bare. The income table prints it under DATE, and describe
  // prints it with no time added.
  const Case cases[] = {
      {{"get", "expense", A1, "-o", "apply"},
       "apiVersion: qv/v1\nkind: Expense\nmetadata:\n  id: " + A1 +
           "\nspec:\n  amount:\n    amount: 12.50\n    currency: EUR\n  title: \"Lunch\"\n  occurred_at: 2026-02-03\n"},
      {{"get", "income"},
       "ID                                    AMOUNT  CURRENCY  TITLE  SOURCE  DATE\n"
       "--                                    ------  --------  -----  ------  ----\n"
       "a1a1a1a1-0000-4000-8000-000000000001  5.00    EUR       Gift           2026-02-04\n"},
      // No time of day is made up for a date alone.
      {{"describe", "expense", A1},
       "ID:          " + A1 + "\nTitle:       Lunch\nAmount:      12.50 EUR\nOccurred:    2026-02-03\n"
       "Created:     0001-01-01 00:00\nUpdated:     0001-01-01 00:00\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    e2e::expectSuccess(run(c.args), c.out);
  }
}

// A value that is neither a date nor a time still fails the reply, as any
// time key's does.
TEST_F(FinanceDates, AStartThatIsNeitherADateNorATimeStillFailsTheReply) {
  // Covers an impossible day of the month, slash separators, words, and digits with no separators;
  // none is read as a date or a time.
  for (const std::string bad : {"2026-02-30", "2026/01/01", "next week", "20260101"}) {
    SCOPED_TRACE(bad);
    // Re-registered for each bad value, with that value as the start.
    service.on("GET", v1("/budget")).replyJSON(200, R"({"budgets":[{"id":"x","startsAt":")" + bad + R"("}]})");
    const RunResult r = run({"get", "budget"});
    // The reply is refused whole: exit status 1 and nothing on standard output.
    EXPECT_EQ(r.exitCode, 1) << testing::PrintToString(r);
    EXPECT_EQ(r.out, "");
    // The error names the key that held the bad value.
    EXPECT_NE(r.err.find("startsAt"), std::string::npos) << r.err;
  }
}

TEST(FinanceDatesMigrate, DatesAloneAreCopiedAsTheDatesTheyCameAs) {
  testing_support::TempHome home;
  testing_support::FakeService source;
  testing_support::FakeService target;
  // Two contexts, one for each fake service, with "src" current. The command line still names both
  // ends explicitly.
  config::Config cfg;
  cfg.current_context = "src";
  cfg.contexts = {e2e::named("src", source.url(), "", "src-key"), e2e::named("dst", target.url(), "", "dst-key")};
  e2e::writeConfig(home, cfg);
  // The source holds one budget and one expense, both with dates alone.
  source.on("GET", v1("/budget")).replyJSON(200, R"({"budgets":[)" + kBudget + "]}");
  source.on("GET", v1("/expense"))
      .replyJSON(200, R"({"expenses":[{"id":"e1","amount":3,"currency":"EUR","occurredAt":"2026-02-03"}]})");
  // Empty target lists mean nothing already exists there, so each record must be created.
  target.on("GET", v1("/budget")).replyJSON(200, R"({"budgets":[]})");
  target.on("GET", v1("/expense")).replyJSON(200, R"({"expenses":[]})");
  // The create replies echo the date alone, as a service that keeps dates would.
  target.on("POST", v1("/budget")).replyJSON(200, R"({"id":"t-budget","startsAt":"2026-01-01"})");
  target.on("POST", v1("/expense")).replyJSON(200, R"({"id":"t-expense","occurredAt":"2026-02-03"})");

  // Only budgets and expenses are migrated, so only their endpoints are scripted.
  const RunResult r = e2e::runIn(home, {"migrate", "--from", "src", "--to", "dst", "--entities", "budgets,expenses"});
  EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(r);
  // Each entity line reports how many records were fetched from the source and created on the
  // target.
  EXPECT_NE(r.out.find("budgets         fetched=1 created=1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("expenses        fetched=1 created=1\n"), std::string::npos) << r.out;
  const auto budgets = target.requestsFor("POST", v1("/budget"));
  ASSERT_EQ(budgets.size(), 1u);
  // The start goes out unchanged, and the comma after it shows another key follows in the body.
  EXPECT_NE(budgets[0].body.find(R"("startsAt":"2026-01-01",)"), std::string::npos) << budgets[0].body;
  const auto expenses = target.requestsFor("POST", v1("/expense"));
  ASSERT_EQ(expenses.size(), 1u);
  // The expense day likewise goes out as the date it came as.
  EXPECT_NE(expenses[0].body.find(R"("occurredAt":"2026-02-03",)"), std::string::npos) << expenses[0].body;
}

}  // namespace finance_dates_e2e_test
