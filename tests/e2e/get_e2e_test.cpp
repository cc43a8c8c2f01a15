// get as a user runs it: the exact table of each kind over a small fixture,
// the empty-list line, one record, the paging window and footer, documents
// with -o apply, and the requests each run sends.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "api/task.h"
#include "apply/output_apply.h"
#include "e2e/service_run.h"

namespace get_e2e_test {

using e2e::expectFailure;
using e2e::expectSuccess;
using e2e::ids::A1;
using e2e::ids::A2;
using e2e::ids::A3;
using e2e::ids::B1;
using e2e::Sent;
using e2e::taskJSON;
using e2e::taskListJSON;
using e2e::v1;
using testing_support::Reply;
using testing_support::RunResult;


// A route and its reply body, scripted before a run.
struct Route {
  // Path under the API version root, which v1 turns into a request target; for example, "/account"
  // answers get accounts.
  std::string path;
  std::string json;
  // Sent as the reply's HTTP status, so a case can set 404 or 503 to script a failing fetch next
  // to successful ones.
  int status = 200;
};

// Fixture for the get command: tests script replies on the inherited service, then launch qv
// through run, or through runUnconfigured when no credentials should be present.
class Get : public e2e::ServiceRun {
 protected:
  // Registers each route as a GET under v1 with its own status and JSON body, so one call scripts
  // every endpoint a test reaches.
  void script(const std::vector<Route>& routes) {
    for (const Route& r : routes) service.on("GET", v1(r.path)).replyJSON(r.status, r.json);
  }
};

// Builds a list body of n tasks titled "Task 1" to "Task n". Each ID is its index zero-padded to
// eight digits before a fixed tail, so the first eight characters a task table shows are the
// padded index.
std::string tasks(int n) {
  std::vector<std::string> items;
  for (int i = 1; i <= n; ++i) {
    // With i = 7 this gives "00000007-0000-4000-8000-000000000000".
    const std::string id = fmt::format("{:08}-0000-4000-8000-000000000000", i);
    items.push_back(taskJSON(id, "Task " + std::to_string(i)));
  }
  return taskListJSON(items);
}

// The task table of tasks first..last as tasks() names them: the title
// column is as wide as its longest title and two spaces.
std::string taskRows(int first, int last) {
  // The longest title in first..last is "Task " plus the digits of last, so width is those digits,
  // the five characters of "Task " and two separating spaces; for last = 45 that is 2 + 5 + 2 = 9.
  // Only last is counted, so the column fits the rows of one page, not the whole list.
  const std::size_t width = std::to_string(last).size() + 5 + 2;
  // Every string padded here is at most width long: "TITLE" has five characters and every title is
  // at most width minus two.
  auto pad = [&](const std::string& s) { return s + std::string(width - s.size(), ' '); };
  // The ID column is eight characters plus two spaces and STATUS is six plus two, so only the
  // title column changes with the range.
  std::string out = "ID        STATUS  " + pad("TITLE") + "TAGS\n--        ------  " + pad("-----") + "----\n";
  for (int i = first; i <= last; ++i) {
    // Nine bytes hold the eight digits and the terminator; snprintf writes no more than sizeof id.
    char id[9];
    // The same zero-padded index that tasks() put at the start of each ID, which is what the ID
    // column shows.
    std::snprintf(id, sizeof id, "%08d", i);
    out += std::string(id) + "  todo    " + pad("Task " + std::to_string(i)) + "\n";
  }
  return out;
}

// --- Finance lists --------------------------------------------------------------

const std::string kAccounts =
    R"({"accounts":[{"id":")" + A1 + R"(","name":"Checking","balance":{"amount":1234.5,"currency":"USD"},)"
    R"("off_budget":false,"tags":["home","main"]},{"id":")" + A2 +
    R"(","name":"Savings for the long run!!","balance":{"amount":-3,"currency":"EUR"},"off_budget":true}]})";

// The second budget has neither startsAt nor plans, so its row must print the zero date 0001-01-01
// and a plan count of 0. The first prints the day as written at +09:00, not the earlier day it
// falls on in UTC.
const std::string kBudgets =
    R"({"budgets":[{"id":")" + A1 + R"(","name":"Food","initialAmount":{"amount":300,"currency":"USD"},)"
    R"("startsAt":"2025-03-01T00:30:00+09:00","plans":[{"frequency":"monthly"},{"frequency":"weekly"}]},)"
    R"({"id":")" + A2 + R"(","name":"Travel","initialAmount":{"amount":0.005,"currency":"EUR"}}]})";

// The first expense has both occurredAt and created_at and prints the occurredAt day, read in its
// own -04:00 offset. The second has only created_at, which becomes its date. The 12.345 amount
// checks rounding to two places, and the long title checks truncation.
const std::string kExpenses =
    R"({"expenses":[{"id":")" + A1 + R"(","amount":12.345,"currency":"USD","title":"Lunch",)"
    R"("occurredAt":"2025-06-30T23:30:00-04:00","created_at":"2025-07-02T10:00:00Z"},)"
    R"({"id":")" + A2 + R"(","amount":1000000,"currency":"JPY","title":"A title that is longer than thirty bytes",)"
    R"("created_at":"2025-07-02T01:00:00+02:00"}]})";

// The second income has neither occurredAt nor created_at and so prints the zero date; the long
// source checks truncation of the SOURCE column.
const std::string kIncomes =
    R"({"incomes":[{"id":")" + A1 + R"(","amount":2500,"currency":"USD","title":"Salary",)"
    R"("source":"Employer with a long name","occurredAt":"2025-05-31T22:00:00-02:00"},)"
    R"({"id":")" + A2 + R"(","amount":5,"currency":"EUR","title":"Gift"}]})";

// Each list prints a fixed header, a dash row and one row per record. Its columns are padded to
// their widest cell, and text past a per-column limit is cut and ended with "...".
TEST_F(Get, FinanceListsPrintTheirTables) {
  script({{"/account", kAccounts}, {"/budget", kBudgets}, {"/expense", kExpenses}, {"/income", kIncomes}});
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Worked truncations: the 26-character account name becomes 22 characters plus "..." (25), the
  // 39-character expense title 27 plus "..." (30), and the 25-character income source 17 plus
  // "..." (20). Amounts print with two decimals: 0.005 as 0.01 and -3 as -3.00. An off_budget of
  // true prints yes and false prints nothing. The aliases "b" and "i" and the singular "expense"
  // also select their kinds.
  const Case cases[] = {
      {{"get", "accounts"},
       "ID                                    NAME                       BALANCE  CURRENCY  OFF_BUDGET  TAGS\n"
       "--                                    ----                       -------  --------  ----------  ----\n"
       "a1a1a1a1-0000-4000-8000-000000000001  Checking                   1234.50  USD                   home, main\n"
       "a2a2a2a2-0000-4000-8000-000000000002  Savings for the long r...  -3.00    EUR       yes         \n"},
      {{"get", "b"},
       "ID                                    NAME    AMOUNT  CURRENCY  STARTS      PLANS\n"
       "--                                    ----    ------  --------  ------      -----\n"
       "a1a1a1a1-0000-4000-8000-000000000001  Food    300.00  USD       2025-03-01  2\n"
       "a2a2a2a2-0000-4000-8000-000000000002  Travel  0.01    EUR       0001-01-01  0\n"},
      {{"get", "expense"},
       "ID                                    AMOUNT      CURRENCY  TITLE                           DATE\n"
       "--                                    ------      --------  -----                           ----\n"
       "a1a1a1a1-0000-4000-8000-000000000001  12.35       USD       Lunch                           2025-06-30\n"
       "a2a2a2a2-0000-4000-8000-000000000002  1000000.00  JPY       A title that is longer than...  2025-07-02\n"},
      {{"get", "i"},
       "ID                                    AMOUNT   CURRENCY  TITLE   SOURCE                DATE\n"
       "--                                    ------   --------  -----   ------                ----\n"
       "a1a1a1a1-0000-4000-8000-000000000001  2500.00  USD       Salary  Employer with a l...  2025-05-31\n"
       "a2a2a2a2-0000-4000-8000-000000000002  5.00     EUR       Gift                          0001-01-01\n"},
  };
  // Every case runs against the same scripted routes; nothing is reset between runs.
  for (const auto& c : cases) {
    // Labels any failing expectation with the case's arguments.
    SCOPED_TRACE(testing::PrintToString(c.args));
    expectSuccess(run(c.args), c.out);
  }
}

// Another -o than "apply" prints nothing: a guessed format's table piped into
// apply would be taken for a task.
TEST_F(Get, OneRecordIsFetchedAsTypedAndPrintedAsAOneRowTableAndAnotherFormatIsRefused) {
  // "a1a1" is not a full ID. The run sends it in the path as given, with no listing first to
  // resolve it as a prefix.
  service.on("GET", v1("/account/a1a1")).replyJSON(200, R"({"id":"a1a1","name":"Cash","balance":{"amount":1,"currency":"USD"}})");
  const std::string table =
      "ID    NAME  BALANCE  CURRENCY  OFF_BUDGET  TAGS\n"
      "--    ----  -------  --------  ----------  ----\n"
      "a1a1  Cash  1.00     USD                   \n";
  // The one-row table sizes its columns from this single record, so ID and NAME are only four
  // characters wide plus spacing.
  expectSuccess(run({"get", "account", "a1a1"}), table);
  // Format names match exactly: "APPLY" in upper case is refused like "yaml", with the same
  // message naming the one supported form.
  for (const std::string format : {"yaml", "APPLY"}) {
    expectFailure(run({"get", "account", "a1a1", "--output", format}),
                  "unknown output format \"" + format +
                      "\": qv get account knows -o apply (the documents qv apply reads); leave -o out for its usual "
                      "output");
  }
  // Only the first run reached the service; both refused formats fail before any request is sent.
  EXPECT_EQ(e2e::sent(service), std::vector<Sent>(1, Sent{"GET", v1("/account/a1a1"), ""}));
}

// The replies cover an empty array, a null list, a missing key, a bare top-level array and an
// empty items list. Every form must read as an empty listing, not as an error.
TEST_F(Get, EmptyListsPrintTheirLineAndSucceed) {
  script({{"/account", R"({"accounts":[]})"},
          {"/budget", R"({"budgets":null})"},
          {"/expense", R"({})"},
          {"/income", R"({"incomes":[]})"},
          {"/todolist", R"({"items":[]})"},
          {"/kanban/boards", R"({"owned_boards":[],"shared_boards":[]})"},
          {"/projects", R"({"projects":[]})"},
          {"/prompts", R"({"prompts":[]})"},
          {"/agents", "[]"},
          {"/agent-clis", R"({"agent_clis":[]})"},
          {"/scheduled-jobs", R"({"items":[]})"},
          {"/daemon", "[]"},
          {"/resources", R"({"resources":[],"total":0})"}});
  // Each kind has its own empty line, including the spelled-out names for agent CLIs and scheduled
  // jobs.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"accounts", "No accounts found.\n"},   {"budgets", "No budgets found.\n"},
      {"expenses", "No expenses found.\n"},   {"incomes", "No incomes found.\n"},
      {"tasks", "No tasks found.\n"},         {"boards", "No boards found.\n"},
      {"projects", "No projects found.\n"},   {"prompts", "No prompts found.\n"},
      {"agents", "No agents found.\n"},       {"agent-clis", "No agent CLIs found.\n"},
      {"sjobs", "No scheduled jobs found.\n"}, {"daemons", "No daemons found.\n"},
      {"resources", "No resources found.\n"},
  };
  for (const auto& [kind, line] : cases) {
    SCOPED_TRACE(kind);
    // Page 3 of an empty list still prints the empty line, not the out-of-range line a nonempty
    // task list gives.
    expectSuccess(run({"get", kind, "--page", "3"}), line);
    // With -o apply, standard output holds documents only.
    if (kind == "daemons" || kind == "resources") continue;
    const auto documents = run({"get", kind, "-o", "apply", "--page", "3"});
    EXPECT_EQ(documents.exitCode, 0);
    EXPECT_EQ(documents.out, "");
    // An empty listing under -o apply is still a success, and its line is reported on standard
    // error instead.
    EXPECT_EQ(documents.err, line);
  }
}

// A launcher may start qv with a standard stream closed. No connection to
// the service may take its number: the table is not sent down the socket
// and lost, the write fails as a write to a full disk does, and a password
// is not read from whatever was opened in its place.
TEST_F(Get, AClosedStandardStreamIsTakenByNothingElse) {
  // One task is scripted so get task has something to write before its write to the closed stream
  // fails.
  script({{"/todolist", taskListJSON({taskJSON(A1, "One")})}});
  testing_support::RunOptions options;
  // qv runs under sh -c so the shell can close a descriptor before starting it; QV_BINARY becomes
  // $0 for the script.
  options.binary = "/bin/sh";
  // The whole environment is given here because runQv is called directly; the key lets get task
  // reach the service.
  options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
  struct Case {
    std::string shell;  // $0 is qv
    // The number of requests the service must see during this case alone, computed as a difference
    // of counts.
    std::size_t requests;
    std::string err;
  };
  // Both get task runs send their one listing request before the write fails. --version, and login
  // with standard input closed, fail without any request.
  const Case cases[] = {
      {"\"$0\" get task >&-", 1, "failed to write to standard output\n"},
      {"\"$0\" get task -o apply >&-", 1, "failed to write to standard output\n"},
      {"\"$0\" --version >&-", 0, "failed to write to standard output\n"},
      {"\"$0\" login -u ann <&-", 0,
       "failed to read password: standard input is not a terminal; run qv login in a terminal or give the "
       "password with --password (-p)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    // The service's count builds up over the cases, so each case measures only what it added.
    const std::size_t before = service.requestCount();
    RunResult r = testing_support::runQv({"-c", c.shell, QV_BINARY}, options);
    EXPECT_EQ(r.exitCode, 1) << testing::PrintToString(r);
    EXPECT_TRUE(r.err.ends_with(c.err)) << r.err;
    EXPECT_EQ(service.requestCount() - before, c.requests);
  }
  // With standard error closed the report goes nowhere, not to the service.
  service.setFallback([](const auto&) { return Reply::json(500, R"({"message":"boom"})"); });
  const std::size_t before = service.requestCount();
  RunResult r = testing_support::runQv({"-c", "\"$0\" get accounts 2>&-", QV_BINARY}, options);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  // Exactly one request, the listing itself: the failure report caused no further traffic to the
  // service.
  EXPECT_EQ(service.requestCount() - before, 1u);
}

// The fallback answers every route with the same 500, so each case checks only how qv wraps the
// service's message with the action that failed.
TEST_F(Get, FailedFetchesAreWrappedWithWhatFailed) {
  service.setFallback([](const auto&) { return Reply::json(500, R"({"message":"boom"})"); });
  // Lists read "failed to list" and single records "failed to get". get task with an ID still says
  // "get task", though its first request is the listing used to resolve the prefix.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"get", "accounts"}, "failed to list accounts: API error: boom"},
      {{"get", "budget", "x"}, "failed to get budget: API error: boom"},
      {{"get", "expenses"}, "failed to list expenses: API error: boom"},
      {{"get", "income", "x"}, "failed to get income: API error: boom"},
      {{"get", "tasks"}, "failed to list tasks: API error: boom"},
      {{"get", "task", A1}, "failed to get task: API error: boom"},
      {{"get", "boards"}, "failed to list boards: API error: boom"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    expectFailure(run(args), message);
  }
}

// Named lookups quote their argument and escape inner quotes, so the prompt ID p"1 appears as
// "p\"1". get daemon reports a list failure because one daemon is found within the daemon listing,
// as the name lookup in the table test also shows.
TEST_F(Get, FailedFetchesOfTheAgentLayerAreWrappedWithWhatFailed) {
  service.setFallback([](const auto&) { return Reply::json(500, R"({"message":"boom"})"); });
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"get", "project", "p"}, "failed to get project: API error: boom"},
      {{"get", "prompts", "p\"1"}, "failed to get prompt \"p\\\"1\": API error: boom"},
      {{"get", "agent", "bot"}, "failed to get agent \"bot\": API error: boom"},
      {{"get", "agent-cli", "x"}, "failed to get agent CLI \"x\": API error: boom"},
      {{"get", "agent-clis"}, "failed to list agent CLIs: API error: boom"},
      {{"get", "sjob", "ab"}, "failed to get scheduled job \"ab\": API error: boom"},
      {{"get", "daemon", "x"}, "failed to list daemons: API error: boom"},
      {{"get", "skill", "mine"}, "failed to get skill \"mine\": API error: boom"},
      {{"get", "resources"}, "failed to list resources: API error: boom"},
      {{"get", "entity", "e"}, "failed to get entity: API error: boom"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    expectFailure(run(args), message);
  }
  // With no credentials configured, the command stops with the login hint before any request.
  expectFailure(runUnconfigured({"get", "accounts"}),
                "not logged in. Run 'qv login' first or set QV_API_KEY environment variable");
}

// --- Tasks and paging -----------------------------------------------------------

TEST_F(Get, TaskListsArePagedOnTheClient) {
  // 45 tasks at the default limit of 20 make ceil(45/20) = 3 pages.
  script({{"/todolist", tasks(45)}});
  struct Case {
    std::vector<std::string> flags;
    std::string out;
  };
  // Page 3 holds tasks 41 to 45, and page 4 is past the end with its own line. Page -2 is taken as
  // page 1, and limit 2 gives ceil(45/2) = 23 pages. Limit 0 falls back to 20. Limit 50 covers all
  // 45 on one page and prints no footer. --all ignores both limit and page. The largest 64-bit
  // page number must not overflow while the window is computed.
  const Case cases[] = {
      {{}, taskRows(1, 20) + "\nShowing 20 of 45 tasks (page 1/3)\n"},
      {{"--page", "3"}, taskRows(41, 45) + "\nShowing 5 of 45 tasks (page 3/3)\n"},
      {{"--page", "4"}, "No tasks on page 4 (total: 45).\n"},
      {{"--page", "-2", "--limit", "2"}, taskRows(1, 2) + "\nShowing 2 of 45 tasks (page 1/23)\n"},
      {{"--limit", "0", "--page", "2"}, taskRows(21, 40) + "\nShowing 20 of 45 tasks (page 2/3)\n"},
      {{"--limit", "50"}, taskRows(1, 45)},
      {{"--all", "--limit", "2", "--page", "9"}, taskRows(1, 45)},
      {{"--page", "9223372036854775807"}, "No tasks on page 9223372036854775807 (total: 45).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    // The flags follow the subcommand and kind, in the order each case lists them.
    std::vector<std::string> args = {"get", "tasks"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    expectSuccess(run(args), c.out);
  }
}

// Odd i are done, so tasks 1, 3, ..., 25 pass the filter: 13 of 25.
TEST_F(Get, TaskStatusFilterIgnoresCaseAndTheFooterCountsWhatPassed) {
  std::vector<std::string> items;
  for (int i = 1; i <= 25; ++i) {
    const std::string id = fmt::format("{:08}-0000-4000-8000-000000000000", i);
    items.push_back(taskJSON(id, "Task " + std::to_string(i), i % 2 ? "done" : "todo"));
  }
  script({{"/todolist", taskListJSON(items)}});
  // "DONE" must match the stored "done". With limit 5, the 13 passing tasks make ceil(13/5) = 3
  // pages.
  const auto r = run({"get", "t", "--status", "DONE", "--limit", "5"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Page 1 ends with Task 9, the fifth done task. Its title is padded to eight columns, so the
  // width comes from this page's six-character titles, not from "Task 25" elsewhere in the list.
  // The footer's 13 counts filtered tasks, not the 25 received.
  EXPECT_TRUE(r.out.ends_with("00000009  done    Task 9  \n\nShowing 5 of 13 tasks (page 1/3)\n")) << r.out;
  // A status that no task has prints the empty-list line, not a page line.
  expectSuccess(run({"get", "t", "--status", "blocked"}), "No tasks found.\n");
}

// A task table keeps four keys of each task, but every task is still read
// whole: a key of the wrong type anywhere fails the listing whatever the
// output shows, nesting past the limit is refused, and a byte that is not
// UTF-8 reads as U+FFFD.
TEST_F(Get, TaskListsAreReadWholeWhateverTheOutputShows) {
  // 300 nested arrays, deeper than the 256 levels the reader accepts.
  const std::string deep = std::string(300, '[') + std::string(300, ']');
  struct Case {
    std::string second;  // the list's second task; the first is Alpha
    std::vector<std::string> args;
    std::string out;
    std::string error;
  };
  // The title is valid, but description holds a number, and the table never shows description.
  const std::string wrongType = R"({"id":")" + A2 + R"(","title":"B","description":5})";
  // The error names the key by its path in the reply: the second item's description.
  const std::string wrongTypeError =
      "failed to list tasks: failed to unmarshal response: key \"items[1].description\": cannot decode number as "
      "string";
  // The wrong type fails both the table and -o apply, and the deep nesting sits in metadata, which
  // is also never shown. In the last case the lone 0xE9 byte becomes U+FFFD, so "caf" plus it is
  // four characters but six bytes. It is padded with three spaces to the seven-wide title column,
  // so padding counts characters, not bytes.
  const Case cases[] = {
      {wrongType, {"get", "tasks"}, "", wrongTypeError},
      {wrongType, {"get", "tasks", "-o", "apply"}, "", wrongTypeError},
      {R"({"id":")" + A2 + R"(","metadata":{"k":)" + deep + "}}",
       {"get", "tasks"},
       "",
       "failed to list tasks: failed to unmarshal response: JSON nested deeper than 256 levels"},
      {taskJSON(A2, "caf\xe9", "done", R"(["x\u00e9", "y"])"),
       {"get", "tasks"},
       "ID        STATUS  TITLE  TAGS\n--        ------  -----  ----\n"
       "a1a1a1a1  todo    Alpha  \n"
       "a2a2a2a2  done    caf\xef\xbf\xbd   x\xc3\xa9, y\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + c.second);
    // Scripted again for each case, so each run sees Alpha followed by that case's second task.
    script({{"/todolist", taskListJSON({taskJSON(A1, "Alpha"), c.second})}});
    // The case passes on success with out as standard output when error is empty, and otherwise on
    // failure with error's message.
    e2e::expectOutcome(run(c.args), c.out, c.error);
  }
}

// A task argument is an ID prefix, resolved against the listing and then fetched whole by its full
// ID.
TEST_F(Get, OneTaskIsResolvedByPrefixThenFetched) {
  script({{"/todolist", taskListJSON({taskJSON(A1, "Alpha"), taskJSON(A2, "Beta")})},
          {"/todolist/" + A2, taskJSON(A2, "Beta", "done", R"(["x"])")}});
  expectSuccess(run({"get", "task", "a2", "--status", "todo"}),
                "ID        STATUS  TITLE  TAGS\n--        ------  -----  ----\na2a2a2a2  done    Beta   x\n");
  // Two requests in order: the listing to resolve "a2", then the record at its full ID.
  EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"GET", v1("/todolist"), ""}, {"GET", v1("/todolist/" + A2), ""}}));
  // A prefix that matches no ID fails instead of printing the empty-list line.
  expectFailure(run({"get", "task", "zz"}), "no task found with ID prefix 'zz'");
}

// Builds the expected document with the same printer qv uses for -o apply, so the tests pin
// separators and paging rather than the document's format.
std::string taskDocument(const std::string& id, const std::string& title) {
  api::Task task;
  task.id = id;
  task.title = title;
  task.status = "todo";
  std::ostringstream out;
  apply::printTaskApply(task, out, false);
  return out.str();
}

// Documents follow the same paging as the table, are joined with "---\n" between them and carry no
// footer.
TEST_F(Get, ApplyOutputPrintsTheDocumentsOfThePageSeparatedAndNoFooter) {
  script({{"/todolist", taskListJSON({taskJSON(A1, "Alpha"), taskJSON(A2, "Beta"), taskJSON(A3, "Gamma")})}});
  expectSuccess(run({"get", "tasks", "-o", "apply", "--limit", "2"}),
                taskDocument(A1, "Alpha") + "---\n" + taskDocument(A2, "Beta"));
  // Page 2 at limit 2 holds only Gamma, printed with no leading separator.
  expectSuccess(run({"get", "tasks", "-o", "apply", "--limit", "2", "--page", "2"}), taskDocument(A3, "Gamma"));
}

// --- Boards ----------------------------------------------------------------------

const std::string kBoards =
    R"({"owned_boards":[{"id":")" + A1 + R"(","name":"Sprint 12","board_type":"private","columns":[)"
    R"({"id":"c1","name":"Todo","order":1,"query":"status:todo"},{"id":"c2","name":"Done","order":2}]},)"
    R"({"id":")" + A2 + R"(","name":"Home","board_type":"private"}],)"
    R"("shared_boards":[{"id":")" + A3 + R"(","name":"Team SPRINT","board_type":"shared"}]})";

// Owned boards are listed before shared ones, each row marked with its side; a board's columns are
// joined by name with " | ".
TEST_F(Get, BoardsListOwnedThenSharedAndFilterByNameIgnoringCase) {
  script({{"/kanban/boards", kBoards}});
  expectSuccess(run({"get", "boards"}),
                "TYPE    ID                                    NAME         BOARD_TYPE  COLUMNS\n"
                "----    --                                    ----         ----------  -------\n"
                "owned   a1a1a1a1-0000-4000-8000-000000000001  Sprint 12    private     Todo | Done\n"
                "owned   a2a2a2a2-0000-4000-8000-000000000002  Home         private     \n"
                "shared  a3a3a3a3-0000-4000-8000-000000000003  Team SPRINT  shared      \n");
  // "sprint" matches both "Sprint 12" and "Team SPRINT", ignoring case. Limit 1 shows the first,
  // with a footer of 1 of 2 over ceil(2/1) = 2 pages. The TYPE column narrows to the width of
  // "owned" because no shared row is on the page.
  expectSuccess(run({"get", "board", "sprint", "--limit", "1"}),
                "TYPE   ID                                    NAME       BOARD_TYPE  COLUMNS\n"
                "----   --                                    ----       ----------  -------\n"
                "owned  a1a1a1a1-0000-4000-8000-000000000001  Sprint 12  private     Todo | Done\n"
                "\nShowing 1 of 2 boards (page 1/2)\n");
}

// The usage reads [id|name]: an argument no board's name holds finds the
// board whose ID it is or begins with, as task IDs do.
TEST_F(Get, ABoardIsFoundByNameElseByItsIDOrAUniquePrefixOfIt) {
  // Both IDs begin with "c0ffee", so that prefix is ambiguous, while "c0ffee1" belongs to dev
  // alone.
  const std::string ops = "c0ffee00-0000-4000-8000-000000000001";
  const std::string dev = "c0ffee11-0000-4000-8000-000000000002";
  script({{"/kanban/boards", R"({"owned_boards":[{"id":")" + ops + R"(","name":"Ops","board_type":"private"},)"
                             R"({"id":")" + B1 + R"(","name":"Home","board_type":"private"}],)"
                             R"("shared_boards":[{"id":")" + dev + R"(","name":"Dev","board_type":"shared"}]})"}});
  // With a shared row on the page, TYPE is six characters plus two spaces; with only owned rows,
  // as in ownedHeader, it is five.
  const std::string header =
      "TYPE    ID                                    NAME  BOARD_TYPE  COLUMNS\n"
      "----    --                                    ----  ----------  -------\n";
  const std::string ownedHeader =
      "TYPE   ID                                    NAME  BOARD_TYPE  COLUMNS\n"
      "----   --                                    ----  ----------  -------\n";
  struct Case {
    std::string arg;
    std::string out;
    std::string error;  // empty: the run succeeds
  };
  // The cases cover a full ID, a unique ID prefix, a name matched ignoring case, a letter found in
  // two names, and an ambiguous prefix whose error lists each match with its name. They also cover
  // an upper-case prefix that matches nothing and a word found nowhere, neither of which is an
  // error.
  const Case cases[] = {
      {dev, header + "shared  " + dev + "  Dev   shared      \n", ""},
      {"b1b1", ownedHeader + "owned  " + B1 + "  Home  private     \n", ""},
      {"c0ffee1", header + "shared  " + dev + "  Dev   shared      \n", ""},
      {"HOME", ownedHeader + "owned  " + B1 + "  Home  private     \n", ""},
      // A name that holds the argument goes first: "e" is no ID's start.
      {"e", header + "owned   " + B1 + "  Home  private     \nshared  " + dev + "  Dev   shared      \n", ""},
      {"c0ffee", "",
       "ambiguous ID prefix 'c0ffee' matches 2 boards:\n  " + ops + " (Ops)\n  " + dev +
           " (Dev)\nPlease use a longer prefix"},
      // ID prefixes match case-sensitively.
      {"C0FFEE", "No boards found.\n", ""},
      {"nowhere", "No boards found.\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    // Cleared so that the sent list below holds only this case's requests.
    service.clearRequests();
    e2e::expectOutcome(run({"get", "board", c.arg}), c.out, c.error);
    // Every lookup, by name, ID or prefix, is made on the one listing; no single board is fetched.
    EXPECT_EQ(e2e::sent(service), std::vector<Sent>(1, Sent{"GET", v1("/kanban/boards"), ""}));
  }
}

// --columns resolves the board from the listing, then fetches that board by ID to read its
// columns.
TEST_F(Get, BoardColumnsNeedABoardAndListItsColumns) {
  script({{"/kanban/boards", kBoards},
          {"/kanban/boards/" + A1, R"({"id":")" + A1 + R"(","name":"Sprint 12","columns":[)"
                                   R"({"id":"c1","name":"Todo","order":1,"query":"status:todo"},)"
                                   R"({"id":"c2","name":"Done","order":-2}]})"},
          {"/kanban/boards/" + A2, R"({"id":")" + A2 + R"(","name":"Home"})"}});
  // The flag without a board argument fails before any lookup.
  expectFailure(run({"get", "board", "--columns"}), "board ID or name is required when using --columns");
  expectFailure(run({"get", "board", "sprint 12", "--columns", "-o", "apply"}),
                "--columns prints a table, which has no document form; leave -o apply out");
  // "sprint 12" matches "Sprint 12", ignoring case. The columns print in the order the board gives
  // them (order -2 after 1, unsorted) and all at once, despite --page 5. A column with no query
  // prints nothing in QUERY.
  expectSuccess(run({"get", "board", "sprint 12", "--columns", "--page", "5"}),
                "ID  NAME  ORDER  QUERY\n"
                "--  ----  -----  -----\n"
                "c1  Todo  1      status:todo\n"
                "c2  Done  -2     \n");
  // A2 is given as a full ID; its fetched board has no columns key, which reads as no columns.
  expectSuccess(run({"get", "board", A2, "--columns"}), "Board 'Home' has no columns.\n");
  // Unlike the plain lookup, which prints the empty line, --columns needs one board and fails when
  // none matches.
  expectFailure(run({"get", "board", "nowhere", "--columns"}),
                "no board found with name 'nowhere' (use full UUID for ID-based lookup)");
}

// Under -o apply each board on the page is fetched again by ID, and its document is printed from
// that fetch, not from the listing.
TEST_F(Get, BoardDocumentsFetchEachBoardOfThePageAgain) {
  script({{"/kanban/boards", kBoards},
          {"/kanban/boards/" + A1, R"({"id":")" + A1 + R"(","name":"Sprint 12","board_type":"private"})"},
          {"/kanban/boards/" + A2, R"({"id":")" + A2 + R"(","name":"Home","board_type":"private"})"},
          {"/kanban/boards/" + A3, R"({"message":"gone"})", 404}});
  // The expected documents carry only the fields the per-board fetches return; the listing's
  // columns for A1 are not in that reply.
  api::Board first;
  first.id = A1;
  first.name = "Sprint 12";
  first.board_type = "private";
  api::Board second = first;
  second.id = A2;
  second.name = "Home";
  std::ostringstream docs;
  apply::printBoardApply(first, docs, false);
  docs << "---\n";
  apply::printBoardApply(second, docs, false);
  // Limit 2 keeps A3 off the page, so its 404 route is never requested here.
  expectSuccess(run({"get", "boards", "-o", "apply", "--limit", "2"}), docs.str());
  // A board that cannot be fetched ends the stream; what came before stays.
  std::ostringstream before;
  // The last document the --all run writes before it fails.
  apply::printBoardApply(second, before, false);
  service.clearRequests();
  // --all reaches A3, whose fetch answers 404.
  const auto r = run({"get", "boards", "-o", "apply", "--all"});
  EXPECT_EQ(r.exitCode, 1);
  // The separator before the third document is already written when that fetch fails, so standard
  // output ends with Home's document and "---\n".
  EXPECT_TRUE(r.out.ends_with(before.str() + "---\n")) << r.out;
  // The failure names the board's ID and the service's message, and it follows a line break on
  // standard error.
  EXPECT_TRUE(r.err.ends_with("\nfailed to get board " + A3 + ": API error: gone\n")) << r.err;
}

// --- Projects, the agent layer and daemons ------------------------------------------

TEST_F(Get, AgentLayerAndDaemonTablesPadToFixedWidths) {
  // The fixture fields are chosen to overflow their columns: a long git remote, display name,
  // trigger list and command.
  script({{"/projects", R"({"projects":[{"id":")" + A1 + R"(","name":"qv","cwd":"/src/qv",)"
                        R"("git_remote_url":"git@example.com:team/a-rather-long-repository.git"}]})"},
          {"/prompts", R"({"prompts":[{"id":")" + A1 + R"(","label":"Review","tags":["Builtin","ai"]},)"
                       R"({"id":")" + A2 + R"(","label":"Plain"}]})"},
          {"/agents", R"([{"id":")" + A1 + R"(","name":"qv","display_name":"Quorvane assistant bot",)"
                      R"("triggers":["mention","assign","schedule"],"daemon_mode":"any","is_builtin":true}])"},
          {"/agent-clis", R"({"agent_clis":[{"id":")" + A1 + R"(","name":"claude","label":"Claude Code",)"
                          R"("command":"claude --dangerously-skip-permissions --verbose","builtin":true},)"
                          R"({"id":")" + A2 + R"(","name":"mine","label":"Mine","command":"mine"}]})"},
          {"/scheduled-jobs", R"({"items":[{"id":")" + A1 + R"(","name":"Nightly backup","jobType":"database_backup",)"
                              R"("scheduleHuman":"Every day at 03:00","enabled":true,"lastRunStatus":"success",)"
                              R"("nextRunAtHuman":"in 5 hours"},{"id":"short","name":"Never ran",)"
                              R"("jobType":"task_creation","lastRunStatus":null}]})"},
          {"/daemon", R"([{"id":")" + A1 + R"(","alias":"mac-mini","machine_name":"Studio.local","platform":"darwin",)"
                      R"("status":"online","last_heartbeat":"2025-06-01T09:30:00+02:00"}])"}});
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // These tables pad each column to a fixed width, not to its contents, and cut text with "...":
  // the git remote to 30 characters (27 plus "..."), the display name to 18, the trigger list to
  // 24 ("mention, assign, sche" plus "...") and the command to 40. Prompts, agents, agent CLIs,
  // scheduled jobs and daemons print no dash row.
  const Case cases[] = {
      {{"get", "p"},
       "ID                                    NAME                       CWD                                       GIT REMOTE\n"
       "--                                    ----                       ---                                       ----------\n"
       "a1a1a1a1-0000-4000-8000-000000000001  qv                         /src/qv                                   git@example.com:team/a-rath...\n"},
      {{"get", "prompts"},
       "ID                                    LABEL                           TAGS\n"
       "a1a1a1a1-0000-4000-8000-000000000001  Review                          Builtin, ai\n"
       "a2a2a2a2-0000-4000-8000-000000000002  Plain                           \n"},
      {{"get", "prompt", "--tag", "builtin"},
       "ID                                    LABEL                           TAGS\n"
       "a1a1a1a1-0000-4000-8000-000000000001  Review                          Builtin, ai\n"},
      {{"get", "prompts", "--tag", "none"}, "No prompts found.\n"},
      {{"get", "agents"},
       "ID                                    NAME                DISPLAY NAME        TRIGGERS                  DAEMON MODE   BUILTIN\n"
       "a1a1a1a1-0000-4000-8000-000000000001  qv                  Quorvane assist...  mention, assign, sche...  any           yes\n"},
      {{"get", "agent-clis", "--limit", "1"},
       "ID                                    NAME             LABEL                 BUILTIN   COMMAND\n"
       "a1a1a1a1-0000-4000-8000-000000000001  claude           Claude Code           yes       claude --dangerously-skip-permissions...\n"
       "a2a2a2a2-0000-4000-8000-000000000002  mine             Mine                  no        mine\n"},
      {{"get", "sjobs"},
       "ID          NAME                  JOB TYPE          SCHEDULE                ENABLED   LAST RUN    NEXT RUN\n"
       "a1a1a1a1    Nightly backup        database_backup   Every day at 03:00      yes       success     in 5 hours\n"
       "short       Never ran             task_creation                             no        -           \n"},
      {{"get", "daemons"},
       "ID                                    ALIAS               MACHINE             PLATFORM    STATUS    LAST HEARTBEAT\n"
       "a1a1a1a1-0000-4000-8000-000000000001  mac-mini            Studio.local        darwin      online    2025-06-01T09:30:00+02:00\n"},
      {{"get", "daemon", "STUDIO.LOCAL"},
       "ID                                    ALIAS               MACHINE             PLATFORM    STATUS    LAST HEARTBEAT\n"
       "a1a1a1a1-0000-4000-8000-000000000001  mac-mini            Studio.local        darwin      online    2025-06-01T09:30:00+02:00\n"},
  };
  // Along the way, the prompt tag "builtin" matches "Builtin". agent-clis ignores --limit 1. A
  // scheduled job's ID is cut to eight characters, a missing enabled prints no and a null last run
  // prints -. The heartbeat prints as given, and a daemon is found by its machine name, ignoring
  // case.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    expectSuccess(run(c.args), c.out);
  }
  // A name that no daemon matches fails, with the name quoted.
  expectFailure(run({"get", "daemon", "nope"}), "daemon \"nope\" not found");
  // The agent listing asks for every agent with all=true in its query, so its target differs from
  // the route's path.
  EXPECT_EQ(service.requestsFor("GET", v1("/agents")).front().target, v1("/agents?all=true"));
}

TEST_F(Get, AgentsByIDOrNameAgentCLIsAlwaysByNameScheduledJobsByPrefix) {
  // Any GET under the API root gets a minimal record, so each lookup succeeds whatever path it
  // picks, and the sent list shows which path that was.
  service.onPrefix("GET", v1("/")).replyJSON(200, R"({"id":"x","name":"n"})");
  // The job listing holds two IDs that share the prefix "abc".
  service.on("GET", v1("/scheduled-jobs")).replyJSON(200, R"({"items":[{"id":"abc1"},{"id":"abc2"}]})");
  for (const auto& args : std::vector<std::vector<std::string>>{{"get", "agent", A1}, {"get", "agent", "bot"},
                                                               {"get", "agent-cli", A1}, {"get", "sjob", "abc2"}}) {
    EXPECT_EQ(run(args).exitCode, 0);
  }
  // An agent given a UUID is fetched by ID and any other agent by name. An agent CLI is fetched by
  // name even when given a UUID. A scheduled job is matched by prefix in the listing and is not
  // fetched again once matched.
  EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"GET", v1("/agents/" + A1), ""},
                                              {"GET", v1("/agents/name/bot"), ""},
                                              {"GET", v1("/agent-clis/name/" + A1), ""},
                                              {"GET", v1("/scheduled-jobs"), ""}}));
  // "abc" matches both jobs and fails, giving the count.
  expectFailure(run({"get", "sjob", "abc"}),
                "failed to get scheduled job \"abc\": ambiguous prefix \"abc\" matches 2 jobs");
}

// --- Skills -------------------------------------------------------------------------

const std::string kBuiltinRow =
    "00000000-0000-0000-0000-00000000sk01  ";

TEST_F(Get, SkillsListTheBuiltInsWithoutAServiceAndTheServicesOwnAfterThem) {
  // No service is configured, yet listing the built-in skills succeeds with nothing on standard
  // error.
  const auto offline = runUnconfigured({"get", "skills", "--all"});
  EXPECT_EQ(offline.exitCode, 0) << offline.err;
  EXPECT_EQ(offline.err, "");
  // Counts rows by their newlines.
  const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
  // The skills table has no dash row, so ten lines are the header and nine rows.
  EXPECT_EQ(lines(offline.out), 10) << offline.out;  // header and the nine built-ins
  EXPECT_TRUE(offline.out.starts_with(
      "ID                                    NAME                  EDITABLE  DESCRIPTION                               TAGS\n" +
      kBuiltinRow))
      << offline.out;
  // Built-in skills show EDITABLE as no.
  EXPECT_NE(offline.out.find("  no        "), std::string::npos);

  // The service's "qv-cli" has the exact name of a built-in, and "QV-CLI" differs from it only in
  // case.
  script({{"/skills", R"({"skills":[{"id":")" + A1 + R"(","name":"qv-cli","tags":["dup"]},)"
                      R"({"id":")" + A2 + R"(","name":"QV-CLI","editable":true,"tags":["BuiltIn"]}]})"}});
  const auto merged = run({"get", "skills", "--all"});
  // Eleven lines: the header, nine built-ins and QV-CLI. The exact duplicate is dropped, and the
  // case variant is kept and listed after the built-ins.
  EXPECT_EQ(lines(merged.out), 11) << merged.out;  // the exact-name duplicate is left out
  EXPECT_TRUE(merged.out.ends_with(A2 + "  QV-CLI                yes                                                 BuiltIn\n"))
      << merged.out;
  // The tag filter ignores case and keeps the same ten rows, so each built-in has a tag equal to
  // builtin ignoring case, as QV-CLI's BuiltIn does.
  const auto tagged = run({"get", "skills", "--tag", "BUILTIN", "--all"});
  EXPECT_EQ(lines(tagged.out), 11) << tagged.out;
}

// A failing skills fetch is not an error: the built-ins print, with a warning on standard error.
TEST_F(Get, SkillsWarnWhenTheServicesSkillsCannotBeRead) {
  script({{"/skills", R"({"message":"down"})", 503}});
  const auto r = run({"get", "skills", "--limit", "3"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "Warning: could not read the service's skills, showing the built-in skills only: API error: down\n");
  // Limit 3 over the nine built-ins gives ceil(9/3) = 3 pages.
  EXPECT_TRUE(r.out.ends_with("\nShowing 3 of 9 skills (page 1/3)\n")) << r.out;
}

TEST_F(Get, ABuiltInSkillNameIsShownWithoutARequestAndAnyOtherNameIsAskedFor) {
  // "qv-cli" names a built-in and is shown without any request.
  const auto builtin = run({"get", "skill", "qv-cli"});
  EXPECT_EQ(builtin.exitCode, 0);
  EXPECT_NE(builtin.out.find("  qv-cli  "), std::string::npos) << builtin.out;
  EXPECT_EQ(service.requestCount(), 0u);
  // Built-in names match case-sensitively, so "QV-CLI" is not one and is asked of the service by
  // name.
  script({{"/skills/name/QV-CLI", R"({"id":"s1","name":"QV-CLI"})"}});
  EXPECT_EQ(run({"get", "skill", "QV-CLI"}).exitCode, 0);
  EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"GET", v1("/skills/name/QV-CLI"), ""}}));
}

// --- Resources and entities --------------------------------------------------------

std::string resourcePage(int first, int count, int total, int page, int totalPages) {
  std::string items;
  for (int i = first; i < first + count; ++i) {
    if (!items.empty()) items += ",";
    items += R"({"id":"r)" + std::to_string(i) + R"(","originalName":"f)" + std::to_string(i) +
             R"(.pdf","mimeType":"application/pdf","fileSize":1536,"uploadedAt":"2025-01-02T03:04:05-08:00"})";
  }
  // total, page and totalPages are the figures the walk checks when it decides whether to stop, go
  // on or fail.
  return R"({"resources":[)" + items + R"(],"total":)" + std::to_string(total) + R"(,"page":)" +
         std::to_string(page) + R"(,"totalPages":)" + std::to_string(totalPages) + "}";
}

TEST_F(Get, ResourcesArePagedByTheServiceAndAllWalksItsPages) {
  // Serves five records in pages of two, pages 1 to 3, whatever limit the request asks for; a
  // missing page parameter counts as page 1.
  service.on("GET", v1("/resources")).respond([](const testing_support::RecordedRequest& r) {
    const int page = std::stoi(r.queryParam("page").value_or("1"));
    return Reply::json(200, page == 1 ? resourcePage(1, 2, 5, 1, 3) : page == 2 ? resourcePage(3, 2, 5, 2, 3)
                                                                                : resourcePage(5, 1, 5, 3, 3));
  });
  const std::string header =
      "ID  NAME    SIZE    TYPE  PATH  UPLOADED\n"
      "--  ----    ----    ----  ----  --------\n";
  auto row = [](int i) {
    return "r" + std::to_string(i) + "  f" + std::to_string(i) + ".pdf  1.5 KB  pdf   /     2025-01-02 03:04\n";
  };
  // One page is fetched with the given limit, search and path. The footer's 5 and 3 come from the
  // service's totals, not from counting rows.
  expectSuccess(run({"get", "resources", "--limit", "2", "--search", "f", "--path", "/docs"}),
                header + row(1) + row(2) + "\nShowing 2 of 5 resources (page 1/3)\n");
  // --all ignores --limit 2 and walks pages 1 to 3, with no footer.
  expectSuccess(run({"get", "res", "--all", "--limit", "2"}), header + row(1) + row(2) + row(3) + row(4) + row(5));
  std::vector<std::string> targets;
  for (const auto& r : service.requests()) targets.push_back(r.target);
  // The path "/docs" is percent-encoded, page comes before limit, and --all asks for pages of 100.
  EXPECT_EQ(targets, (std::vector<std::string>{v1("/resources?search=f&path=%2Fdocs&page=1&limit=2"),
                                               v1("/resources?page=1&limit=100"), v1("/resources?page=2&limit=100"),
                                               v1("/resources?page=3&limit=100")}));
}

// A service that pages dishonestly: the walk ends at an empty page only once
// the total page 1 reported has arrived, and a page that cannot belong to an
// honest walk (past what the total needs, larger than asked for, any page
// read before again, empty before the total) is an error naming the page, with
// nothing printed. A listing that moves while it is walked (an upload lands
// ahead of the pages read, pushing a record onto the next page) lists each
// record once.
TEST_F(Get, ResourcesAllEndsWithAnHonestListingAndNamesThePageThatBreaksIt) {
  struct Case {
    const char* label;
    // The records (first ID, count) and total of each page.
    std::function<std::string(int page)> reply;
    std::size_t requests;
    std::string error;  // empty: the listing is printed, 200 records each once
  };
  // A page count this large never ends a walk, which leaves the records and totals to decide.
  const int huge = 1000000000;
  // Worked cases: two full pages of 200 and an empty third end cleanly after 3 requests. Total 201
  // on page 2, which repeats r199 from page 1, still gives 200 distinct rows and ends at
  // totalPages 3. A total of 250 cannot end at 200. A fourth full page passes 250 with 400. Page 2
  // equal to page 1, or page 3 equal to page 1, is a repeat. After a total of 1, page 2's 101
  // records exceed the 100 asked for.
  const Case cases[] = {
      {"an empty page after the total",
       [&](int page) { return resourcePage(page * 100, page < 3 ? 100 : 0, 200, page, huge); }, 3, ""},
      {"a record pushed onto the next page",
       [&](int page) {
         // Page 1 holds r100 to r199; page 2 starts at r199, the record pushed over by the upload;
         // page 3 brings the last one, r299.
         return page == 1 ? resourcePage(100, 100, 200, 1, 3)
                          : page == 2 ? resourcePage(199, 100, 201, 2, 3) : resourcePage(299, 1, 201, 3, 3);
       },
       3, ""},
      {"an empty page before the total",
       [&](int page) { return resourcePage(page * 100, page < 3 ? 100 : 0, 250, page, huge); }, 3,
       "failed to list resources: the service's page 3 is empty after 200 of the 250 records it reported"},
      {"full pages past what the total needs", [&](int page) { return resourcePage(page * 100, 100, 250, page, huge); },
       4, "failed to list resources: the service reports pages past page 4, more than 250 records in pages of 100 need"},
      {"the same page forever without a total", [&](int page) { return resourcePage(1, 100, 0, page, huge); }, 2,
       "failed to list resources: the service's page 2 repeats page 1"},
      {"an earlier page again, not the one before",
       [&](int page) { return resourcePage(page == 3 ? 100 : page * 100, 100, 300, page, huge); }, 3,
       "failed to list resources: the service's page 3 repeats page 1"},
      {"one record said, then pages larger than asked",
       [&](int page) { return resourcePage(page * 1000, page == 1 ? 1 : 101, 1, page, huge); }, 2,
       "failed to list resources: the service's page 2 holds 101 records, more than the 100 asked for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Cleared so the count below covers only this case's walk.
    service.clearRequests();
    // Replaces the resources route for this case. The reply captures c by reference, and c
    // outlives the run inside the loop body.
    service.on("GET", v1("/resources")).respond([&c](const testing_support::RecordedRequest& r) {
      return Reply::json(200, c.reply(std::stoi(r.queryParam("page").value_or("1"))));
    });
    auto result = run({"get", "resources", "--all"});
    // The requests must stop exactly where the walk ends or fails.
    EXPECT_EQ(service.requests().size(), c.requests);
    if (c.error.empty()) {
      EXPECT_EQ(result.exitCode, 0) << result.err;
      // Two header lines and 200 rows; the set below checks that no ID appears twice.
      EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 2 + 200);
      std::set<std::string> ids;
      std::istringstream lines(result.out);
      for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("r")) ids.insert(line.substr(0, line.find(' ')));
      }
      EXPECT_EQ(ids.size(), 200u) << result.out;
    } else {
      expectFailure(result, c.error);
    }
  }
}

// An upload lands while the listing is paged, newest first: page 1 holds r1
// and r2, page 2 then r2 to r4. The table shows r2 once.
TEST_F(Get, ResourcesAllShowsARecordTheListingPushedOntoTheNextPageOnce) {
  // Page 1 holds r1 and r2 of a total of 4; page 2 holds r2 to r4 of 5, and its totalPages of 2
  // ends the walk.
  service.on("GET", v1("/resources")).respond([](const testing_support::RecordedRequest& r) {
    // Every page other than 1 gets the second reply.
    return Reply::json(200, r.queryParam("page") == "1" ? resourcePage(1, 2, 4, 1, 2) : resourcePage(2, 3, 5, 2, 2));
  });
  auto row = [](int i) {
    return "r" + std::to_string(i) + "  f" + std::to_string(i) + ".pdf  1.5 KB  pdf   /     2025-01-02 03:04\n";
  };
  expectSuccess(run({"get", "resources", "--all"}), "ID  NAME    SIZE    TYPE  PATH  UPLOADED\n"
                                                    "--  ----    ----    ----  ----  --------\n" +
                                                        row(1) + row(2) + row(3) + row(4));
}

TEST_F(Get, AFailingResourcePageEndsTheCommandBeforeAnythingIsPrinted) {
  // Page 1 succeeds, and any later page answers 500.
  service.on("GET", v1("/resources")).respond([](const testing_support::RecordedRequest& r) {
    return r.queryParam("page") == "1" ? Reply::json(200, resourcePage(1, 1, 3, 1, 3))
                                       : Reply::json(500, R"({"message":"later"})");
  });
  // The error names the failing page, and no row of page 1 may appear, since the table is written
  // only after the whole walk.
  expectFailure(run({"get", "resources", "--all"}), "failed to list resources page 2: API error: later");
}

// The test also covers an entity whose reply has no data at all.
TEST_F(Get, EntityDataPrintsAsIndentedJSONWithSortedKeysAndHTMLCharactersEscaped) {
  script({{"/entity/" + A1, R"({"type":"expense","id":")" + A1 +
                                R"(","data":{"title":"<b>Fish & chips</b>","amount":12,"a":{"z":null,"b":[1,true]}}})"},
          {"/entity/" + A2, R"({"type":"task","id":")" + A2 + R"("})"}});
  expectSuccess(run({"get", "entity", A1}),
                "Entity Type: expense\n"
                "Entity ID:   " + A1 + "\n\n"
                "Entity Data:\n"
                "{\n"
                "  \"a\": {\n"
                "    \"b\": [\n"
                "      1,\n"
                "      true\n"
                "    ],\n"
                "    \"z\": null\n"
                "  },\n"
                "  \"amount\": 12,\n"
                "  \"title\": \"\\u003cb\\u003eFish \\u0026 chips\\u003c/b\\u003e\"\n"
                "}\n");
  // A reply with no data key prints its data as null.
  expectSuccess(run({"get", "entity", A2}), "Entity Type: task\nEntity ID:   " + A2 + "\n\nEntity Data:\nnull\n");
}

// --- Terminals ---------------------------------------------------------------------

TEST_F(Get, ServiceTextIsMadeSafeOnATerminalAndKeptInPipes) {
  // The second name holds a right-to-left override, which would show it as
  // "Rentexe.pdf".
  script({{"/account", R"({"accounts":[{"id":"a","name":"E\u001b[31mvil","balance":{"amount":1,"currency":"USD"}},)"
                       R"({"id":"b","name":"Rent\u202Efdp.exe","balance":{"amount":2,"currency":"USD"}},)"
                       R"({"id":"c","name":"Mark\u061Cls\u2028ps\u2029","balance":{"amount":3,"currency":"USD"}}]})"}});
  // The environment carries the service URL and a key because runQvInPty is called directly, not
  // through run.
  testing_support::RunOptions options;
  options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "k"}};
  // Runs qv on a pseudo-terminal so that its standard output is a terminal; output holds what the
  // terminal received.
  const auto tty = testing_support::runQvInPty({"get", "accounts"}, options, "");
  EXPECT_EQ(tty.exitCode, 0);
  // On a terminal the escape character is replaced by U+FFFD (bytes EF BF BD), so the colour
  // sequence prints as text instead of taking effect.
  EXPECT_NE(tty.output.find("E\xEF\xBF\xBD[31mvil"), std::string::npos) << tty.output;
  EXPECT_NE(tty.output.find("Rent\xEF\xBF\xBD" "fdp.exe"), std::string::npos) << tty.output;
  // No right-to-left override may reach the terminal at all.
  EXPECT_EQ(tty.output.find("\u202E"), std::string::npos) << tty.output;
  // The Arabic letter mark and the line and paragraph separators too.
  EXPECT_NE(tty.output.find("Mark\xEF\xBF\xBDls\xEF\xBF\xBDps\xEF\xBF\xBD"), std::string::npos) << tty.output;
  // Through a pipe, as run captures it, the same names come through unchanged, byte for byte.
  const std::string piped = run({"get", "accounts"}).out;
  EXPECT_NE(piped.find("E\x1b[31mvil"), std::string::npos);
  EXPECT_NE(piped.find("Rent\u202E" "fdp.exe"), std::string::npos) << piped;
  EXPECT_NE(piped.find("Mark\u061Cls\u2028ps\u2029"), std::string::npos) << piped;
}

}  // namespace
