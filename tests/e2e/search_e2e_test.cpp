// grep, query, query board, query help and update-workspace-status as a user
// runs them: how flags become the request (query string or JSON body), what
// prints for results, empty results and failures, and the column preview.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/service_run.h"

namespace {

using e2e::expectFailure;
using e2e::expectSuccess;
using e2e::Sent;
using e2e::taskJSON;
using testing_support::RecordedRequest;
using testing_support::Reply;

const std::string A = "aaaaaaaa-1111-4111-8111-111111111111";
const std::string B = "bbbbbbbb-2222-4222-8222-222222222222";
const std::string kRefused = R"({"message":"refused"})";

// Two tasks and the table they print as.
const std::string kTwoTasks =
    taskJSON(A, "Fix login", "todo", R"(["bug","auth"])") + "," + taskJSON(B, "Login page polish", "in-progress");
const std::string kTable =
    "ID        STATUS       TITLE              TAGS\n"
    "--        ------       -----              ----\n"
    "aaaaaaaa  todo         Fix login          bug, auth\n"
    "bbbbbbbb  in-progress  Login page polish  \n";

class Search : public e2e::ServiceRun {};

// --- grep task ----------------------------------------------------------------

TEST_F(Search, GrepTurnsWordsAndFlagsIntoOneQueryString) {
  struct Case {
    std::vector<std::string> args;  // after "grep task"
    std::string query;              // the raw query of the request
  };
  const std::vector<Case> cases = {
      {{"fix", "login"}, "search=fix+login&limit=50&sortOrder=desc"},
      {{"x", "--status", "todo,done", "--status", "archived"},
       "search=x&limit=50&status=todo&status=done&status=archived&sortOrder=desc"},
      {{"x", "--tags", "a,b", "--sort", "updated_at", "--order", "asc", "--limit", "10"},
       "search=x&limit=10&tags=a&tags=b&sortBy=updated_at&sortOrder=asc"},
      {{"a&b=c", "50%"}, "search=a%26b%3Dc+50%25&limit=50&sortOrder=desc"},
      {{"x", "--limit", "0", "--order", ""}, "search=x"},
  };
  service.on("GET", "/api/v1/todolist/paginated").replyJSON(200, R"({"items":[],"total":0})");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    service.clearRequests();
    std::vector<std::string> args = {"grep", "task"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectSuccess(run(args), "No tasks found.\n");
    EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"GET", "/api/v1/todolist/paginated?" + c.query, ""}}));
  }
}

TEST_F(Search, GrepPrintsTheTableAndTheTotalWithAHintWhenThereIsMore) {
  struct Case {
    std::string reply;
    std::string out;
  };
  const std::vector<Case> cases = {
      {R"({"items":[)" + kTwoTasks + R"(],"total":120,"hasMore":true,"nextCursor":"c2"})",
       kTable + "\nFound 120 tasks (showing 2, use --limit to see more)\n"},
      {R"({"items":[)" + kTwoTasks + R"(],"total":2,"hasMore":false})", kTable + "\nFound 2 tasks\n"},
      {R"({"items":[],"total":0,"hasMore":false})", "No tasks found.\n"},
      {R"({"total":0})", "No tasks found.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    service.clearRequests();
    service.on("GET", "/api/v1/todolist/paginated").replyJSON(200, c.reply);
    expectSuccess(run({"grep", "t", "login"}), c.out);
    // Only the first page is read, even when the service offers another.
    EXPECT_EQ(service.requestCount(), 1u);
  }
  service.on("GET", "/api/v1/todolist/paginated").replyJSON(500, kRefused);
  expectFailure(run({"grep", "task", "login"}), "failed to search tasks: API error: refused");
  expectFailure(runUnconfigured({"grep", "task", "login"}),
                "not logged in. Run 'qv login' first or set QV_API_KEY environment variable");
}

// --- query --------------------------------------------------------------------

TEST_F(Search, QueryWithoutArgumentsPrintsItsHelpWithoutConfiguration) {
  auto help = runUnconfigured({"query", "--help"});
  ASSERT_EQ(help.exitCode, 0);
  ASSERT_TRUE(help.out.starts_with("Query tasks using SQL-like filtering syntax.\n")) << help.out;
  expectSuccess(runUnconfigured({"query"}), help.out);
}

TEST_F(Search, QueryPassesTheTextOnAndSendsASortOnlyWithSort) {
  struct Case {
    std::vector<std::string> args;  // after "query"
    std::string body;
  };
  const std::string q = "status = 'todo' AND title ILIKE '%bug%'";
  const std::string qJSON = R"("status = 'todo' AND title ILIKE '%bug%'")";
  const std::vector<Case> cases = {
      {{q}, R"({"query":)" + qJSON + R"(,"page":1,"pageSize":50})"},
      {{q, "--order", "asc"}, R"({"query":)" + qJSON + R"(,"page":1,"pageSize":50})"},
      {{q, "--sort", "title", "--order", "asc"},
       R"({"query":)" + qJSON + R"(,"sort":{"column":"title","direction":"asc"},"page":1,"pageSize":50})"},
      {{q, "--sort", "deadline"},
       R"({"query":)" + qJSON + R"(,"sort":{"column":"deadline","direction":"desc"},"page":1,"pageSize":50})"},
      {{q, "--page", "0", "--limit", "-1"}, R"({"query":)" + qJSON + R"(,"page":0,"pageSize":-1})"},
      {{"not \"parsed\" here"}, R"({"query":"not \"parsed\" here","page":1,"pageSize":50})"},
  };
  service.on("POST", "/api/v1/todolist/query").replyJSON(200, R"({"data":[],"total":0})");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    service.clearRequests();
    std::vector<std::string> args = {"query"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectSuccess(run(args), "No tasks found.\n");
    EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"POST", "/api/v1/todolist/query", c.body}}));
  }
}

TEST_F(Search, QueryPrintsTheTableAndThePageTheServiceReports) {
  service.on("POST", "/api/v1/todolist/query")
      .replyJSON(200, R"({"data":[)" + kTwoTasks + R"(],"total":7,"page":2,"pageSize":2,"totalPages":4})");
  expectSuccess(run({"query", "status != 'done'", "--page", "2", "--limit", "2"}),
                kTable + "\nShowing 2 of 7 tasks (page 2/4)\n");

  service.on("POST", "/api/v1/todolist/query").replyJSON(400, R"({"error":"syntax error near 'x'"})");
  expectFailure(run({"query", "x"}), "failed to query tasks: API error: syntax error near 'x'");
}

// --- query help -----------------------------------------------------------------

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(text.substr(start, nl - start));
  }
  return lines;
}

TEST_F(Search, QueryHelpPrintsTheReferenceInUnderlinedSectionsWithoutConfiguration) {
  auto result = runUnconfigured({"query", "help", "ignored", "words"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string& out = result.out;
  EXPECT_TRUE(out.starts_with("\nQUERY SYNTAX REFERENCE\n======================\n\n"
                              "The query command supports SQL-like filtering syntax for searching tasks.\n\n"
                              "OPERATORS\n---------\n  =              Equal to\n"))
      << out;
  EXPECT_TRUE(out.ends_with("\n\nTIPS\n----\n1. Always quote string values with single quotes: 'value'\n"
                            "2. Use ILIKE instead of LIKE for case-insensitive searches\n"
                            "3. Combine multiple conditions with AND/OR for precise filtering\n"
                            "4. Custom metadata fields let you query any data you've stored on tasks\n"
                            "5. Use parentheses to group complex expressions\n\n"))
      << out;
  EXPECT_EQ(out.find("\n\n\n"), std::string::npos) << "blocks are separated by exactly one empty line";

  // Every section heading is underlined to its own length, in this order.
  const std::vector<std::string> headings = {"QUERY SYNTAX REFERENCE", "OPERATORS", "LOGICAL OPERATORS",
                                             "BUILT-IN FIELDS", "CUSTOM FIELDS", "PATTERN MATCHING",
                                             "DATE FORMATS", "EXAMPLES", "FLAGS", "TIPS"};
  std::vector<std::string> found;
  auto lines = splitLines(out);
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& under = lines[i + 1];
    if (!under.empty() && under.find_first_not_of("=-") == std::string::npos) {
      EXPECT_EQ(under.size(), lines[i].size()) << lines[i];
      found.push_back(lines[i]);
    }
  }
  EXPECT_EQ(found, headings);

  const std::vector<std::string> samples = {
      "\nCUSTOM FIELDS\n-------------\nYou can also query custom fields using the cf. prefix:\n\n"
      "  cf.priority      Custom priority field\n",
      "  check_in_count Number of check-ins (integer)\n",
      "  %text      Matches anything ending with \"text\"\n",
      "  '2024-12-31T23:59:59Z'    Date and time with timezone\n",
      "\nEXAMPLES\n--------\n\nBasic Filtering:\n",
      "  qv query \"title ILIKE '%urgent%'\"              # Case-insensitive\n",
      "  qv query \"(status = 'todo' OR status = 'doing') AND deadline < '2024-12-31'\"\n",
      "  --order string   Sort direction: asc or desc (default: desc)\n",
  };
  for (const auto& sample : samples) EXPECT_NE(out.find(sample), std::string::npos) << sample;
}

// --- update-workspace-status --------------------------------------------------------

TEST_F(Search, WorkspaceStatusSendsEachKnownStatusForTheSessionAsTyped) {
  service.onPrefix("POST", "/api/v1/workspace/sessions/").reply(200, "{}");
  for (const std::string status : {"pending", "running", "planning", "awaiting_input", "stopped", "exited"}) {
    SCOPED_TRACE(status);
    service.clearRequests();
    expectSuccess(run({"update-workspace-status", "abc", status}),
                  "Session abc status updated to \"" + status + "\"\n");
    EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"POST", "/api/v1/workspace/sessions/abc/status",
                                                      R"({"status":")" + status + R"("})"}}));
  }
  service.onPrefix("POST", "/api/v1/workspace/sessions/").replyJSON(500, kRefused);
  expectFailure(run({"update-workspace-status", "abc", "running"}),
                "failed to update session status: API error: refused");
}

TEST_F(Search, WorkspaceStatusRefusesAnUnknownStatusBeforeReadingTheConfiguration) {
  for (const std::string status : {"RUNNING", "Running", "done", "", "running "}) {
    SCOPED_TRACE(status);
    expectFailure(runUnconfigured({"update-workspace-status", "abc", status}),
                  "invalid status \"" + status +
                      "\": must be one of pending, running, planning, awaiting_input, stopped, exited");
  }
  expectFailure(runUnconfigured({"update-workspace-status", "abc", "running"}),
                "not logged in. Run 'qv login' first or set QV_API_KEY environment variable");
  EXPECT_EQ(service.requestCount(), 0u);
}

}  // namespace
