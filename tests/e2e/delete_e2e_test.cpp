// delete as a user runs it: how each kind finds its record, the one delete
// request it sends, the line it prints, and the refusals that send none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/service_run.h"

namespace delete_e2e_test {

using e2e::expectFailure;
using e2e::expectSuccess;
using e2e::ids::A1;
using e2e::ids::A2;
using e2e::Sent;
using e2e::taskJSON;
using e2e::taskListJSON;
using e2e::v1;

// A whole identifier, so the agent-cli case below fetches it at its own path instead of by name,
// and prints the name "mine" from that reply.
const std::string U = "0123abcd-0000-4000-8000-0000000000ff";

// Each test starts with canned replies for every lookup the delete cases need; only requests
// matching these routes are answered as shown.
class Delete : public e2e::ServiceRun {
 protected:
  void SetUp() override {
    // The task list against which task prefixes resolve: "a2" picks A2 here, and "zz" matches
    // neither entry, which gives the no-task refusal.
    service.on("GET", v1("/todolist")).replyJSON(200, taskListJSON({taskJSON(A1, "One"), taskJSON(A2, "Two")}));
    // One route answers every DELETE under v1 with an empty 204, so each delete case succeeds
    // whatever its target; the last test registers a 404 here instead.
    service.onPrefix("DELETE", v1("/")).reply(204);
    service.on("GET", v1("/agents/name/bot")).replyJSON(200, R"({"id":"ag1","name":"bot"})");
    // is_builtin true makes the agent delete refuse "qv" after this lookup, so no DELETE follows.
    service.on("GET", v1("/agents/name/qv")).replyJSON(200, R"({"id":"ag0","name":"qv","is_builtin":true})");
    service.on("GET", v1("/agent-clis/" + U)).replyJSON(200, R"({"id":")" + U + R"(","name":"mine"})");
    // Agent CLIs carry the flag as "builtin", not "is_builtin" as agents do; "claude" is refused
    // on it.
    service.on("GET", v1("/agent-clis/name/claude")).replyJSON(200, R"({"id":"c0","name":"claude","builtin":true})");
    service.on("GET", v1("/skills/name/my-skill")).replyJSON(200, R"({"id":"s1","name":"my-skill"})");
    service.on("GET", v1("/prompts/p1")).replyJSON(200, R"({"id":"p1","label":"Review"})");
    // The service's message is quoted inside the refusal: "failed to find prompt \"nope\": API
    // error: prompt not found".
    service.on("GET", v1("/prompts/nope")).replyJSON(404, R"({"message":"prompt not found"})");
    // Scheduled jobs are found by ID prefix in this list: "5c4e" matches the one item, whose first
    // 8 ID characters appear in the printed line; "zz" matches none.
    service.on("GET", v1("/scheduled-jobs"))
        .replyJSON(200, R"({"items":[{"id":"5c4e9f2a-0000-4000-8000-000000000001","name":"Nightly"}]})");
    // Daemon lookups: "MINI" finds alias "mini" ignoring case; "laptop" finds d2 by machine_name
    // since it has no alias; "twin" matches both d3 and d4, so the refusal lists them; "d" is a
    // prefix of all four IDs.
    service.on("GET", v1("/daemon"))
        .replyJSON(200, R"([{"id":"d1","alias":"mini","machine_name":"studio"},{"id":"d2","machine_name":"Laptop"},)"
                        R"({"id":"d3","alias":"twin","machine_name":"x"},{"id":"d4","alias":"TWIN","machine_name":"y"}])");
    // Replies are searched along with top-level comments: "r9" finds reply r9zz, "c2" finds c2aa,
    // and "c1" matches both c1aa and reply c1bb, which is refused as ambiguous.
    service.on("GET", v1("/todolist/" + A1 + "/comments"))
        .replyJSON(200, R"([{"id":"c1aa","replies":[{"id":"c1bb"},{"id":"r9zz"}]},{"id":"c2aa"}])");
  }

  // The requests after the lookups: what was deleted.
  std::vector<Sent> deletes() const {
    // Keeps only DELETE requests in the order sent, so the GET lookups a case makes do not count
    // against the one-delete check.
    std::vector<Sent> out;
    for (const Sent& s : e2e::sent(service))
      if (s.method == "DELETE") out.push_back(s);
    return out;
  }
};

TEST_F(Delete, EachKindFindsItsRecordDeletesItAndSaysSo) {
  struct Case {
    std::vector<std::string> args;
    std::string deleted;  // the DELETE target
    std::string out;
  };
  // Short kind names ("t", "projects", "sjob") are accepted; notes and projects have no lookup, so
  // their DELETE goes to the ID exactly as typed.
  const Case cases[] = {
      {{"delete", "task", "a2"}, v1("/todolist/" + A2), "Task deleted.\n"},
      {{"delete", "t", A1}, v1("/todolist/" + A1), "Task deleted.\n"},
      {{"delete", "agent", "bot"}, v1("/agents/ag1"), "Agent \"bot\" deleted.\n"},
      {{"delete", "agent-cli", U}, v1("/agent-clis/" + U), "Agent CLI \"mine\" deleted.\n"},
      {{"delete", "comment", "a1", "r9"}, v1("/todolist/" + A1 + "/comments/r9zz"), "Comment deleted: r9zz\n"},
      {{"delete", "comment", A1, "c2"}, v1("/todolist/" + A1 + "/comments/c2aa"), "Comment deleted: c2aa\n"},
      {{"delete", "daemon", "MINI"}, v1("/daemon/d1"), "Daemon \"mini\" unregistered.\n"},
      {{"delete", "daemon", "laptop"}, v1("/daemon/d2"), "Daemon \"Laptop\" unregistered.\n"},
      {{"delete", "note", "def456"}, v1("/notes/def456"), "Note deleted.\n"},
      {{"delete", "projects", "abc"}, v1("/projects/abc"), "Project deleted.\n"},
      {{"delete", "prompt", "p1"}, v1("/prompts/p1"), "Prompt \"Review\" deleted.\n"},
      {{"delete", "sjob", "5c4e"}, v1("/scheduled-jobs/5c4e9f2a-0000-4000-8000-000000000001"),
       "Scheduled job \"Nightly\" (5c4e9f2a) deleted.\n"},
      {{"delete", "skill", "my-skill"}, v1("/skills/s1"), "Skill \"my-skill\" deleted.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Cleared per case so deletes() sees only this case's requests; without it the second case
    // would also see the first case's DELETE.
    service.clearRequests();
    expectSuccess(run(c.args), c.out);
    // Exactly one DELETE with an empty body: a second request or a body would fail the comparison.
    EXPECT_EQ(deletes(), std::vector<Sent>({{"DELETE", c.deleted, ""}}));
  }
}

TEST_F(Delete, EmptyIdentifiersAreRefusedBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Whitespace-only values (" \t", "  ", "\n") count as empty, and for a comment the empty task ID
  // is reported ahead of the comment ID.
  const Case cases[] = {
      {{"delete", "task", ""}, "task ID must not be empty"},
      {{"delete", "task", " \t"}, "task ID must not be empty"},
      {{"delete", "note", ""}, "note ID must not be empty"},
      {{"delete", "project", "  "}, "project ID must not be empty"},
      {{"delete", "agent", ""}, "agent name must not be empty"},
      {{"delete", "agent-cli", ""}, "agent CLI name must not be empty"},
      {{"delete", "skill", "\n"}, "skill name must not be empty"},
      {{"delete", "prompt", ""}, "prompt ID must not be empty"},
      {{"delete", "scheduled-job", ""}, "scheduled job ID must not be empty"},
      {{"delete", "daemon", ""}, "daemon alias or ID must not be empty"},
      {{"delete", "comment", "a1", ""}, "comment ID must not be empty"},
      {{"delete", "comment", "", "c1"}, "task ID must not be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    expectFailure(run(c.args), c.error);
  }
  // Requests are not cleared inside the loop, so zero here covers every case above.
  EXPECT_EQ(service.requestCount(), 0u);
  // An empty identifier is refused before the configuration is even read.
  expectFailure(runUnconfigured({"delete", "task", ""}), "task ID must not be empty");
}

TEST_F(Delete, BuiltInsAndFailedLookupsDeleteNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Each refusal comes after its lookup GET, never after a DELETE; the daemon ambiguity lists each
  // match as ID and alias.
  const Case cases[] = {
      {{"delete", "agent", "qv"}, "cannot delete built-in agent \"qv\""},
      {{"delete", "agent-cli", "claude"}, "cannot delete built-in agent CLI \"claude\""},
      {{"delete", "prompt", "nope"}, "failed to find prompt \"nope\": API error: prompt not found"},
      {{"delete", "task", "zz"}, "no task found with ID prefix 'zz'"},
      {{"delete", "comment", "a1", "c1"}, "ambiguous ID prefix 'c1' matches 2 comments"},
      {{"delete", "comment", "a1", "zz"}, "no comment found with ID prefix 'zz'"},
      {{"delete", "daemon", "twin"}, "daemon name \"twin\" matches 2 daemons: d3 (twin), d4 (TWIN); use the daemon ID"},
      {{"delete", "daemon", "d"}, "ambiguous daemon ID prefix \"d\" matches 4 daemons"},
      {{"delete", "sjob", "zz"}, "failed to find scheduled job \"zz\": no scheduled job found with prefix \"zz\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    expectFailure(run(c.args), c.error);
  }
  // Empty across all cases at once, since nothing clears the recorded requests between them.
  EXPECT_EQ(deletes(), std::vector<Sent>{});
}

TEST_F(Delete, AWholeCommentIDIsNotLookedUpAndServiceRefusalsAreWrapped) {
  // A whole ID, so the comment is deleted without fetching the task's comments.
  const std::string whole = "c0c0c0c0-0000-4000-8000-000000000000";
  expectSuccess(run({"delete", "comment", A1, whole}), "Comment deleted: " + whole + "\n");
  // The recorded requests hold this DELETE and nothing else, which shows that no GET lookup ran.
  EXPECT_EQ(e2e::sent(service), std::vector<Sent>({{"DELETE", v1("/todolist/" + A1 + "/comments/" + whole), ""}}));
  // From here on, every DELETE gets a 404, and each kind wraps the service message in its own
  // prefix; daemons say "unregister" rather than "delete".
  service.onPrefix("DELETE", v1("/")).replyJSON(404, R"({"message":"not found"})");
  expectFailure(run({"delete", "note", "abc"}), "failed to delete note: API error: not found");
  expectFailure(run({"delete", "project", "abc"}), "failed to delete project: API error: not found");
  expectFailure(run({"delete", "task", A1}), "failed to delete task: API error: not found");
  expectFailure(run({"delete", "skill", "my-skill"}), "failed to delete skill: API error: not found");
  expectFailure(run({"delete", "daemon", "d1"}), "failed to unregister daemon: API error: not found");
}

}  // namespace
