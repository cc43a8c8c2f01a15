// grep, query, query board, query help and update-workspace-status as a user
// runs them: how flags become the request (query string or JSON body), what
// prints for results, empty results and failures, and the column preview.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/service_run.h"

namespace search_e2e_test {

using e2e::expectFailure;
using e2e::expectSuccess;
using e2e::ids::A;
using e2e::ids::B;
using e2e::ids::kBoardID;
using e2e::Sent;
using e2e::taskJSON;
using e2e::v1;
using testing_support::RecordedRequest;
using testing_support::Reply;

const std::string kRefused = R"({"message":"refused"})";

// Two tasks and the table they print as.
const std::string kTwoTasks =
    taskJSON(A, "Fix login", "todo", R"(["bug","auth"])") + "," + taskJSON(B, "Login page polish", "in-progress");
const std::string kTable =
    "ID        STATUS       TITLE              TAGS\n"
    "--        ------       -----              ----\n"
    "aaaaaaaa  todo         Fix login          bug, auth\n"
    "bbbbbbbb  in-progress  Login page polish  \n";

// Adds nothing to ServiceRun, so each test gets its own fake service and the run helpers.
class Search : public e2e::ServiceRun {};

// --- grep task ----------------------------------------------------------------

TEST_F(Search, GrepTurnsWordsAndFlagsIntoOneQueryString) {
  struct Case {
    std::vector<std::string> args;  // after "grep task"
    std::string query;              // the raw query of the request
  };
  // Parameter order is fixed: search, limit, then status, tags, sortBy and sortOrder. Defaults are
  // limit 50 and sortOrder desc. A repeated or comma-separated --status or --tags becomes one
  // parameter per value, in order. Words are joined with "+", and '&', '=' and '%' are
  // percent-encoded. A limit of 0 and an empty order drop both parameters, so only search is left.
  const std::vector<Case> cases = {
      {{"fix", "login"}, "search=fix+login&limit=50&sortOrder=desc"},
      {{"x", "--status", "todo,done", "--status", "archived"},
       "search=x&limit=50&status=todo&status=done&status=archived&sortOrder=desc"},
      {{"x", "--tags", "a,b", "--sort", "updated_at", "--order", "asc", "--limit", "10"},
       "search=x&limit=10&tags=a&tags=b&sortBy=updated_at&sortOrder=asc"},
      {{"a&b=c", "50%"}, "search=a%26b%3Dc+50%25&limit=50&sortOrder=desc"},
      {{"x", "--limit", "0", "--order", ""}, "search=x"},
  };
  // One empty reply serves every case, which is why each run prints only "No tasks found.".
  service.on("GET", v1("/todolist/paginated")).replyJSON(200, R"({"items":[],"total":0})");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Clears only the record of requests, so sent() sees this run alone while the route stays
    // scripted.
    service.clearRequests();
    std::vector<std::string> args = {"grep", "task"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectSuccess(run(args), "No tasks found.\n");
    // Compares the raw target, so the encoding and the order of the parameters are checked
    // exactly.
    EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"GET", v1("/todolist/paginated?") + c.query, ""}}));
  }
}

TEST_F(Search, GrepPrintsTheTableAndTheTotalWithAHintWhenThereIsMore) {
  struct Case {
    std::string reply;
    std::string out;
  };
  // The count after "showing" is the number of items, 2, while "Found" uses the reply's total. The
  // hint appears when hasMore is true. A reply with no items key prints the same as an empty list.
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
    // Each case scripts its own reply before its run.
    service.on("GET", v1("/todolist/paginated")).replyJSON(200, c.reply);
    expectSuccess(run({"grep", "t", "login"}), c.out);
    // Only the first page is read, even when the service offers another.
    EXPECT_EQ(service.requestCount(), 1u);
  }
  // A 500 reply's "message" field becomes the text after "API error:".
  service.on("GET", v1("/todolist/paginated")).replyJSON(500, kRefused);
  expectFailure(run({"grep", "task", "login"}), "failed to search tasks: API error: refused");
  // With no QV_API_KEY the command fails with the login hint instead of the service error.
  expectFailure(runUnconfigured({"grep", "task", "login"}),
                "not logged in. Run 'qv login' first or set QV_API_KEY environment variable");
}

// --- query --------------------------------------------------------------------

TEST_F(Search, QueryWithoutArgumentsPrintsItsHelpWithoutConfiguration) {
  // Help needs no credential, and its text is the reference that the bare command must match.
  auto help = runUnconfigured({"query", "--help"});
  ASSERT_EQ(help.exitCode, 0);
  ASSERT_TRUE(help.out.starts_with("Query tasks using SQL-like filtering syntax.\n")) << help.out;
  // "query" with no text is not an error: it prints the same help and exits 0.
  expectSuccess(runUnconfigured({"query"}), help.out);
}

TEST_F(Search, QueryPassesTheTextOnAndSendsASortOnlyWithSort) {
  struct Case {
    std::vector<std::string> args;  // after "query"
    std::string body;
  };
  const std::string q = "status = 'todo' AND title ILIKE '%bug%'";
  // The single quotes and '%' pass into the JSON body unchanged.
  const std::string qJSON = R"("status = 'todo' AND title ILIKE '%bug%'")";
  // --order alone sends no sort, and --sort without --order gets direction desc. A page of 0 and a
  // limit of -1 are sent as given. Double quotes in the text are escaped in the body.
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
  service.on("POST", v1("/todolist/query")).replyJSON(200, R"({"data":[],"total":0})");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    service.clearRequests();
    std::vector<std::string> args = {"query"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectSuccess(run(args), "No tasks found.\n");
    // The body is compared as text, so key order (query, sort, page, pageSize) is part of what is
    // checked.
    EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"POST", v1("/todolist/query"), c.body}}));
  }
}

TEST_F(Search, QueryPrintsTheTableAndThePageTheServiceReports) {
  service.on("POST", v1("/todolist/query"))
      .replyJSON(200, R"({"data":[)" + kTwoTasks + R"(],"total":7,"page":2,"pageSize":2,"totalPages":4})");
  // "Showing 2 of 7" counts the returned items against the reply's total, and "page 2/4" is the
  // reply's page and totalPages.
  expectSuccess(run({"query", "status != 'done'", "--page", "2", "--limit", "2"}),
                kTable + "\nShowing 2 of 7 tasks (page 2/4)\n");

  // This reply carries its text under "error" instead of "message", and that text still reaches
  // the failure.
  service.on("POST", v1("/todolist/query")).replyJSON(400, R"({"error":"syntax error near 'x'"})");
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
  // Words after "help" are ignored, and no configuration is needed.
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
  // A triple newline would mean two empty lines in a row.
  EXPECT_EQ(out.find("\n\n\n"), std::string::npos) << "blocks are separated by exactly one empty line";

  // Every section heading is underlined to its own length, in this order.
  const std::vector<std::string> headings = {"QUERY SYNTAX REFERENCE", "OPERATORS", "LOGICAL OPERATORS",
                                             "BUILT-IN FIELDS", "CUSTOM FIELDS", "PATTERN MATCHING",
                                             "DATE FORMATS", "EXAMPLES", "FLAGS", "TIPS"};
  std::vector<std::string> found;
  auto lines = splitLines(out);
  // The bound keeps lines[i + 1] valid and skips the loop for fewer than two lines.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    const std::string& under = lines[i + 1];
    // A line made only of '=' and '-' counts as an underline. The empty check is needed because
    // find_first_not_of on an empty line also returns npos.
    if (!under.empty() && under.find_first_not_of("=-") == std::string::npos) {
      // The underline must match its heading's length, for example "OPERATORS" and "---------",
      // both 9 characters.
      EXPECT_EQ(under.size(), lines[i].size()) << lines[i];
      found.push_back(lines[i]);
    }
  }
  // Comparing whole vectors also fails on an extra underlined line or a heading out of order.
  EXPECT_EQ(found, headings);

  // Fragments found anywhere in the output, each pinning the wording and column alignment of a few
  // lines.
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

// --- query board ----------------------------------------------------------------

const std::string kBoardPath = v1("/kanban/boards/") + kBoardID;
// Column names chosen so that "do" matches all three, "DONE" matches only Done, and "to d" matches
// only To Do.
const std::string kBoard = R"({"id":")" + kBoardID + R"(","name":"Main","columns":[)"
                           R"({"id":"c1","name":"To Do","query":"status = 'todo'"},)"
                           R"({"id":"c2","name":"Doing","query":"status = 'in-progress'"},)"
                           R"({"id":"c3","name":"Done","query":"status = 'done'"}]})";

// Uses page_size, unlike the query command's pageSize. The query is inserted without JSON
// escaping, so it suits only texts without double quotes or backslashes.
std::string boardQueryBody(const std::string& query, int page, int pageSize) {
  return R"({"query":")" + query + R"(","page":)" + std::to_string(page) + R"(,"page_size":)" +
         std::to_string(pageSize) + "}";
}

class QueryBoard : public e2e::ServiceRun {
 protected:
  // Scripts the board before every test, so a test only adds or overrides the routes it needs.
  void SetUp() override { scriptBoard(); }

  // The board Main, found by name in the board list or by its ID.
  void scriptBoard() {
    // The list that a lookup by board name reads. Only the owned list holds Main.
    service.on("GET", v1("/kanban/boards"))
        .replyJSON(200, R"({"owned_boards":[{"id":")" + kBoardID + R"(","name":"Main"}],"shared_boards":[]})");
    service.on("GET", kBoardPath).replyJSON(200, kBoard);
  }

  // Answers each column's query by what it asks for: two of twelve to-do
  // tasks (one with a long title), a failure for the doing column, nothing done.
  void scriptColumns(const std::string& todoTitle = "Fix login") {
    // A total of 12 against 2 returned tasks is what yields "... and 10 more" in the preview.
    const std::string todo = R"({"data":[)" + taskJSON(A, todoTitle, "todo", R"(["bug","auth"])") + "," +
                             taskJSON(B, "A title that is much longer than forty bytes", "todo") +
                             R"(],"total":12,"page":1})";
    service.on("POST", kBoardPath + "/query").respond([todo](const RecordedRequest& request) {
      if (request.body.find("'todo'") != std::string::npos) return Reply::json(200, todo);
      if (request.body.find("'in-progress'") != std::string::npos) return Reply::json(500, kRefused);
      // Any other column, here Done, gets an empty page.
      return Reply::json(200, R"({"data":[],"total":0,"page":1})");
    });
  }
};

TEST_F(QueryBoard, WithoutQueryOrColumnPreviewsEveryColumnAndReportsFailuresInPlace) {
  scriptColumns();
  // The long title is cut to 37 characters plus "...", 40 in all. Tags print as "#bug #auth". The
  // failed column shows "(error)" and its message instead of a count, and Done shows "(0)" with no
  // rows.
  const std::string preview =
      "\n── To Do (12) ──\n"
      "  aaaaaaaa  Fix login  #bug #auth\n"
      "  bbbbbbbb  A title that is much longer than fort...\n"
      "  ... and 10 more\n"
      "\n── Doing (error) ──\n"
      "  Failed to fetch tasks: API error: refused\n"
      "\n── Done (0) ──\n";
  struct Case {
    std::vector<std::string> flags;
    int previewSize;
  };
  // A preview asks for at most 10 tasks per column: --limit only lowers that (3), never raises it
  // (50 still gives 10). --page is ignored, and page 1 is always requested.
  const std::vector<Case> cases = {{{}, 10}, {{"--limit", "50"}, 10}, {{"--limit", "3"}, 3}, {{"--page", "4"}, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    service.clearRequests();
    // "MAIN" finds the board named Main, so the name lookup ignores case and fetches the board
    // list first.
    std::vector<std::string> args = {"query", "board", "MAIN"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // Every column is shown, and the one that failed fails the run.
    e2e::expectPartialFailure(run(args), preview, R"(the tasks of 1 of 3 columns could not be fetched: "Doing")");
    // Every column is queried in board order, including those after the failed Doing column.
    EXPECT_EQ(e2e::sent(service),
              (std::vector<Sent>{
                  {"GET", v1("/kanban/boards"), ""},
                  {"GET", kBoardPath, ""},
                  {"POST", kBoardPath + "/query", boardQueryBody("status = 'todo'", 1, c.previewSize)},
                  {"POST", kBoardPath + "/query", boardQueryBody("status = 'in-progress'", 1, c.previewSize)},
                  {"POST", kBoardPath + "/query", boardQueryBody("status = 'done'", 1, c.previewSize)},
              }));
  }
}

TEST_F(QueryBoard, ABoardWithoutColumnsPreviewsNothing) {
  // Overrides the board that SetUp scripted with one that has no columns.
  service.on("GET", kBoardPath).replyJSON(200, R"({"id":")" + kBoardID + R"(","name":"Main","columns":[]})");
  expectSuccess(run({"query", "board", kBoardID}), "");
  // A full ID skips the board list, and with no columns nothing is queried.
  EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"GET", kBoardPath, ""}}));
}

TEST_F(QueryBoard, AQueryRunsWithPageAndLimitAndCountsPagesFromTheLimit) {
  struct Case {
    int total;
    std::vector<std::string> flags;
    std::string page;   // the page in the request body
    std::string limit;  // the page size in the request body
    std::string shown;  // "(page x/y)"
  };
  // Pages are the total divided by the limit, rounded up: 51/50 gives 2, 50/50 gives 1, 7/3 gives
  // 3. The page shown is the reply's page, 1, even when page 3 was requested.
  const std::vector<Case> cases = {
      {51, {}, "1", "50", "(page 1/2)"},
      {50, {}, "1", "50", "(page 1/1)"},
      {7, {"--limit", "3", "--page", "3"}, "3", "3", "(page 1/3)"},
      // A limit of 0 or less cannot divide the total: it is one page.
      {51, {"--limit", "0"}, "1", "0", "(page 1/1)"},
      {51, {"--limit", "-5"}, "1", "-5", "(page 1/1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags) + " total " + std::to_string(c.total));
    service.clearRequests();
    service.on("POST", kBoardPath + "/query")
        .replyJSON(200, R"({"data":[)" + kTwoTasks + R"(],"total":)" + std::to_string(c.total) + R"(,"page":1})");
    // With a full ID and query text, only the query request is sent: neither the board list nor
    // the board is fetched.
    std::vector<std::string> args = {"query", "board", kBoardID, "tags CONTAINS_ALL ('urgent')"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    expectSuccess(run(args), kTable + "\nShowing 2 of " + std::to_string(c.total) + " tasks " + c.shown + "\n");
    EXPECT_EQ(e2e::sent(service),
              (std::vector<Sent>{{"POST", kBoardPath + "/query",
                                  R"x({"query":"tags CONTAINS_ALL ('urgent')","page":)x" + c.page +
                                      R"(,"page_size":)" + c.limit + "}"}}));
  }
}

TEST_F(QueryBoard, AColumnIsFoundByPartOfItsNameAndWinsOverAQueryArgument) {
  service.on("POST", kBoardPath + "/query").replyJSON(200, R"({"data":[)" + kTwoTasks + R"(],"total":2,"page":1})");
  // Both the lowercase board name and "DONE" match regardless of case. The query argument is not
  // sent, because the column's own query replaces it.
  auto result = run({"query", "board", "main", "status = 'ignored'", "--column", "DONE"});
  expectSuccess(result, "Column: Done\nQuery:  status = 'done'\n\n" + kTable + "\nShowing 2 of 2 tasks (page 1/1)\n");
  EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{
                                    {"GET", v1("/kanban/boards"), ""},
                                    {"GET", kBoardPath, ""},
                                    {"POST", kBoardPath + "/query", boardQueryBody("status = 'done'", 1, 50)},
                                }));

  // A second run by full ID with a partial column name, against an empty reply.
  service.on("POST", kBoardPath + "/query").replyJSON(200, R"({"data":[],"total":0,"page":1})");
  expectSuccess(run({"query", "board", kBoardID, "--column", "to d"}),
                "Column: To Do\nQuery:  status = 'todo'\n\nNo tasks found.\n");
}

TEST_F(QueryBoard, FailuresNameWhatFailed) {
  struct Case {
    std::string name;
    std::vector<std::string> args;  // after "query board"
    std::string refused;            // "METHOD path" answered 500, if any
    std::string error;
  };
  // "do" matches all three because each name contains it, ignoring case. An ID prefix is looked up
  // by name in the board list, where it finds nothing.
  const std::vector<Case> cases = {
      {"a column text matching several columns", {kBoardID, "--column", "do"}, "",
       "ambiguous column 'do' matches 3 columns: To Do, Doing, Done"},
      {"a column text matching none", {kBoardID, "--column", "Review"}, "",
       "no column matching 'Review' in board 'Main'\nAvailable columns: To Do, Doing, Done"},
      {"an ID prefix is a board name, not an ID", {"b0a4d000"}, "",
       "no board found with name 'b0a4d000' (use full UUID for ID-based lookup)"},
      {"the board cannot be fetched for a preview", {kBoardID}, "GET " + kBoardPath,
       "failed to get board: API error: refused"},
      {"the board cannot be fetched for a column", {kBoardID, "--column", "done"}, "GET " + kBoardPath,
       "failed to get board: API error: refused"},
      {"the query is refused", {kBoardID, "status = 'x'"}, "POST " + kBoardPath + "/query",
       "failed to query board tasks: API error: refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The service is shared by all cases, so this resets the board routes that an earlier case
    // made fail.
    scriptBoard();
    // Default query reply, so only the route named in refused fails.
    service.on("POST", kBoardPath + "/query").replyJSON(200, R"({"data":[],"total":0})");
    if (!c.refused.empty()) {
      // "METHOD path" is split at its first space.
      auto space = c.refused.find(' ');
      service.on(c.refused.substr(0, space), c.refused.substr(space + 1)).replyJSON(500, kRefused);
    }
    std::vector<std::string> args = {"query", "board"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    expectFailure(run(args), c.error);
  }
}

TEST_F(QueryBoard, ServiceTextReachesATerminalWithoutItsControlCharacters) {
  scriptColumns(R"(Fix \u001b[31mlogin\u001b[0m)");
  // One column of the board fails: the status is 1, the rest is shown.
  auto piped = run({"query", "board", kBoardID});
  // The Doing column still fails under scriptColumns, so the status is 1 even though the rest
  // prints.
  ASSERT_EQ(piped.exitCode, 1) << piped.err;
  // When piped, the escape bytes pass through unchanged.
  EXPECT_NE(piped.out.find("  aaaaaaaa  Fix \x1b[31mlogin\x1b[0m  #bug #auth\n"), std::string::npos) << piped.out;

  testing_support::RunOptions options;
  options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
  auto shown = testing_support::runQvInPty({"query", "board", kBoardID}, options, "");
  ASSERT_EQ(shown.exitCode, 1) << shown.output;
  // On a terminal each ESC becomes U+FFFD, the UTF-8 bytes EF BF BD, and lines end in "\r\n".
  const std::string replaced = "  aaaaaaaa  Fix \xEF\xBF\xBD[31mlogin\xEF\xBF\xBD[0m  #bug #auth\r\n";
  EXPECT_NE(shown.output.find(replaced), std::string::npos) << shown.output;
  // No ESC byte survives anywhere in the terminal output.
  EXPECT_EQ(shown.output.find('\x1b'), std::string::npos);
}

TEST_F(QueryBoard, APreviewShowsTheServicesIDsSafelyTooOnATerminal) {
  // Every column gets this reply, since no scriptColumns call is made, so no column fails.
  service.on("POST", kBoardPath + "/query")
      .replyJSON(200, R"({"data":[{"id":"\u001b[2Jx-1111","title":"T","status":"todo"}],"total":1,"page":1})");
  testing_support::RunOptions options;
  options.env = {{"QV_API_URL", service.url()}, {"QV_API_KEY", "test-key"}};
  auto shown = testing_support::runQvInPty({"query", "board", kBoardID}, options, "");
  ASSERT_EQ(shown.exitCode, 0) << shown.output;
  // The 8-character ID head is ESC, "[2Jx-11". It is cut before ESC is replaced, so "x-11" ends
  // the shown ID.
  EXPECT_NE(shown.output.find("\r\n  \xEF\xBF\xBD[2Jx-11  T\r\n"), std::string::npos) << shown.output;
  EXPECT_EQ(shown.output.find('\x1b'), std::string::npos) << shown.output;
}

// --- update-workspace-status --------------------------------------------------------

TEST_F(Search, WorkspaceStatusSendsEachKnownStatusForTheSessionAsTyped) {
  // A prefix route answers any session ID's status path.
  service.onPrefix("POST", v1("/workspace/sessions/")).reply(200, "{}");
  // Each status is sent exactly as typed in a body with one "status" key.
  for (const std::string status : {"pending", "running", "planning", "awaiting_input", "stopped", "exited"}) {
    SCOPED_TRACE(status);
    service.clearRequests();
    expectSuccess(run({"update-workspace-status", "abc", status}),
                  "Session abc status updated to \"" + status + "\"\n");
    EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"POST", v1("/workspace/sessions/abc/status"),
                                                      R"({"status":")" + status + R"("})"}}));
  }
  // Replaces the success route, so the same command now gets the service's refusal.
  service.onPrefix("POST", v1("/workspace/sessions/")).replyJSON(500, kRefused);
  expectFailure(run({"update-workspace-status", "abc", "running"}),
                "failed to update session status: API error: refused");
}

TEST_F(Search, WorkspaceStatusRefusesAnUnknownStatusBeforeReadingTheConfiguration) {
  // The check is exact: case differences, an unknown word, an empty string and a trailing space
  // are all rejected.
  for (const std::string status : {"RUNNING", "Running", "done", "", "running "}) {
    SCOPED_TRACE(status);
    expectFailure(runUnconfigured({"update-workspace-status", "abc", status}),
                  "invalid status \"" + status +
                      "\": must be one of pending, running, planning, awaiting_input, stopped, exited");
  }
  // A valid status gets past validation and only then fails for lack of a credential.
  expectFailure(runUnconfigured({"update-workspace-status", "abc", "running"}),
                "not logged in. Run 'qv login' first or set QV_API_KEY environment variable");
  // None of the runs in this test reached the service.
  EXPECT_EQ(service.requestCount(), 0u);
}

}  // namespace
