// describe, get comments and get notes as a user runs them: which requests
// each sends, the apply path, the offline built-in skills, the optional parts
// of the workspace context that only warn, and the comment groups.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "api/task.h"
#include "apply/output_apply.h"
#include "e2e/service_run.h"

namespace describe_e2e_test {

using e2e::expectFailure;
using e2e::expectSuccess;
using e2e::ids::A1;
using e2e::ids::B1;
using e2e::Sent;
using e2e::taskJSON;
using e2e::taskListJSON;
using e2e::v1;


// Every test starts with task A1 in the list and fetchable by ID, with no board (204) and an empty
// resource list; each test adds the routes it needs.
class Describe : public e2e::ServiceRun {
 protected:
  void SetUp() override {
    service.on("GET", v1("/todolist")).replyJSON(200, taskListJSON({taskJSON(A1, "One")}));
    service.on("GET", v1("/todolist/" + A1)).replyJSON(200, taskJSON(A1, "One"));
    service.on("GET", v1("/todolist/" + A1 + "/board")).reply(204);  // on no board
    service.on("GET", v1("/resources")).replyJSON(200, R"({"resources":[]})");
  }
};

TEST_F(Describe, FinanceRecordsGoToTheServiceAsTypedAndApplyPrintsTheirDocuments) {
  service.on("GET", v1("/account/ab12")).replyJSON(200, R"({"id":"ab12","name":"Cash","balance":{"amount":2,"currency":"USD"}})");
  // The reply has no timestamps, so both print as the zero time 0001-01-01 00:00, and amount 2
  // prints as 2.00.
  expectSuccess(run({"describe", "account", "ab12"}),
                "ID:          ab12\nName:        Cash\nBalance:     2.00 USD\nCreated:     0001-01-01 00:00\n"
                "Updated:     0001-01-01 00:00\n");
  api::Account account;
  account.id = "ab12";
  account.name = "Cash";
  account.balance = {2, "USD"};
  std::ostringstream document;
  // The expected apply document comes from the program's own printer, fed the fields the reply
  // carries, so the run with -o apply must print exactly that.
  apply::printAccountApply(account, document, false);
  expectSuccess(run({"describe", "a", "ab12", "-o", "apply"}), document.str());
  service.on("GET", v1("/budget/zz")).replyJSON(404, "{}");
  // A 404 whose body has no message is reported by status number alone.
  expectFailure(run({"describe", "budget", "zz"}), "failed to get budget: API error: status 404");
}

TEST_F(Describe, BoardsResolveByNameAndTheBoardViewReadsTheGroupKeyAsSent) {
  service.on("GET", v1("/kanban/boards"))
      .replyJSON(200, R"({"owned_boards":[{"id":")" + B1 + R"(","name":"Main"}],"shared_boards":[]})");
  service.on("GET", v1("/kanban/boards/" + B1)).replyJSON(200, R"({"id":")" + B1 + R"(","name":"Main","group_id":""})");
  const std::string view = "Name:       Main\nID:         " + B1 +
                           "\nType:       \nGroup ID:   \nColumns:    0\n\nColumns:\n";
  // "MAIN" finds the board named "Main" in the owned list, ignoring case; an empty group_id still
  // prints a Group ID line.
  expectSuccess(run({"describe", "board", "MAIN"}), view);
  // With group_id null the Group ID line is left out entirely, unlike the empty string above.
  service.on("GET", v1("/kanban/boards/" + B1)).replyJSON(200, R"({"id":")" + B1 + R"(","name":"Main","group_id":null})");
  expectSuccess(run({"describe", "board", B1}), "Name:       Main\nID:         " + B1 +
                                                    "\nType:       \nColumns:    0\n\nColumns:\n");
}

TEST_F(Describe, BuiltInSkillsNeedNoConfigurationAndOtherNamesAskTheService) {
  // The lowercase built-in name is answered without any configuration or request.
  const auto r = runUnconfigured({"describe", "skill", "qv-cli"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Name:        qv-cli\nID:          00000000-0000-0000-0000-00000000sk0")) << r.out;
  EXPECT_NE(r.out.find("\nEditable:    false\nTags:        builtin\n\nContent:\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Owner ID:"), std::string::npos);
  // Uppercase does not match the built-in, so the same command without configuration needs a
  // login.
  expectFailure(runUnconfigured({"describe", "skill", "QV-CLI"}),
                "not logged in. Run 'qv login' first or set QV_API_KEY environment variable");
  service.on("GET", v1("/skills/name/QV-CLI")).replyJSON(404, R"({"error":"no such skill"})");
  // Configured, the name goes to the service as typed, and the reply's "error" field is quoted.
  expectFailure(run({"describe", "skill", "QV-CLI"}), "failed to get skill: API error: no such skill");
}

TEST_F(Describe, ScheduledJobsShowTheirRecentRunsWhenTheyCanBeRead) {
  const std::string id = "5c4e9f2a-0000-4000-8000-000000000001";
  service.on("GET", v1("/scheduled-jobs"))
      .replyJSON(200, R"({"items":[{"id":")" + id + R"(","name":"Nightly","jobType":"database_backup"}]})");
  const std::string view =
      "ID:            " + id + "\nName:          Nightly\nJob Type:      database_backup\nCron:          \n"
      "Schedule:      \nTimezone:      \nEnabled:       false\nNext Run:      \nRun Count:     0\n"
      "Max Runtime:   0s\n\nPayload:\n";
  // A job that never ran ends with its payload.
  service.on("GET", v1("/scheduled-jobs/" + id + "/runs")).replyJSON(200, R"({"items":[],"total":0})");
  expectSuccess(run({"describe", "sjob", "5c4e"}), view);
  service.on("GET", v1("/scheduled-jobs/" + id + "/runs"))
      .replyJSON(200, R"({"items":[{"id":"11112222-3333","scheduledAt":"2025-06-01T03:00:00+02:00","status":"success",)"
                      R"("durationMs":1520},{"id":"r2","scheduledAt":"2025-05-31T03:00:00+02:00","status":"running",)"
                      R"("error":"a failure text of thirty-one ch"}],"total":12})");
  // The header uses the item count and the total (2 of 12); IDs are cut to 8 characters; the time
  // "2025-06-01T03:00:00+02:00" (25 characters) becomes its first 17 plus "..."; the 31-character
  // error becomes 27 plus "..."; a missing duration shows "-".
  expectSuccess(run({"describe", "sjob", "5c4e"}),
                view +
                    "\nRecent Runs (last 2 of 12):\n"
                    "  ID          SCHEDULED AT          STATUS      DURATION      ERROR\n"
                    "  11112222    2025-06-01T03:00:...  success     1520ms        \n"
                    "  r2          2025-05-31T03:00:...  running     -             a failure text of thirty-on...\n");
  // Only the most recent runs are asked for: page 1, limit 5.
  EXPECT_EQ(service.requestsFor("GET", v1("/scheduled-jobs/" + id + "/runs")).back().target,
            v1("/scheduled-jobs/" + id + "/runs?page=1&limit=5"));
}

// Their views are not documents: asked for with -o apply, they would be
// read back by apply as a task, so -o apply is refused.
TEST_F(Describe, DaemonsAndResourcesHaveNoDocumentForm) {
  service.on("GET", v1("/daemon")).replyJSON(200, R"([{"id":"d1","alias":"mini"}])");
  expectFailure(run({"describe", "daemon", "MINI", "-o", "apply"}),
                "unknown output format \"apply\": qv describe daemon has no document form and no other output to "
                "choose; leave -o out");
  expectFailure(run({"describe", "res", "r1", "-o", "apply"}),
                "unknown output format \"apply\": qv describe resource has no document form and no other output to "
                "choose; leave -o out");
  EXPECT_TRUE(service.requests().empty());
  // Without -o the daemon is found by alias ignoring case, and fields the reply lacks print as
  // blank lines.
  expectSuccess(run({"describe", "daemon", "MINI"}),
                "ID:              d1\nAlias:           mini\nMachine Name:    \nClient Type:     \nPlatform:        \n"
                "Status:          \nOwner ID:        \nLast Heartbeat:  \nCreated:         \nUpdated:         \n");
  service.on("GET", v1("/resources/r1")).replyJSON(200, R"({"id":"r1","originalName":"a.txt"})");
  const auto r = run({"describe", "res", "r1"});
  EXPECT_EQ(r.exitCode, 0);
  // A resource without a size prints both the readable and the byte form as zero.
  EXPECT_TRUE(r.out.starts_with("ID:          r1\nName:        a.txt\nSize:        0 B (0 bytes)\n")) << r.out;
}

TEST_F(Describe, WorkspaceContextWarnsAboutWhatItCannotFindAndStillSucceeds) {
  service.on("GET", v1("/kanban/boards")).replyJSON(200, R"({"owned_boards":[],"shared_boards":[]})");
  service.on("GET", v1("/projects/p9")).replyJSON(404, R"({"message":"no project"})");
  // A board name that is not in the empty board list and a project that answers 404 each turn into
  // a warning on standard error, while the task part still prints and the exit code stays 0.
  const auto r = run({"describe", "wctx", "a1", "--board", "Nowhere", "--project", "p9"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.out.starts_with("--- Task ---\nID:          " + A1 + "\nTitle:       One\n")) << r.out;
  // A board that was not found leaves its section out rather than printing an empty one.
  EXPECT_EQ(r.out.find("--- Board ---"), std::string::npos);
  EXPECT_EQ(r.err,
            "\nWarning: failed to resolve board Nowhere: no board found with name 'Nowhere' (use full UUID for "
            "ID-based lookup)\n"
            "\nWarning: failed to get project p9: API error: no project\n");

  service.on("GET", v1("/kanban/boards/" + B1)).replyJSON(200, R"({"id":")" + B1 + R"(","name":"Main"})");
  service.on("GET", v1("/projects/p1")).replyJSON(200, R"({"id":"p1","name":"qv"})");
  // A whole board ID is fetched at its own path; with both found there are no warnings, and the
  // Board and Project sections follow the task in that order.
  const auto ok = run({"describe", "wctx", A1, "--board", B1, "--project", "p1"});
  EXPECT_EQ(ok.err, "");
  EXPECT_TRUE(ok.out.ends_with("\n--- Board ---\nName:       Main\nID:         " + B1 +
                               "\nType:       \nColumns:    0\n\nColumns:\n"
                               "\n--- Project ---\nID:          p1\nName:        qv\nOwner ID:    \nCreated:     \n"
                               "Updated:     \n"))
      << ok.out;
}

// --- Comments and notes ---------------------------------------------------------

const std::string kThreads =
    R"([{"id":"c1000000","content":"x","anchor_target":"description","quoted_text":"Intro","created_at":"2999-01-01T00:00:00Z","created_by":"ann",)"
    R"("replies":[{"id":"r1000000","created_at":"2999-01-01T00:00:00Z","created_by":"bo","content":"ok"}]},)"
    R"({"id":"c2000000","anchor_target":"note","anchor_target_id":"n1234567-aaaa","created_at":"2999-01-01T00:00:00Z","created_by":"bo"},)"
    R"({"id":"c3000000","anchor_target":"note","created_at":"2999-01-01T00:00:00Z","created_by":"cy"},)"
    R"({"id":"c4000000","anchor_target":"description","status":"resolved","created_at":"2999-01-01T00:00:00Z","created_by":"di"},)"
    R"({"id":"c5000000","resolved":true,"status":"open","created_at":"2999-01-01T00:00:00Z","created_by":"ed"}])";

TEST_F(Describe, TaskCommentsAreGroupedByAnchorWithResolvedLast) {
  service.on("GET", v1("/todolist/" + A1 + "/comments")).replyJSON(200, kThreads);
  // The expected output shows the groups in this order: description, notes keyed by the first 8
  // characters of the anchor ID, comments without an anchor ID under GENERAL, then RESOLVED;
  // status "resolved" and resolved:true, even alongside status "open", both land there.
  const auto r = run({"get", "comments", "-t", "a1", "--status", "open"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string none = "(no anchor)                                 ";  // padded to 44
  EXPECT_EQ(r.out,
            "DESCRIPTION (1)\n"
            "  c1000000  \"Intro\"                                       ann  just now  1 replies\n\n"
            "NOTE n1234567 (1)\n"
            "  c2000000  " + none + "  bo  just now  0 replies\n\n"
            "GENERAL (1)\n"
            "  c3000000  " + none + "  cy  just now  0 replies\n\n"
            "RESOLVED (2)\n"
            "  c4000000  " + none + "  di  just now  0 replies [resolved]\n"
            "  c5000000  " + none + "  ed  just now  0 replies [resolved]\n")
      << r.out;
}

TEST_F(Describe, CommentDocumentsAndTheirRefusals) {
  service.on("GET", v1("/todolist/" + A1 + "/comments")).replyJSON(200, R"([])");
  // No document to write: the line goes where a pipe into apply does not
  // read it.
  const auto none = run({"get", "comments", "--task", "a1", "-o", "apply"});
  EXPECT_EQ(none.exitCode, 0);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "No comments.\n");
  // Asked for apply output without --task: refused when configured, but unconfigured the login
  // check fires first.
  expectFailure(run({"get", "comments", "-o", "apply"}), "--task is required when using -o apply for comments");
  expectFailure(runUnconfigured({"get", "comments", "-o", "apply"}),
                "not logged in. Run 'qv login' first or set QV_API_KEY environment variable");
}

TEST_F(Describe, RecentCommentsListTheFirstPageWithStatusAndTask) {
  service.on("GET", v1("/todolist/comments/recent"))
      .replyJSON(200, R"({"comments":[{"id":"c1000000-xx","content":"Line one\nline two","task_title":"Fix the build","created_at":"2999-01-01T00:00:00+05:00",)"
                      R"("status":"annotated","replies":[{},{},{}]},{"id":"c2","task_title":"T","created_at":"2999-01-01T00:00:00Z"}],)"
                      R"("total":120,"page":1,"pageSize":50,"totalPages":3})");
  // The status is sent URL-encoded ("a b" as a+b), along with page 1 and page size 50.
  const auto r = run({"get", "comments", "--status", "a b"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The newline in the content becomes a space; a comment without a status shows "open"; a reply
  // count is added after the age; "annotated" is wider than the 6-wide column and pushes the rest
  // of its row right.
  EXPECT_EQ(r.out,
            "ID        STATUS  CONTENT                                   TASK                            AGE\n"
            "--------  ------  ----------------------------------------  ------------------------------  ---\n"
            "c1000000  annotated  Line one line two                         Fix the build                   just now (3 replies)\n"
            "c2        open                                              T                               just now\n"
            "\nShowing page 1 of 3 (total: 120)\n");
  EXPECT_EQ(service.requests().back().target, v1("/todolist/comments/recent?page=1&pageSize=50&status=a+b"));
}

TEST_F(Describe, DescribeCommentTakesTheFirstMatchInThreadOrder) {
  service.on("GET", v1("/todolist/" + A1 + "/comments"))
      .replyJSON(200, R"([{"id":"aa1","content":"first","created_by":"ann","replies":[{"id":"bb1","content":"reply",)"
                      R"("created_by":"bo","created_at":"2025-03-07T14:05:09-07:00"}]},{"id":"bb2","content":"second"}])");
  // "bb" matches reply bb1 before top-level bb2, so each thread's replies are walked before the
  // next thread; the time keeps its own -07:00 clock reading.
  expectSuccess(run({"describe", "comment", "bb", "-t", "a1"}),
                "Comment:  bb1\nAuthor:   bo\nCreated:  2025-03-07 14:05:09\n\nreply\n");
  // An empty ID matches the first comment.
  const auto first = run({"describe", "comment", "", "-t", "a1"});
  EXPECT_TRUE(first.out.starts_with("Comment:  aa1\n")) << first.out;
  expectFailure(run({"describe", "comment", "zz", "-t", "a1"}), "comment not found: zz");
}

std::string notesJSON(int n) {
  // Builds n notes with IDs zero-padded to 7 digits, so i=25 gives "n0000025-…", each with a
  // two-line content "note\n<i>".
  std::string out = "[";
  for (int i = 1; i <= n; ++i) {
    if (i > 1) out += ",";
    const std::string id = fmt::format("n{:07}-0000-4000-8000-000000000000", i);
    out += R"({"id":")" + id + R"(","content":"note\n)" + std::to_string(i) +
           R"(","created_at":"2025-03-07T14:05:00+09:00"})";
  }
  return out + "]";
}

TEST_F(Describe, NotesArePagedAndTheirDocumentsNameTheTask) {
  service.on("GET", v1("/todolist/" + A1 + "/notes")).replyJSON(200, notesJSON(25));
  const auto r = run({"get", "notes", "-t", "a1"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The content's newline prints as a space, and the +09:00 time prints at its own clock reading,
  // 14:05.
  EXPECT_TRUE(r.out.starts_with("[n0000001] 2025-03-07 14:05  note 1\n---\n[n0000002] 2025-03-07 14:05  note 2\n"))
      << r.out;
  // The default page holds 20 of the 25 notes, so there are 2 pages.
  EXPECT_TRUE(r.out.ends_with("---\n[n0000020] 2025-03-07 14:05  note 20\n\nShowing 20 of 25 notes (page 1/2)\n"))
      << r.out;

  api::Note note;
  note.id = "n0000025-0000-4000-8000-000000000000";
  // Without this line the expected document would have no task ID to name.
  note.task_id = A1;  // filled in: the service's record leaves it out
  note.content = "note\n25";
  note.created_at = api::Time::Parse("2025-03-07T14:05:00+09:00").value();
  std::ostringstream document;
  apply::printNoteApply(note, document, false);
  // With 12 per page, page 3 starts at the 25th note, so only note 25 is printed.
  expectSuccess(run({"get", "notes", "-t", "a1", "-o", "apply", "--limit", "12", "--page", "3"}), document.str());
  expectFailure(run({"get", "notes"}), "required flag(s) \"task\" not set");
}

TEST_F(Describe, ANoteIsFetchedByTheIDAsTyped) {
  service.on("GET", v1("/notes/n1")).replyJSON(200, R"({"id":"n1","task_id":"t1","content":"hi"})");
  // Fetched at the ID as typed, with no list lookup; missing timestamps print as the zero time.
  expectSuccess(run({"describe", "note", "n1"}),
                "ID:        n1\nTask ID:   t1\nCreated:   0001-01-01 00:00\nUpdated:   0001-01-01 00:00\n"
                "Created By: \nUpdated By: \n\nhi\n");
  service.on("GET", v1("/notes/n2")).replyJSON(404, R"({"message":"gone"})");
  expectFailure(run({"describe", "note", "n2"}), "failed to get note: API error: gone");
}

}  // namespace
