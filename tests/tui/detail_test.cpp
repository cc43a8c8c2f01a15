// The detail builders (labels, values, bodies) and the detail view's frame.
#include "tui/detail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/styles.h"

namespace detail_test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reduces the pairs to key and value, dropping the style so lists compare simply.
Pairs pairsOf(const tui::DetailModel& d) {
  Pairs out;
  for (const auto& p : d.pairs()) out.emplace_back(p.Key, p.Value);
  return out;
}

// The tests pass only valid timestamps, since the parse result is dereferenced.
api::Time at(const char* text) { return *api::Time::Parse(text); }

TEST(BuildTaskDetail, FourLinesAndADimPlaceholderForABareTask) {
  api::Task t;
  t.id = "3f2a9c1e-0000-4000-8000-000000000001";
  t.title = "Write report";
  t.status = "blocked";
  t.created_at = at("2024-06-01T09:05:00+02:00");
  t.updated_at = at("2024-06-02T23:59:59Z");
  auto d = tui::buildTaskDetail(t);
  EXPECT_EQ(d.title(), "Write report");
  // Times are shown in their own offset without seconds: 09:05+02:00 stays 09:05, and 23:59:59Z
  // shows as 23:59.
  EXPECT_EQ(pairsOf(d), (Pairs{{"ID", t.id}, {"Status", "blocked"}, {"Created", "2024-06-01 09:05"},
                               {"Updated", "2024-06-02 23:59"}}));
  EXPECT_EQ(d.body(), tui::dimStyle.Render("(no description)"));
  // A status without a colour of its own is indented by the item style.
  ASSERT_TRUE(d.pairs()[1].Style);
  EXPECT_EQ(d.pairs()[1].Style("blocked"), tui::itemStyle.Render("blocked"));

  t.status = "done";
  t.tags = {"a", "b"};
  t.kickoff = at("2024-06-03T08:00:00Z");
  t.deadline = at("2024-06-30T17:30:00-04:00");
  t.description = "Line one\nLine two";
  d = tui::buildTaskDetail(t);
  // Tags, kickoff and deadline add three pairs, for seven in all. Tags are joined with ", ", and
  // the -04:00 deadline keeps its 17:30.
  EXPECT_EQ(pairsOf(d).size(), 7u);
  EXPECT_EQ(pairsOf(d)[4], (std::pair<std::string, std::string>{"Tags", "a, b"}));
  EXPECT_EQ(pairsOf(d)[6], (std::pair<std::string, std::string>{"Deadline", "2024-06-30 17:30"}));
  // "done" has a status colour of its own.
  EXPECT_EQ(d.pairs()[1].Style("done"), tui::statusDoneStyle.Render("done"));
  EXPECT_EQ(d.body(), "Line one\nLine two");
}

TEST(BuildFinanceDetails, LabelsValuesAndBodies) {
  api::Budget b;
  b.id = "budget-1";
  b.name = "Food";
  b.initialAmount = {100, "EUR"};
  b.startsAt = at("2024-01-01T00:00:00Z");
  b.created_at = at("2024-01-01T10:00:00Z");
  auto d = tui::buildBudgetDetail(b);
  // Amounts show two decimals and the currency, and the start shows its date only. With no plans
  // the count is "0" and the body is empty.
  EXPECT_EQ(pairsOf(d), (Pairs{{"ID", "budget-1"}, {"Name", "Food"}, {"Amount", "100.00 EUR"}, {"Starts", "2024-01-01"},
                               {"Plans", "0"}, {"Created", "2024-01-01 10:00"}}));
  EXPECT_EQ(d.body(), "");
  b.plans.push_back({{250.5, "EUR"}, "monthly", at("2024-02-01T00:00:00Z"), {}, ""});
  // A plan's amount 250.5 shows as "250.50". Plans are numbered from 1, with period and start
  // date.
  EXPECT_EQ(tui::buildBudgetDetail(b).body(), "Plans:\n  1. 250.50 EUR / monthly (from 2024-02-01)\n");

  api::Expense e;
  e.id = "expense-1";
  e.amount = 9.99;
  e.currency = "USD";
  e.created_at = at("2024-03-04T05:06:00Z");
  e.budgetId = "budget-123456789";
  d = tui::buildExpenseDetail(e);
  EXPECT_EQ(d.title(), "Expense");
  // With no title set the expense is titled "Expense". The budget ID shows only its first eight
  // characters: "budget-123456789" becomes "budget-1".
  EXPECT_EQ(pairsOf(d), (Pairs{{"ID", "expense-1"}, {"Amount", "9.99 USD"}, {"Date", "2024-03-04 05:06"},
                               {"Created", "2024-03-04 05:06"}, {"Budget", "budget-1"}}));

  api::Account a;
  a.id = "acct";
  a.name = "Checking";
  a.balance = {-5, "USD"};
  d = tui::buildAccountDetail(a);
  // The fourth pair says whether the account is off budget. An account without notes gets a dim
  // placeholder body.
  EXPECT_EQ(pairsOf(d)[3], (std::pair<std::string, std::string>{"Off Budget", "No"}));
  EXPECT_EQ(d.body(), tui::dimStyle.Render("(no notes)"));

  api::Income i;
  i.id = "inc";
  i.amount = 10;
  i.currency = "GBP";
  i.occurredAt = at("2024-05-05T12:00:00+01:00");
  i.accountId = "account-abcdef";
  d = tui::buildIncomeDetail(i);
  EXPECT_EQ(d.title(), "");
  // An income has an empty title. An unset source and creation time show as empty strings, and the
  // account ID is cut to eight characters, "account-".
  EXPECT_EQ(pairsOf(d), (Pairs{{"ID", "inc"}, {"Amount", "10.00 GBP"}, {"Source", ""}, {"Date", "2024-05-05 12:00"},
                               {"Created", ""}, {"Account", "account-"}}));
}

TEST(BuildBoardDetail, CreationTimeAsSentAndTheColumnsWithTheirQueries) {
  api::Board b;
  b.id = "board-1";
  b.name = "Ops";
  b.board_type = "private";
  b.is_active = true;
  // A board's creation time is shown as sent, even when it does not parse.
  b.created_at = "2024-01-01 not a time";
  b.default_tags = {"ops"};
  b.columns = {{"", "Todo", 0, "status = 'todo'", {}}, {"", "Done", 1, "", {}}};
  auto d = tui::buildBoardDetail(b);
  EXPECT_EQ(pairsOf(d), (Pairs{{"ID", "board-1"}, {"Name", "Ops"}, {"Board Type", "private"}, {"Active", "true"},
                               {"Created", "2024-01-01 not a time"}, {"Default Tags", "ops"}}));
  // Columns are numbered by position; a query is shown in brackets, and an empty one is left out.
  EXPECT_EQ(d.body(), "Columns:\n  1. Todo  [status = 'todo']\n  2. Done\n");
}

TEST(DetailModel, ContentAlignsValuesAndTheRuleFollowsTheWidth) {
  // Until SetSize gives it a size, the view shows only "Loading...".
  auto d = tui::NewDetailModel("T", {{"ID", "x", nullptr}}, "body");
  EXPECT_EQ(d.View(), "Loading...");
  d.SetSize(40, 20);
  // At width 40 the rule is 38 columns: the width less the two-column indent.
  const std::string rule38 = [] {
    std::string s;
    for (int i = 0; i < 38; ++i) s += "─";
    return s;
  }();
  EXPECT_EQ(d.renderContent(), tui::detailTitleStyle.Render(" T ") + "\n\n  " + tui::detailLabelStyle.Render("ID:") +
                                   " " + tui::detailValueStyle.Render("x") + "\n\n  " + tui::dimStyle.Render(rule38) +
                                   "\n\n  body\n");
  d.SetSize(100, 20);
  // At width 100 the rule is longer, at least 38 + 22 = 60 columns.
  EXPECT_NE(d.renderContent().find(tui::dimStyle.Render(rule38 + "──────────────────────")), std::string::npos);
  d.SetSize(2, 20);
  // At width 2 no column is left for the rule, so none is drawn.
  EXPECT_EQ(d.renderContent().find("─"), std::string::npos);
}

TEST(BuildTaskDetail, ServiceTextCannotDriveTheTerminal) {
  api::Task t;
  // Escape sequences in service text are removed from the title and body, and a newline inside a
  // tag becomes a space.
  t.title = "evil\x1b]0;pwned\x07";
  t.description = "a\x1b[2Jb";
  t.tags = {"x\ny"};
  auto d = tui::buildTaskDetail(t);
  EXPECT_EQ(d.title().find('\x1b'), std::string::npos);
  EXPECT_EQ(d.body().find('\x1b'), std::string::npos);
  EXPECT_EQ(pairsOf(d)[4].second, "x y");
}

}  // namespace
