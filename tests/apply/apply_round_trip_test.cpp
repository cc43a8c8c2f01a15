// Documents written by -o apply read back through apply -f: each kind's
// export updates the record it came from with the record's own values.
// What does not come back, as the documents are specified:
//  - fields the writer leaves out (task paths, board types on update,
//    budget plans and amounts on update, account tags, a job's enabled
//    flag) or the reader ignores;
//  - AgentCLI documents, which no applier reads.
// Times come back with their time of day and offset, amounts with every
// decimal, and a board's columns with the ids and actions the board holds.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "api/wire.h"
#include "apply/apply_markdown.h"
#include "apply/output_apply.h"
#include "cmd/client_factory.h"
#include "cmd/service_client.h"
#include "support/sent.h"

namespace apply_round_trip_test {

using cmd_testing::LoggedInHome;
using testing_support::Reply;

// Writes records of each kind with applyDocument or commentApplyDocument, feeds the text back
// through applyYAMLContent or applyMarkdownContent, and compares the requests sent with exact JSON
// bodies. The fixture's fake service answers any request without a route of its own with one
// record under kID. Tests add GET routes where an update first reads the record the service holds.
// reapply runs one document, keeps what it wrote to the error stream in warnings and clears the
// recorded requests, so each call sees only its own. Hand edits are plain string replacements on
// the exported text.
constexpr const char* kID = "0a1b2c3d-1111-4222-8333-444455556666";
constexpr const char* kTask = "7a1b2c3d-0000-4000-8000-000000000001";

// Parses a literal RFC 3339 time; value() expects the literal to parse.
api::Time at(const char* rfc3339) { return api::Time::Parse(rfc3339).value(); }

using testing_support::Sent;

class RoundTrip : public ::testing::Test {
 protected:
  RoundTrip() {
    // Every request without its own route gets this record, so each update succeeds and any read
    // without a route returns it.
    h.service.setFallback([](const testing_support::RecordedRequest&) {
      return Reply::json(200, std::string(R"({"id":")") + kID + R"(","name":"N","jobType":"task_creation"})");
    });
  }

  // Applies an exported document and returns the requests that change
  // something (lookups left out).
  std::vector<Sent> reapply(const std::string& document, bool markdown = false) {
    std::ostringstream out;
    std::ostringstream err;
    apply::ApplyContext ctx;
    ctx.connect = [] { return cmd::clientFor(config::Selection{}); };
    ctx.out = &out;
    ctx.err = &err;
    ctx.toTerminal = false;
    // The markdown flag selects applyMarkdownContent, which these tests use for tasks, notes and
    // comments; otherwise the text is read as YAML.
    auto status = markdown ? apply::applyMarkdownContent(document, "export.md", ctx)
                           : apply::applyYAMLContent(document, ctx);
    // A failed apply is reported but does not stop the test, which goes on to compare whatever
    // requests were recorded.
    EXPECT_TRUE(status) << status.error().message << "\n" << document;
    // Replaced on each call, so warnings holds only the last reapply's error stream.
    warnings = err.str();
    auto sent = testing_support::sentRequests(h.service, true);
    // Cleared so the next reapply in the same test starts from no recorded requests.
    h.service.clearRequests();
    return sent;
  }

  LoggedInHome h;
  // What the last reapply warned about.
  std::string warnings;
};

TEST_F(RoundTrip, BoardsBudgetsAndAccounts) {
  api::Board b;
  b.id = kID;
  // Quotes and a colon in the name must come back as one string.
  b.name = "Sprint \"7\": now";
  b.board_type = "shared";
  // Tags that could read as a number or a boolean must come back as strings.
  b.default_tags = {"team", "2024", "yes"};
  b.columns = {{.id = "c", .name = "To do", .order = 1, .query = "status:todo #x", .actions = {{.field = "f"}}},
               {.id = "d", .name = "Done", .order = 2}};
  // The held board's action has source s, which b's action lacks. The expected body carries s, so
  // each column's actions are filled from the held column with the same ID. The name sent is the
  // document's, not the held Sprint.
  h.service.on("GET", std::string("/api/v1/kanban/boards/") + kID)
      .replyJSON(200, std::string(R"({"id":")") + kID +
                          R"(","name":"Sprint","columns":[{"id":"c","name":"To do","order":1,"query":"status:todo #x",)"
                          R"("actions":[{"field":"f","value":"","operation":"","trigger":"","source":"s"}]},)"
                          R"({"id":"d","name":"Done","order":2,"query":""}]})");
  const std::string action = R"([{"field":"f","value":"","operation":"","trigger":"","source":"s"}])";
  // Unedited, the body has the document's name, both columns with their IDs and orders, and the
  // default tags; the board type stays out.
  EXPECT_EQ(reapply(apply::applyDocument(b)),
            (std::vector<Sent>{{"PUT", std::string("/api/v1/kanban/boards/") + kID,
                                R"({"name":"Sprint \"7\": now","columns":[{"id":"c","name":"To do","order":1,)"
                                R"("query":"status:todo #x","actions":)" + action +
                                    R"(},{"id":"d","name":"Done","order":2,"query":""}],)"
                                    R"("default_tags":["team","2024","yes"]})"}}));
  // Edited: renamed, a column added before the others and one removed.
  std::string edited = apply::applyDocument(b);
  // Replaces the first line indented by two spaces with a name key, from the key to the line end,
  // with Next.
  edited.replace(edited.find("  name: "), edited.find('\n', edited.find("  name: ")) - edited.find("  name: "),
                 "  name: Next");
  // Erases from the Done column to the end of the text, which drops that column from the document.
  edited.replace(edited.find("    - name: \"Done\""), std::string::npos, "");
  // 11 is the length of two spaces, columns: and the line feed, so the new column becomes the
  // list's first item.
  edited.replace(edited.find("  columns:\n") + 11, 0, "    - name: \"New\"\n");
  // The added column goes with no ID and order 0, To do keeps its ID c, order and actions, and
  // Done is gone from the body.
  EXPECT_EQ(reapply(edited),
            (std::vector<Sent>{{"PUT", std::string("/api/v1/kanban/boards/") + kID,
                                R"({"name":"Next","columns":[{"id":"","name":"New","order":0,"query":""},)"
                                R"({"id":"c","name":"To do","order":1,"query":"status:todo #x","actions":)" +
                                    action + R"(}],"default_tags":["team","2024","yes"]})"}}));

  api::Budget budget;
  budget.id = kID;
  budget.name = "Food";
  budget.initialAmount = {500, "EUR"};
  // Only the name goes back, because an update leaves the budget's amount out.
  EXPECT_EQ(reapply(apply::applyDocument(budget)),
            (std::vector<Sent>{{"PATCH", std::string("/api/v1/budget/") + kID, R"({"name":"Food"})"}}));

  api::Account a;
  a.id = kID;
  a.name = "Checking";
  a.notes = "line one\nline two";
  a.balance = {1200.5, ""};
  a.off_budget = true;
  a.tags = {"ignored"};
  // The multi-line notes come back with their line feed and the empty currency as an empty string;
  // the tags set above are left out.
  EXPECT_EQ(reapply(apply::applyDocument(a)),
            (std::vector<Sent>{{"PUT", std::string("/api/v1/account/") + kID,
                                R"({"name":"Checking","notes":"line one\nline two",)"
                                R"("balance":{"amount":1200.5,"currency":""},"off_budget":true})"}}));
}

// A board as exported and then edited by hand: each column keeps the
// actions the document shows under it, and an id goes to the column that
// was the board's by name and query, then by name alone. Columns listed out
// of their order are written in it, so an unedited document sends every
// number back.
TEST_F(RoundTrip, EditedBoardColumnsSendTheActionsTheDocumentShows) {
  const api::ColumnAction toTodo{.field = "status", .value = "todo", .operation = "set", .trigger = "on_enter",
                                 .source = "user"};
  const api::ColumnAction shipped{.field = "tags", .value = "shipped", .operation = "add", .trigger = "on_enter"};
  const api::ColumnAction flagged{.field = "tags", .value = "x", .operation = "add", .trigger = "on_leave"};
  const api::BoardColumn todo{
      .id = "col1", .name = "Todo", .order = 0, .query = "status = 'todo'", .actions = {toTodo}};
  const api::BoardColumn done{
      .id = "col2", .name = "Done", .order = 1, .query = "status = 'done'", .actions = {shipped}};
  const api::BoardColumn tagged{.id = "col3", .name = "Todo", .order = 2, .query = "tag = 'x'", .actions = {flagged}};
  // Writes an action as the service's JSON, with all five fields present even when empty.
  const auto actionJSON = [](const api::ColumnAction& a) {
    return fmt::format(R"({{"field":"{}","value":"{}","operation":"{}","trigger":"{}","source":"{}"}})", a.field,
                       a.value, a.operation, a.trigger, a.source);
  };
  const auto columnJSON = [&](const api::BoardColumn& c) {
    std::string actions;
    for (const auto& a : c.actions) actions += (actions.empty() ? "" : ",") + actionJSON(a);
    // The actions key appears only when the column has actions.
    return fmt::format(R"({{"id":"{}","name":"{}","order":{},"query":"{}"{}}})", c.id, c.name, c.order, c.query,
                       actions.empty() ? "" : R"(,"actions":[)" + actions + "]");
  };
  const auto columnsJSON = [&](const std::vector<api::BoardColumn>& columns) {
    std::string out;
    for (const auto& c : columns) out += (out.empty() ? "" : ",") + columnJSON(c);
    return "[" + out + "]";
  };
  // A renamed column has no ID unless one is passed, since a column the document renames does not
  // find its old one by name.
  const auto renamed = [](api::BoardColumn c, std::string name, std::string id = "") {
    c.name = std::move(name);
    c.id = std::move(id);
    return c;
  };
  const auto withOrder = [](api::BoardColumn c, std::int64_t order) {
    c.order = order;
    return c;
  };
  struct Edit {
    std::string from;
    std::string to;
  };
  const struct {
    std::string name;
    std::vector<api::BoardColumn> board;  // as the service lists them
    std::vector<Edit> edits;              // made to the export, in turn
    std::vector<api::BoardColumn> sent;
  } cases[] = {
      {"unedited", {todo, done}, {}, {todo, done}},
      {"a renamed column", {todo, done}, {{"name: \"Todo\"", "name: \"Backlog\""}},
       {renamed(todo, "Backlog"), done}},
      {"a column renamed in case only", {todo, done}, {{"name: \"Todo\"", "name: \"todo\""}},
       {renamed(todo, "todo"), done}},
      {"a chain of renames", {todo, done},
       {{"name: \"Done\"", "name: \"Archive\""}, {"name: \"Todo\"", "name: \"Done\""}},
       {withOrder(renamed(todo, "Done", "col2"), 1), withOrder(renamed(done, "Archive"), 2)}},
      {"the first of two columns of one name deleted", {renamed(done, "Todo", "col1"), tagged},
       {{"    - name: \"Todo\"\n      query: \"status = 'done'\"\n      actions:\n        - trigger: on_enter\n"
         "          operation: add\n          field: tags\n          value: \"shipped\"\n",
         ""}},
       {tagged}},
      {"an action's value edited", {todo, done}, {{"value: \"todo\"", "value: \"doing\""}},
       {api::BoardColumn{.id = "col1", .name = "Todo", .order = 0, .query = "status = 'todo'",
                         .actions = {{.field = "status", .value = "doing", .operation = "set", .trigger = "on_enter",
                                      .source = "user"}}},
        done}},
      {"columns listed out of their order", {withOrder(todo, 2), withOrder(done, 1), withOrder(tagged, 0)}, {},
       {withOrder(tagged, 0), withOrder(done, 1), withOrder(todo, 2)}},
  };
  const std::string path = std::string("/api/v1/kanban/boards/") + kID;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    api::Board b;
    b.id = kID;
    b.name = "Flow";
    b.board_type = "private";
    b.columns = c.board;
    // Each case reroutes the board read to its own columns, so the update matches the document
    // against this case's board.
    h.service.on("GET", path).replyJSON(200, std::string(R"({"id":")") + kID +
                                                 R"(","name":"Flow","board_type":"private","columns":)" +
                                                 columnsJSON(c.board) + "}");
    std::string document = apply::applyDocument(b);
    for (const auto& edit : c.edits) {
      const auto at = document.find(edit.from);
      // An edit that does not find its text stops the case, so a change in the writer's layout
      // shows here rather than as a wrong body.
      ASSERT_NE(at, std::string::npos) << edit.from << "\n" << document;
      document.replace(at, edit.from.size(), edit.to);
    }
    // The body holds the name and columns only; the private board type is not sent.
    EXPECT_EQ(reapply(document),
              (std::vector<Sent>{{"PUT", path, R"({"name":"Flow","columns":)" + columnsJSON(c.sent) + "}"}}))
        << document;
    // Column edits can all be sent, so none of these cases warns.
    EXPECT_EQ(warnings, "");
  }
}

// An update cannot send a board's type, a job's type or enabled flag, or a
// budget's amount, start and plans. Exported and sent back unedited they
// pass without a word; edited, each is named in a warning, and the update
// still sends what it can.
TEST_F(RoundTrip, EditsAnUpdateCannotSendAreNamedInAWarning) {
  const std::string id = kID;
  // The held board is shared, so a document naming another type gets a warning that names shared.
  h.service.on("GET", "/api/v1/kanban/boards/" + id)
      .replyJSON(200, R"({"id":")" + id + R"(","name":"Flow","board_type":"shared"})");
  api::Board board;
  board.id = kID;
  board.name = "Flow";
  board.board_type = "shared";

  h.service.on("GET", "/api/v1/scheduled-jobs/" + id)
      .replyJSON(200, R"({"id":")" + id + R"(","name":"Weekly","jobType":"task_creation","enabled":true})");
  api::ScheduledJob job;
  job.id = kID;
  job.name = "Weekly";
  job.jobType = "task_creation";
  // The held job is enabled; enabled: false in a document is only warned about.
  job.enabled = true;

  // A job with a payload: its type cannot change, so whatever type the
  // document names, the payload the job holds is what goes back. It holds
  // a key qv has no field for, which stays: an edited payload goes back as
  // it was read, with only the edited keys changed.
  const std::string plannedID = "1b2c3d4e-2222-4333-8444-555566667777";
  h.service.on("GET", "/api/v1/scheduled-jobs/" + plannedID)
      .replyJSON(200, R"({"id":")" + plannedID + R"(","name":"Weekly","description":"Plan","jobType":"task_creation",)"
                          R"("cronExpression":"*/5 * * * *","timezone":"Europe/Berlin","enabled":true,)"
                          R"("maxRuntimeSeconds":60,"payload":{"title":"Plan the week",)"
                          R"("description":"Look back\nLook ahead\n","tags":["w"],"deadline":"+7d",)"
                          R"("priority":"high"}})");
  api::ScheduledJob planned;
  planned.id = plannedID;
  planned.name = "Weekly";
  planned.description = "Plan";
  planned.jobType = "task_creation";
  planned.cronExpression = "*/5 * * * *";
  planned.timezone = "Europe/Berlin";
  planned.enabled = true;
  planned.maxRuntimeSeconds = 60;
  // The document's payload has no priority. The held payload's priority high reaches the body only
  // when an edited payload is sent.
  planned.payload = {.title = "Plan the week", .description = "Look back\nLook ahead\n", .tags = {"w"},
                     .deadline = "+7d"};
  // Exported with an empty payload, its document still has a payload line under which a case adds
  // keys.
  api::ScheduledJob plannedWithoutPayload = planned;
  plannedWithoutPayload.payload = {};
  const std::string plannedJobs = "/api/v1/scheduled-jobs/" + plannedID;
  const std::string plannedHead =
      R"({"name":"Weekly","description":"Plan","cronExpression":"*/5 * * * *","timezone":"Europe/Berlin",)";
  // The payload reads as the job's own: it is not sent, so the service
  // keeps it whole.
  const Sent plannedKept = {"PUT", plannedJobs, plannedHead + R"("maxRuntimeSeconds":60})"};
  // The base warning; cases add a line feed, or first name the payload keys the kept type does not
  // read.
  const std::string staysTaskCreation =
      "Warning: spec.job_type is not sent: an update cannot change a job's type; the job stays \"task_creation\"";

  h.service.on("GET", "/api/v1/budget/" + id)
      .replyJSON(200, R"({"id":")" + id + R"(","name":"Food","initialAmount":{"amount":500,"currency":"EUR"},)"
                          R"("startsAt":"2025-01-01T00:00:00+02:00",)"
                          R"("plans":[{"amount":{"amount":300,"currency":"EUR"},)"
                          R"("frequency":"monthly","effectiveFrom":"2025-01-01T00:00:00Z","reason":"start"}]})");
  api::Budget budget;
  budget.id = kID;
  budget.name = "Food";
  budget.initialAmount = {500, "EUR"};
  // The budget edits find the starts_at line by this date, and the warning quotes the same date as
  // what the budget keeps.
  budget.startsAt = at("2025-01-01T00:00:00+02:00");
  budget.plans = {{.amount = {300, "EUR"}, .frequency = "monthly", .effectiveFrom = at("2025-01-01T00:00:00Z"),
                   .reason = "start"}};

  const std::string boards = "/api/v1/kanban/boards/" + id;
  const std::string jobs = "/api/v1/scheduled-jobs/" + id;
  const std::string budgets = "/api/v1/budget/" + id;
  // Each case edits an export and expects one update and exactly these warnings, one per line in
  // the order shown.
  const struct {
    std::string name;
    std::string document;
    std::vector<std::pair<std::string, std::string>> edits;
    Sent sent;
    std::string warnings;
  } cases[] = {
      {"a board unedited", apply::applyDocument(board), {}, {"PUT", boards, R"({"name":"Flow"})"}, ""},
      {"a board's type", apply::applyDocument(board), {{"board_type: shared", "board_type: private"}},
       {"PUT", boards, R"({"name":"Flow"})"},
       "Warning: spec.board_type is not sent: an update cannot change a board's type; the board stays \"shared\"\n"},
      {"a job unedited", apply::applyDocument(job), {},
       {"PUT", jobs, R"({"name":"Weekly","maxRuntimeSeconds":0})"}, ""},
      {"a job disabled and retyped", apply::applyDocument(job),
       {{"enabled: true", "enabled: false"}, {"job_type: task_creation", "job_type: database_backup"}},
       {"PUT", jobs, R"({"name":"Weekly","maxRuntimeSeconds":0})"},
       "Warning: spec.job_type is not sent: an update cannot change a job's type; the job stays \"task_creation\"\n"
       "Warning: spec.enabled is not sent: an update cannot enable or disable a job; the job stays enabled\n"},
      {"a job with a payload unedited", apply::applyDocument(planned), {}, plannedKept, ""},
      {"a job's payload edited", apply::applyDocument(planned), {{"Plan the week", "Plan the month"}},
       {"PUT", plannedJobs,
        plannedHead + R"("payload":{"title":"Plan the month","description":"Look back\nLook ahead\n",)"
                      R"("tags":["w"],"deadline":"+7d","priority":"high"},"maxRuntimeSeconds":60})"},
       ""},
      {"a job's type changed to ai_task_summary", apply::applyDocument(planned),
       {{"job_type: task_creation", "job_type: ai_task_summary"}}, plannedKept, staysTaskCreation + "\n"},
      {"a job's type changed to database_backup", apply::applyDocument(planned),
       {{"job_type: task_creation", "job_type: database_backup"}}, plannedKept, staysTaskCreation + "\n"},
      {"a job's type changed to one without a payload of its own", apply::applyDocument(planned),
       {{"job_type: task_creation", "job_type: report_generation"}}, plannedKept, staysTaskCreation + "\n"},
      {"a job's type changed in case only", apply::applyDocument(planned),
       {{"job_type: task_creation", "job_type: Task_Creation"}}, plannedKept, staysTaskCreation + "\n"},
      {"a job retyped with a payload key of the new type beside its own", apply::applyDocument(planned),
       {{"job_type: task_creation", "job_type: ai_task_summary"},
        {"  payload:\n", "  payload:\n    query: \"open\"\n    \"a\\tb\": 1\n"}},
       plannedKept, staysTaskCreation + ", whose payload does not read spec.payload.query or spec.payload.\"a\\tb\"\n"},
      {"a job retyped with a payload only the new type reads", apply::applyDocument(plannedWithoutPayload),
       {{"job_type: task_creation", "job_type: database_backup"},
        {"  payload:\n", "  payload:\n    retention_days: 7\n    data_path: /d\n"}},
       {"PUT", plannedJobs, plannedHead + R"("maxRuntimeSeconds":60})"},
       staysTaskCreation +
           ", whose payload does not read spec.payload.retention_days or spec.payload.data_path\n"
           "Warning: spec.payload is not sent: it reads as empty for a \"task_creation\" job; the job keeps its "
           "payload\n"},
      {"a budget unedited", apply::applyDocument(budget), {}, {"PATCH", budgets, R"({"name":"Food"})"}, ""},
      {"a budget's amount, start and plans", apply::applyDocument(budget),
       {{"amount: 500.00", "amount: 600.00"},
        {"starts_at: 2025-01-01", "starts_at: 2025-02-01"},
        {"frequency: monthly", "frequency: weekly"},
        {"name: \"Food\"", "name: \"Meals\""}},
       {"PATCH", budgets, R"({"name":"Meals"})"},
       "Warning: spec.amount is not sent: an update changes a budget's name only; the budget keeps 500.00 EUR\n"
       "Warning: spec.starts_at is not sent: an update changes a budget's name only; the budget keeps 2025-01-01\n"
       "Warning: spec.plans is not sent: an update changes a budget's name only; the budget keeps its plans\n"},
      {"a budget's plan written as a bare amount on its start date", apply::applyDocument(budget),
       {{"    - amount:\n        amount: 300.00\n        currency: EUR\n",
         "    - amount: {amount: 300, currency: EUR}\n"},
        {"effective_from: \"2025-01-01\"", "effective_from: 2025-01-01T09:00:00Z"}},
       {"PATCH", budgets, R"({"name":"Food"})"}, ""},
  };
  // The plain job sends its name and maxRuntimeSeconds 0, its other fields being empty. Each
  // retyped planned job sends what plannedKept holds. An edited title sends the whole held
  // payload, priority included. In the empty-payload export, keys only database_backup reads are
  // named, and the payload, empty for task_creation, is left out. Edits to a budget's amount,
  // start and plans each warn, and only the new name goes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string document = c.document;
    for (const auto& [from, to] : c.edits) {
      const auto where = document.find(from);
      ASSERT_NE(where, std::string::npos) << from << "\n" << document;
      document.replace(where, from.size(), to);
    }
    // The whole list of changing requests is compared, so an extra write fails the case too.
    EXPECT_EQ(reapply(document), (std::vector<Sent>{c.sent})) << document;
    // Warnings must match exactly, so an unedited export must print none.
    EXPECT_EQ(warnings, c.warnings);
  }
}

TEST_F(RoundTrip, ExpensesIncomesAndProjects) {
  api::Expense e;
  e.id = kID;
  e.amount = 12.5;
  e.currency = "USD";
  e.title = "Lunch";
  // Quotes and a backslash in the description come back escaped in the JSON body.
  e.description = "with \"quotes\" and \\";
  e.budgetId = "b-1";
  e.payByAccount = "123";
  // The +02:00 offset is kept as written, not turned into UTC.
  e.occurredAt = at("2025-06-01T13:45:00+02:00");
  EXPECT_EQ(reapply(apply::applyDocument(e)),
            (std::vector<Sent>{{"PUT", std::string("/api/v1/expense/") + kID,
                                R"({"amount":{"amount":12.5,"currency":"USD"},"budgetId":"b-1","title":"Lunch",)"
                                R"("description":"with \"quotes\" and \\","payByAccount":"123",)"
                                R"("occurredAt":"2025-06-01T13:45:00+02:00"})"}}));

  api::Income i;
  i.id = kID;
  i.amount = 2000;
  i.currency = "CHF";
  i.title = "Salary";
  i.source = "Employer";
  i.accountId = "a-1";
  i.tags = {"work", "2025"};
  // Income goes back with its source, account and tags, with amount and currency sent as one
  // object.
  EXPECT_EQ(reapply(apply::applyDocument(i)),
            (std::vector<Sent>{{"PUT", std::string("/api/v1/income/") + kID,
                                R"({"amount":{"amount":2000,"currency":"CHF"},"title":"Salary","source":"Employer",)"
                                R"("accountId":"a-1","tags":["work","2025"]})"}}));

  // Values a reader would take for structure, a number or nothing at all.
  api::Project p;
  p.id = kID;
  p.name = "qv";
  p.description = "caf\xc3\xa9 \xf0\x9f\x8e\x89 tab\there";
  // Written bare in YAML, a colon with a space or a hash could start a mapping or a comment, and a
  // leading dash could start a list.
  p.cwd = "C: drive/#1";
  p.git_remote_url = "- not a list";
  EXPECT_EQ(reapply(apply::applyDocument(p)),
            (std::vector<Sent>{{"PUT", std::string("/api/v1/projects/") + kID,
                                "{\"name\":\"qv\",\"description\":\"caf\xc3\xa9 \xf0\x9f\x8e\x89 tab\\there\","
                                R"("cwd":"C: drive/#1","git_remote_url":"- not a list"})"}}));
  // A value holding a document marker and a kind line must stay one string: one request goes out,
  // with cwd as written.
  p.cwd = "x\n---\napiVersion: qv/v1\nkind: Project\nspec:\n  name: injected";
  // A value that reads as a number must come back as the string 42.
  p.git_remote_url = "42";
  auto injected = reapply(apply::applyDocument(p));
  ASSERT_EQ(injected.size(), 1u);
  EXPECT_EQ(injected[0].body,
            "{\"name\":\"qv\",\"description\":\"caf\xc3\xa9 \xf0\x9f\x8e\x89 tab\\there\","
            R"("cwd":"x\n---\napiVersion: qv/v1\nkind: Project\nspec:\n  name: injected","git_remote_url":"42"})");
}

// An export sent back unedited moves no time and rounds no amount: a date
// alone is written only for midnight UTC, which is what it reads back as.
TEST_F(RoundTrip, TimesAndAmountsComeBackAsTheyWere) {
  // Each time is written as the document shows it and sent as the reader parses it. Only midnight
  // at offset zero, given as Z or +00:00, is written as a date and read back as midnight Z. Other
  // offsets and fractional seconds are kept.
  const struct {
    const char* time;
    const char* written;
    const char* sent;
  } times[] = {
      {"2026-03-01T23:30:00-05:00", "2026-03-01T23:30:00-05:00", "2026-03-01T23:30:00-05:00"},
      {"2026-03-01T00:00:00Z", "2026-03-01", "2026-03-01T00:00:00Z"},
      {"2026-03-01T00:00:00+00:00", "2026-03-01", "2026-03-01T00:00:00Z"},
      {"2026-03-01T00:00:00+01:00", "2026-03-01T00:00:00+01:00", "2026-03-01T00:00:00+01:00"},
      {"2026-02-28T23:00:00-01:00", "2026-02-28T23:00:00-01:00", "2026-02-28T23:00:00-01:00"},
      {"2026-03-01T00:00:00.5Z", "2026-03-01T00:00:00.5Z", "2026-03-01T00:00:00.5Z"},
      {"2026-03-01T09:15:30.123456789+05:30", "2026-03-01T09:15:30.123456789+05:30",
       "2026-03-01T09:15:30.123456789+05:30"},
  };
  for (const auto& t : times) {
    SCOPED_TRACE(t.time);
    api::Task task;
    task.id = kTask;
    task.title = "T";
    task.kickoff = at(t.time);
    task.deadline = at(t.time);
    const std::string document = apply::applyDocument(task);
    // Kickoff and deadline hold one value, so both lines must show the same written form, one
    // after the other.
    EXPECT_NE(document.find(std::string("\nkickoff: ") + t.written + "\ndeadline: " + t.written + "\n"),
              std::string::npos)
        << document;
    // The markdown task update is a POST to the task's path, carrying only the title and the two
    // times.
    EXPECT_EQ(reapply(document, true),
              (std::vector<Sent>{{"POST", std::string("/api/v1/todolist/") + kTask,
                                  std::string(R"({"title":"T","kickoff":")") + t.sent + R"(","deadline":")" + t.sent +
                                      R"("})"}}));

    // Expenses and incomes carry their time the same way.
    const auto finance = [&](auto record, const std::string& path) {
      SCOPED_TRACE(path);
      record.id = kID;
      record.amount = 1;
      record.currency = "USD";
      record.occurredAt = at(t.time);
      EXPECT_EQ(reapply(apply::applyDocument(record)),
                (std::vector<Sent>{{"PUT", "/api/v1/" + path + "/" + kID,
                                    std::string(R"({"amount":{"amount":1,"currency":"USD"},"occurredAt":")") + t.sent +
                                        R"("})"}}));
    };
    finance(api::Expense{}, "expense");
    finance(api::Income{}, "income");
  }

  // Amounts are written with at least two decimals, and sent as the expected JSON shows. For
  // example, 12.5 is written 12.50 and sent 12.5, 1e-7 is written 0.0000001 and sent 1e-07, and
  // 1e21 is written with all its digits plus .00 and sent 1e+21.
  const struct {
    double amount;
    const char* written;
    const char* sent;
  } amounts[] = {
      {12.345, "12.345", "12.345"},  {12.5, "12.50", "12.5"},       {-3, "-3.00", "-3"},
      {0.1, "0.10", "0.1"},          {0.001, "0.001", "0.001"},     {19.99, "19.99", "19.99"},
      {1234567.891, "1234567.891", "1234567.891"}, {0.30000000000000004, "0.30000000000000004", "0.30000000000000004"},
      {1e-7, "0.0000001", "1e-07"},  {1e21, "1000000000000000000000.00", "1e+21"},
  };
  for (const auto& a : amounts) {
    SCOPED_TRACE(a.written);
    api::Expense e;
    e.id = kID;
    e.amount = a.amount;
    e.currency = "KWD";
    const std::string document = apply::applyDocument(e);
    // The written form must appear as a whole amount line in the document.
    EXPECT_NE(document.find(std::string("\n    amount: ") + a.written + "\n"), std::string::npos) << document;
    EXPECT_EQ(reapply(document), (std::vector<Sent>{{"PUT", std::string("/api/v1/expense/") + kID,
                                                     std::string(R"({"amount":{"amount":)") + a.sent +
                                                         R"(,"currency":"KWD"}})"}}));
    api::Account account;
    account.id = kID;
    account.name = "A";
    account.balance = {a.amount, "KWD"};
    // An account balance goes through the same writing and reading of amounts as an expense.
    EXPECT_EQ(reapply(apply::applyDocument(account)),
              (std::vector<Sent>{{"PUT", std::string("/api/v1/account/") + kID,
                                  std::string(R"({"name":"A","balance":{"amount":)") + a.sent +
                                      R"(,"currency":"KWD"}})"}}));
  }
}

TEST_F(RoundTrip, AgentLayer) {
  api::Agent a;
  a.id = kID;
  a.name = "reviewer";
  a.display_name = "Code Reviewer";
  a.triggers = {"on"};
  // The skill 1.0 must stay a string.
  a.skills = {"review", "1.0"};
  a.default_daemon_id = "d-1";
  a.agent_cli_id = "cli-1";
  // The prompt's leading spaces, blank line and final line feed come back unchanged.
  a.prompt = "  Indented first line\nthen\n\nmore\n";
  EXPECT_EQ(reapply(apply::applyDocument(a)),
            (std::vector<Sent>{{"PUT", std::string("/api/v1/agents/") + kID,
                                R"({"name":"reviewer","display_name":"Code Reviewer",)"
                                R"("prompt":"  Indented first line\nthen\n\nmore\n","skills":["review","1.0"],)"
                                R"("triggers":["on"],"default_daemon_id":"d-1","agent_cli_id":"cli-1"})"}}));

  api::Skill s;
  s.id = kID;
  s.name = "review";
  s.description = "Reviews";
  s.tags = {"code"};
  // Multi-line texts come back byte for byte: CR LF, no final line feed,
  // more than one.
  s.content = "# Review\n\n\tTabbed\r\nwith CRLF";
  EXPECT_EQ(reapply(apply::applyDocument(s)),
            (std::vector<Sent>{{"PUT", std::string("/api/v1/skills/") + kID,
                                R"({"name":"review","description":"Reviews","content":"# Review\n\n\tTabbed\r\nwith CRLF",)"
                                R"("tags":["code"]})"}}));

  api::Prompt p;
  p.id = kID;
  p.label = "Standup";
  p.template_ = "Hi {{name}}\x1b[0m\n";
  p.tags = {"daily"};
  EXPECT_EQ(reapply(apply::applyDocument(p)),
            (std::vector<Sent>{{"PUT", std::string("/api/v1/prompts/") + kID,
                                R"({"label":"Standup","template":"Hi {{name}}\u001b[0m\n","tags":["daily"]})"}}));

  api::ScheduledJob j;
  j.id = kID;
  j.name = "Weekly";
  j.description = "Plan";
  j.jobType = "task_creation";
  j.cronExpression = "*/5 * * * *";
  j.timezone = "Europe/Berlin";
  j.maxRuntimeSeconds = 60;
  j.enabled = true;
  // A deadline of 7 stays the string 7, and the description's two final line feeds are kept.
  j.payload = {.title = "Plan the week", .description = "Look back\nLook ahead\n\n", .tags = {"w"}, .deadline = "7"};
  EXPECT_EQ(reapply(apply::applyDocument(j)),
            (std::vector<Sent>{{"PUT", std::string("/api/v1/scheduled-jobs/") + kID,
                                R"({"name":"Weekly","description":"Plan","cronExpression":"*/5 * * * *",)"
                                R"("timezone":"Europe/Berlin","payload":{"title":"Plan the week",)"
                                R"("description":"Look back\nLook ahead\n\n","tags":["w"],"deadline":"7"},)"
                                R"("maxRuntimeSeconds":60})"}}));

  api::AgentCLI cli;
  cli.id = kID;
  cli.name = "claude";
  std::ostringstream out;
  apply::ApplyContext ctx;
  ctx.connect = [] { return cmd::clientFor(config::Selection{}); };
  ctx.out = &out;
  // No applier reads AgentCLI, so the YAML apply refuses it and names it as document 1.
  auto refused = apply::applyYAMLContent(apply::applyDocument(cli), ctx);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "errors applying YAML:\n  document 1: unsupported kind: AgentCLI");
}

TEST_F(RoundTrip, MarkdownTasksNotesAndComments) {
  api::Task t;
  t.id = kTask;
  // A title holding a line feed and an id line must not change which task is updated. It is sent
  // with the line feed turned into a space, and the update still goes to kTask.
  t.title = "Looks harmless\nid: 99999999-0000-0000-0000-000000000000";
  t.status = "in-progress";
  t.tags = {"ops", "q3"};
  t.kickoff = at("2025-02-28T08:00:00Z");
  t.deadline = at("2025-03-01T23:30:00-05:00");
  // Dashes between blank lines in the description stay description text.
  t.description = "Steps\n\n---\n\nDone: soon";
  EXPECT_EQ(reapply(apply::applyDocument(t), true),
            (std::vector<Sent>{{"POST", std::string("/api/v1/todolist/") + kTask,
                                R"({"title":"Looks harmless id: 99999999-0000-0000-0000-000000000000",)"
                                R"("description":"Steps\n\n---\n\nDone: soon","status":"in-progress",)"
                                R"("tags":["ops","q3"],"kickoff":"2025-02-28T08:00:00Z",)"
                                R"("deadline":"2025-03-01T23:30:00-05:00"})"}}));

  api::Note n;
  n.id = "n0000000-0000-4000-8000-000000000001";
  n.task_id = kTask;
  n.content = "Measured: 40 ms";
  // A note's export updates that note with a POST to its path under the task.
  EXPECT_EQ(reapply(apply::applyDocument(n), true),
            (std::vector<Sent>{{"POST", std::string("/api/v1/todolist/") + kTask + "/notes/" + n.id,
                                R"({"content":"Measured: 40 ms"})"}}));

  // Named by comment_id, a re-applied comment updates itself; under `id` it
  // would have become a note.
  api::Comment c;
  c.id = "c0000000-0000-4000-8000-000000000001";
  c.content = "Still realistic?";
  // The quoted text has a line feed, yet only the content goes back on an update.
  c.quoted_text = "ship\nby Friday";
  // commentApplyDocument takes the task ID beside the comment, and the update path is built from
  // both.
  EXPECT_EQ(reapply(apply::commentApplyDocument(c, kTask), true),
            (std::vector<Sent>{{"PUT", std::string("/api/v1/todolist/") + kTask + "/comments/" + c.id,
                                R"({"content":"Still realistic?"})"}}));
}

// The reader takes the white space around a body off, so a description or
// note that ends in blank lines or spaces comes back without them: against
// the text the service holds, that is no change and is not sent. A body
// edited in its words is sent as it reads.
TEST_F(RoundTrip, ABodyThatDiffersOnlyInItsTrailingBlankLinesIsNotSent) {
  const std::string taskPath = std::string("/api/v1/todolist/") + kTask;
  const std::string noteID = "n0000000-0000-4000-8000-000000000001";
  const std::string notePath = "/api/v1/notes/" + noteID;
  // Each held body ends in a different kind of whitespace: blank lines, trailing spaces, or a tab.
  for (const std::string held : {"Steps\n\n- one\n\n\n", "Steps\n\n- one  \n \n", "Steps\n\n- one\t\n"}) {
    SCOPED_TRACE(held);
    api::Task t;
    t.id = kTask;
    t.title = "Plan";
    t.status = "todo";
    t.description = held;
    // The service holds the body with its trailing whitespace, encoded as a JSON string by
    // api::wire::toText.
    h.service.on("GET", taskPath)
        .replyJSON(200, R"({"id":")" + t.id + R"(","title":"Plan","status":"todo","description":)" +
                            api::wire::toText(held).value() + "}");
    // Title and status go back, while the description, equal to the held one once trimmed, is left
    // out.
    EXPECT_EQ(reapply(apply::applyDocument(t), true),
              (std::vector<Sent>{{"POST", taskPath, R"({"title":"Plan","status":"todo"})"}}));
    std::string edited = apply::applyDocument(t);
    // Changing one word makes the trimmed description differ, so it is sent, without its trailing
    // whitespace.
    edited.replace(edited.find("- one"), 5, "- two");
    EXPECT_EQ(reapply(edited, true),
              (std::vector<Sent>{{"POST", taskPath, R"({"title":"Plan","description":"Steps\n\n- two","status":"todo"})"}}));
    // With nothing but its body, an unedited document sends no update.
    EXPECT_EQ(reapply(std::string("---\nid: ") + kTask + "\n---\n" + held, true), std::vector<Sent>{});

    api::Note n;
    n.id = noteID;
    n.task_id = kTask;
    n.content = held;
    // The note is read at its own path, and the held content is weighed against the document's.
    h.service.on("GET", notePath)
        .replyJSON(200, R"({"id":")" + noteID + R"(","task_id":")" + kTask + R"(","content":)" +
                            api::wire::toText(held).value() + "}");
    // An unedited note sends nothing, since its content is the only field it would send.
    EXPECT_EQ(reapply(apply::applyDocument(n), true), std::vector<Sent>{});
    edited = apply::applyDocument(n);
    edited.replace(edited.find("- one"), 5, "- two");
    // The edited note posts its trimmed content to the note's path under its task.
    EXPECT_EQ(reapply(edited, true),
              (std::vector<Sent>{{"POST", taskPath + "/notes/" + noteID, R"({"content":"Steps\n\n- two"})"}}));
  }
}

}  // namespace
