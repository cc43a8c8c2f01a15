// The relation commands (annotate, attach, bind, unbind, link, unlink) as a
// user runs them: the requests that reach the service, in order and byte for
// byte, and what the user reads, on success and on each kind of failure.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "e2e/service_run.h"

namespace relations_e2e_test {

using e2e::expectFailure;
using e2e::expectOutcome;
using e2e::expectSuccess;
using e2e::ids::A;
using e2e::ids::B;
using e2e::ids::C;
using e2e::ids::D;
using e2e::ids::kBoardID;
using e2e::ids::kProjectID;
using e2e::Sent;
using e2e::taskJSON;
using e2e::taskListJSON;
using e2e::v1;
using testing_support::Reply;

// The body every refusal here carries; the commands are expected to show its message as "API
// error: refused".
const std::string kRefused = R"({"message":"refused"})";

// With no argument, the task list path that prefix resolution reads; otherwise that path with rest
// appended, as "/" + A + "/metadata".
std::string tasksPath(const std::string& rest = "") { return v1("/todolist" + rest); }

// Adds to the base fixture's scripted service only the task list that resolving an ID prefix
// needs.
class Relations : public e2e::ServiceRun {
 protected:
  // The task list prefix resolution reads: A, B, C and D.
  void scriptTaskList() {
    // Each prefix resolved costs one GET of this list, as the link case with three prefixes sends
    // it three times; full IDs such as A send no GET.
    service.on("GET", tasksPath())
        .replyJSON(200, taskListJSON({taskJSON(A, "Alpha"), taskJSON(B, "Beta"), taskJSON(C, "Gamma"),
                                      taskJSON(D, "Delta")}));
  }
};

// --- Every command ------------------------------------------------------------

TEST_F(Relations, EveryCommandNeedsACredentialBeforeAnyRequest) {
  // One command from each relation kind, each run with no configuration; all six must fail with
  // the same login message.
  const std::vector<std::vector<std::string>> commands = {
      {"annotate", "task", A, "k=v"},
      {"attach", "resource", "r1", "-t", "expense", "-e", "x1"},
      {"bind", "task", A, "--board", "Main"},
      {"unbind", "task", A, "--project", "p1"},
      {"link", "task", A, B},
      {"unlink", "task", A, B},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(testing::PrintToString(args));
    expectFailure(runUnconfigured(args),
                  "not logged in. Run 'qv login' first or set QV_API_KEY environment variable");
  }
}

TEST_F(Relations, AnUnresolvableTaskArgumentFailsWithTheResolversErrorAndChangesNothing) {
  scriptTaskList();
  // zz matches none of the four listed tasks; the last command shows that --parent still resolves
  // the first ID.
  const std::vector<std::vector<std::string>> commands = {
      {"annotate", "task", "zz", "k=v"},
      {"bind", "task", "zz", "--board", "Main"},
      {"unbind", "task", "zz", "--project", "p1"},
      {"link", "task", "zz", B},
      {"unlink", "task", "zz", B},
      {"unlink", "task", "zz", "--parent"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(testing::PrintToString(args));
    // Cleared per command so the check below sees only that command's requests: the one list read
    // and no change.
    service.clearRequests();
    expectFailure(run(args), "no task found with ID prefix 'zz'");
    EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{{"GET", tasksPath(), ""}}));
  }
}

// --- annotate ---------------------------------------------------------------------

struct AnnotateCase {
  std::string name;
  std::vector<std::string> changes;  // the arguments after the task
  // Every patch in a case gets this status, so a 500 fails at the first patch sent.
  int status;                        // the service's answer to every patch
  // Empty when validation fails before anything is sent.
  std::vector<std::string> bodies;   // the patches sent, in order
  std::string out;
  std::string error;  // empty: the command succeeds
};

// An argument with an equals sign sets the part before the first one to the rest, so a=b=c sets a
// to b=c and a=b- sets a to b-; a trailing dash without one removes the key, sent as value null.
// Arguments are handled one by one, so in the first case a and b are sent before c fails, and d=4
// is never sent.
TEST_F(Relations, AnnotateAppliesEachArgumentInOrderAndStopsAtTheFirstBadOne) {
  const std::string patch = tasksPath("/" + A + "/metadata");
  // In the escape case the literal x\\- is the argument x\- with a trailing dash, so it removes
  // the key x\; the body and the printed line both escape the backslash, and the printed line also
  // escapes the quote and the tab. The lone dash and =v fail before any patch, and each refused
  // case stops at its only patch.
  const std::vector<AnnotateCase> cases = {
      {"set, remove, then a bad argument",
       {"a=1", "b-", "c", "d=4"},
       200,
       {R"({"key":"a","value":"1"})", R"({"key":"b","value":null})"},
       "annotation \"a\"=\"1\" set on task aaaaaaaa\nannotation \"b\" removed from task aaaaaaaa\n",
       "invalid annotation format \"c\", expected key=value"},
      {"an equals sign always sets",
       {"k=", "a=b=c", "a-b=c", "a=b-"},
       200,
       {R"({"key":"k","value":""})", R"({"key":"a","value":"b=c"})", R"({"key":"a-b","value":"c"})",
        R"({"key":"a","value":"b-"})"},
       "annotation \"k\"=\"\" set on task aaaaaaaa\n"
       "annotation \"a\"=\"b=c\" set on task aaaaaaaa\n"
       "annotation \"a-b\"=\"c\" set on task aaaaaaaa\n"
       "annotation \"a\"=\"b-\" set on task aaaaaaaa\n",
       ""},
      {"keys and values print quoted with escapes",
       {"say\"hi=a\tb", "x\\-"},
       200,
       {R"({"key":"say\"hi","value":"a\tb"})", R"({"key":"x\\","value":null})"},
       "annotation \"say\\\"hi\"=\"a\\tb\" set on task aaaaaaaa\nannotation \"x\\\\\" removed from task aaaaaaaa\n",
       ""},
      {"a lone dash names no key", {"-"}, 200, {}, "", "invalid annotation: -"},
      {"nothing before the equals sign", {"=v"}, 200, {}, "", "invalid annotation format \"=v\", expected key=value"},
      {"a refused value", {"k=v"}, 500, {R"({"key":"k","value":"v"})"}, "",
       "failed to set annotation \"k\": API error: refused"},
      {"a refused removal", {"k-"}, 500, {R"({"key":"k","value":null})"}, "",
       "failed to remove annotation \"k\": API error: refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearRequests();
    // One reply for the metadata path serves every patch in the case: the task on 200, the refusal
    // otherwise.
    service.on("PATCH", patch).replyJSON(c.status, c.status == 200 ? taskJSON(A, "Alpha") : kRefused);
    std::vector<std::string> args = {"annotate", "task", A};
    args.insert(args.end(), c.changes.begin(), c.changes.end());
    auto result = run(args);
    expectOutcome(result, c.out, c.error);
    std::vector<Sent> expected;
    // One expected PATCH per body, all to the same path, in the order the arguments were given.
    for (const auto& body : c.bodies) expected.push_back({"PATCH", patch, body});
    EXPECT_EQ(e2e::sent(service), expected);
  }
}

// t is accepted for task; bbb resolves to B with a single list read that serves both patches, and
// the output names B by its short ID.
TEST_F(Relations, AnnotateResolvesAPrefixOnceAndNamesTheTaskByItsShortID) {
  scriptTaskList();
  service.on("PATCH", tasksPath("/" + B + "/metadata")).replyJSON(200, taskJSON(B, "Beta"));
  auto result = run({"annotate", "t", "bbb", "owner=alice", "reviewed-"});
  expectSuccess(result,
                "annotation \"owner\"=\"alice\" set on task bbbbbbbb\n"
                "annotation \"reviewed\" removed from task bbbbbbbb\n");
  EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{
                                    {"GET", tasksPath(), ""},
                                    {"PATCH", tasksPath("/" + B + "/metadata"), R"({"key":"owner","value":"alice"})"},
                                    {"PATCH", tasksPath("/" + B + "/metadata"), R"({"key":"reviewed","value":null})"},
                                }));
}

// --- attach -----------------------------------------------------------------------

struct AttachCase {
  std::string name;
  std::vector<std::string> args;  // after "attach resource"
  // 204 and 200 both count as success.
  int status;                     // the service's answer to the attach
  std::vector<Sent> sent;
  std::string out;
  std::string error;
};

TEST_F(Relations, AttachResolvesOnlyTaskEntitiesAndSendsTheResourceIDAsTyped) {
  scriptTaskList();
  // An ID in full form, for which no partial-ID note is printed, unlike r123456789 in the first
  // case.
  const std::string full = "0123abcd-5555-4555-8555-555555555555";
  const std::vector<AttachCase> cases = {
      {"a partial resource ID is noted but sent as typed; other kinds take the ID as typed",
       {"r123456789", "--entity-type", "expense", "--entity-id", "ab"},
       204,
       {{"PATCH", v1("/resources/r123456789/entity"), R"({"entityType":"expense","entityId":"ab"})"}},
       "Using resource ID: r123456789 (partial IDs may not resolve)\nAttached resource r123456789 to expense/ab\n",
       ""},
      {"a task entity is resolved by prefix",
       {full, "-t", "todolist", "-e", "ccc"},
       200,
       {{"GET", tasksPath(), ""},
        {"PATCH", v1("/resources/") + full + "/entity", R"({"entityType":"todolist","entityId":")" + C + R"("})"}},
       "Attached resource " + full + " to todolist/" + C + "\n",
       ""},
      {"a task entity that does not resolve",
       {full, "-t", "todolist", "-e", "zz"},
       200,
       {{"GET", tasksPath(), ""}},
       "",
       "failed to resolve entity ID: no task found with ID prefix 'zz'"},
      {"the service refuses",
       {full, "-t", "expense", "-e", "x1"},
       500,
       {{"PATCH", v1("/resources/") + full + "/entity", R"({"entityType":"expense","entityId":"x1"})"}},
       "",
       "failed to attach resource: API error: refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearRequests();
    // Matches any PATCH under the resources path, replying with no body on success and the refusal
    // at 500; an entity that fails to resolve sends no PATCH, so its 200 is never used.
    service.onPrefix("PATCH", v1("/resources/")).reply(c.status, c.status < 300 ? "" : kRefused);
    std::vector<std::string> args = {"attach", "resource"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto result = run(args);
    expectOutcome(result, c.out, c.error);
    // Compared as whole lists, so the resolution GET must also come before the PATCH.
    EXPECT_EQ(e2e::sent(service), c.sent);
  }
}

// --- bind and unbind -------------------------------------------------------------------

std::string boardJSON(const std::string& name, const std::string& groupID, const std::string& defaultTagsJSON) {
  // The board always has kBoardID; defaultTagsJSON is spliced in raw, so it must already be a JSON
  // list.
  return R"({"id":")" + kBoardID + R"(","name":")" + name + R"(","group_id":")" + groupID +
         R"(","default_tags":)" + defaultTagsJSON + "}";
}

// The listing used for lookup by name, with the one board owned and none shared.
std::string boardListJSON(const std::string& name) {
  return R"({"owned_boards":[{"id":")" + kBoardID + R"(","name":")" + name + R"("}],"shared_boards":[]})";
}

struct BindBoardCase {
  std::string name;
  std::string groupID;
  std::string defaultTags;  // JSON list on the board
  std::string taskTags;     // JSON list on the fetched task
  std::optional<std::string> sharedTags;  // JSON value on the task the share returns; none: no tags key
  int updateStatus;
  std::vector<Sent> changes;  // requests after the three reads
  std::string out;
};

// Binding to a board reads the board list, the board and the task, then shares with the group only
// when group_id is non-empty, then posts tags only when a default is missing. The posted list
// starts from the share reply's tags when that reply has a non-null tags key, else from the
// fetched task's, and appends missing defaults once each in board order. First case: base a,x;
// defaults ops,b,ops,a add ops and b, giving a,x,ops,b.
TEST_F(Relations, BindToABoardSharesWithItsGroupAndAddsOnlyMissingDefaultTags) {
  const std::string share = tasksPath("/" + A + "/share-group");
  const std::string update = tasksPath("/" + A);
  const std::string bound = "Task aaaaaaaa bound to board 'Sprint Board'\n";
  // In the cases with no group no share is made, so the fetched tags are the base, as x before X
  // in the case-sensitivity case, and their sharedTags go unused.
  const std::vector<BindBoardCase> cases = {
      {"group and new tags: share, then the merged list in task order then board order",
       "g-1", R"(["ops","b","ops","a"])", R"(["x"])", R"(["a","x"])", 200,
       {{"PUT", share, R"({"groupId":"g-1","permission":"rw"})"}, {"POST", update, R"({"tags":["a","x","ops","b"]})"}},
       bound},
      {"no group and no default tags: nothing changes, the line still prints", "", "[]", R"(["x"])", "", 200, {},
       bound},
      {"every default tag already there: no update", "", R"(["x","y"])", R"(["y","x"])", "", 200, {}, bound},
      {"tags compare case-sensitively", "", R"(["X"])", R"(["x"])", "", 200,
       {{"POST", update, R"({"tags":["x","X"]})"}}, bound},
      {"a failed tag update warns on standard output and still succeeds", "g-1", R"(["new"])", "[]", "[]", 500,
       {{"PUT", share, R"({"groupId":"g-1","permission":"rw"})"}, {"POST", update, R"({"tags":["new"]})"}},
       "Warning: task shared but failed to add default tags: API error: refused\n" + bound},
      // A share reply that leaves the tags out has not emptied them: the
      // defaults join the tags the task was fetched with.
      {"a share reply without tags keeps the fetched ones", "g-1", R"(["c"])", R"(["a","b"])", std::nullopt, 200,
       {{"PUT", share, R"({"groupId":"g-1","permission":"rw"})"}, {"POST", update, R"({"tags":["a","b","c"]})"}},
       bound},
      {"a share reply with tags null keeps the fetched ones", "g-1", R"(["c"])", R"(["a","b"])", "null", 200,
       {{"PUT", share, R"({"groupId":"g-1","permission":"rw"})"}, {"POST", update, R"({"tags":["a","b","c"]})"}},
       bound},
      {"a share reply that says the task holds no tags is taken at its word", "g-1", R"(["c"])", R"(["a","b"])",
       "[]", 200,
       {{"PUT", share, R"({"groupId":"g-1","permission":"rw"})"}, {"POST", update, R"({"tags":["c"]})"}}, bound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearRequests();
    service.on("GET", v1("/kanban/boards")).replyJSON(200, boardListJSON("Sprint Board"));
    service.on("GET", v1("/kanban/boards/") + kBoardID)
        .replyJSON(200, boardJSON("Sprint Board", c.groupID, c.defaultTags));
    service.on("GET", update).replyJSON(200, taskJSON(A, "Alpha", "todo", c.taskTags));
    service.on("PUT", share)
        .replyJSON(200, c.sharedTags ? taskJSON(A, "Alpha", "todo", *c.sharedTags)
                                     : R"({"id":")" + A + R"(","title":"Alpha","status":"todo"})");
    // A 500 here fails only the tag update, which the command reports as a warning on standard
    // output before the bound line while still succeeding.
    service.on("POST", update).replyJSON(c.updateStatus, c.updateStatus == 200 ? taskJSON(A, "Alpha") : kRefused);

    // The name is typed in another letter case than the board's own, so the lookup in the listing
    // ignores case.
    expectSuccess(run({"bind", "task", A, "--board", "SPRINT board"}), c.out);
    // The three reads come first in this order in every case; only what follows them varies.
    std::vector<Sent> expected = {
        {"GET", v1("/kanban/boards"), ""},
        {"GET", v1("/kanban/boards/") + kBoardID, ""},
        {"GET", update, ""},
    };
    expected.insert(expected.end(), c.changes.begin(), c.changes.end());
    EXPECT_EQ(e2e::sent(service), expected);
  }
}

// A board given by kBoardID skips the listing; the board has no group and no defaults, so no share
// or tag update follows. The project is fetched by the word as typed, and the link posts the id
// from the project reply, not web.
TEST_F(Relations, BindWithBothFlagsBindsTheBoardThenTheProjectTakenAsTyped) {
  service.on("GET", v1("/kanban/boards/") + kBoardID).replyJSON(200, boardJSON("Main", "", "[]"));
  service.on("GET", tasksPath("/" + A)).replyJSON(200, taskJSON(A, "Alpha"));
  service.on("GET", v1("/projects/web")).replyJSON(200, R"({"id":")" + kProjectID + R"(","name":"Website"})");
  service.on("POST", tasksPath("/" + A + "/projects")).replyJSON(200, taskJSON(A, "Alpha"));

  auto result = run({"bind", "task", A, "--board", kBoardID, "--project", "web"});
  expectSuccess(result, "Task aaaaaaaa bound to board 'Main'\nTask aaaaaaaa bound to project 'Website'\n");
  EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{
                                    {"GET", v1("/kanban/boards/") + kBoardID, ""},
                                    {"GET", tasksPath("/" + A), ""},
                                    {"GET", v1("/projects/web"), ""},
                                    {"POST", tasksPath("/" + A + "/projects"),
                                     R"({"project_id":")" + kProjectID + R"("})"},
                                }));
}

struct BindFailureCase {
  std::string name;
  std::vector<std::string> flags;
  std::vector<std::pair<std::string, std::string>> refused;  // method and path answered 500
  std::string error;
  std::size_t requests;  // how many reached the service
};

// The request counts show where each failure stops: the flag check sends nothing, an unknown board
// name stops after the listing so the project is never fetched, and a board failure ends the
// command before the project even when both flags are given. The share is attempted because the
// board's group is g-1.
TEST_F(Relations, BindFailuresNameTheStepAndStopBeforeTheNextBinding) {
  const std::vector<BindFailureCase> cases = {
      {"neither flag", {}, {}, "at least one of --board or --project is required", 0},
      {"board name unknown", {"--board", "Nope", "--project", "web"}, {},
       "no board found with name 'Nope' (use full UUID for ID-based lookup)", 1},
      {"board cannot be fetched: the project is not tried", {"--board", kBoardID, "--project", "web"},
       {{"GET", v1("/kanban/boards/") + kBoardID}}, "failed to get board: API error: refused", 1},
      {"task cannot be fetched", {"--board", kBoardID}, {{"GET", tasksPath("/" + A)}},
       "failed to get task: API error: refused", 2},
      {"share refused", {"--board", kBoardID}, {{"PUT", tasksPath("/" + A + "/share-group")}},
       "failed to share task to board: API error: refused", 3},
      {"project cannot be fetched", {"--project", "web"}, {{"GET", v1("/projects/web")}},
       "failed to get project: API error: refused", 1},
      {"project link refused", {"--project", "web"}, {{"POST", tasksPath("/" + A + "/projects")}},
       "failed to bind task to project: API error: refused", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearRequests();
    service.on("GET", v1("/kanban/boards")).replyJSON(200, boardListJSON("Main"));
    service.on("GET", v1("/kanban/boards/") + kBoardID).replyJSON(200, boardJSON("Main", "g-1", "[]"));
    service.on("GET", tasksPath("/" + A)).replyJSON(200, taskJSON(A, "Alpha"));
    service.on("PUT", tasksPath("/" + A + "/share-group")).replyJSON(200, taskJSON(A, "Alpha"));
    service.on("GET", v1("/projects/web")).replyJSON(200, R"({"id":")" + kProjectID + R"(","name":"Website"})");
    service.on("POST", tasksPath("/" + A + "/projects")).replyJSON(200, taskJSON(A, "Alpha"));
    // Registered after the successful replies for the same method and path, which these cases rely
    // on to turn that one step into a refusal.
    for (const auto& [method, path] : c.refused) service.on(method, path).replyJSON(500, kRefused);

    std::vector<std::string> args = {"bind", "task", A};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    expectFailure(run(args), c.error);
    // The request log is printed on a mismatch to show which step was reached.
    EXPECT_EQ(service.requestCount(), c.requests) << testing::PrintToString(e2e::sent(service));
  }
}

// This fails with the flag message rather than the login one, so the flag check runs before the
// configuration is read.
TEST_F(Relations, BindWithoutFlagsFailsBeforeReadingTheConfiguration) {
  expectFailure(runUnconfigured({"bind", "task", A}), "at least one of --board or --project is required");
}

// tasks is accepted for task and cc resolves to C; the project is fetched by its name as typed,
// and the DELETE uses the id from its reply.
TEST_F(Relations, UnbindFetchesTheProjectAsTypedThenRemovesTheLink) {
  scriptTaskList();
  service.on("GET", v1("/projects/Website")).replyJSON(200, R"({"id":")" + kProjectID + R"(","name":"Website"})");
  service.on("DELETE", tasksPath("/" + C + "/projects/" + kProjectID)).replyJSON(200, taskJSON(C, "Gamma"));
  auto result = run({"unbind", "tasks", "cc", "--project", "Website"});
  expectSuccess(result, "Task cccccccc unbound from project 'Website'\n");
  EXPECT_EQ(e2e::sent(service), (std::vector<Sent>{
                                    {"GET", tasksPath(), ""},
                                    {"GET", v1("/projects/Website"), ""},
                                    {"DELETE", tasksPath("/" + C + "/projects/" + kProjectID), ""},
                                }));

  const std::string getProject = v1("/projects/Website");
  const std::string unlink = tasksPath("/" + C + "/projects/" + kProjectID);
  struct Failure {
    std::string method;
    std::string path;
    std::string error;
  };
  const std::vector<Failure> failures = {
      {"GET", getProject, "failed to get project: API error: refused"},
      {"DELETE", unlink, "failed to unbind task from project: API error: refused"},
  };
  // Each pass scripts both steps as successful again before refusing one, so the previous pass's
  // refusal does not carry over; C is a full ID, so no list is read.
  for (const auto& f : failures) {
    SCOPED_TRACE(f.error);
    service.on("GET", getProject).replyJSON(200, R"({"id":")" + kProjectID + R"(","name":"Website"})");
    service.on("DELETE", unlink).replyJSON(200, taskJSON(C, "Gamma"));
    service.on(f.method, f.path).replyJSON(500, kRefused);
    expectFailure(run({"unbind", "task", C, "--project", "Website"}), f.error);
  }
}

// --- link ------------------------------------------------------------------------------

struct LinkCase {
  std::string name;
  std::vector<std::string> args;  // after "link task"
  std::vector<Sent> sent;
  std::string out;
  std::string error;
};

// Without a flag, one POST to the first task's linked-items lists every further ID, and each
// prefix argument is resolved by its own list read. --parent takes exactly one further task as the
// first's parent; --subtask makes the first the parent of each further task in turn. Every further
// ID is resolved before any change, so an unresolved zz leaves nothing changed, and the flag
// errors are shown with nothing sent.
TEST_F(Relations, LinkMakesPeersParentsOrSubtasks) {
  // Setting a parent posts the task update with derivedFromId set to the parent's ID.
  auto parentBody = [](const std::string& id) { return R"({"derivedFromId":")" + id + R"("})"; };
  const std::vector<LinkCase> cases = {
      {"one peer: the singular line with the title the service returned",
       {A, B},
       {{"POST", tasksPath("/" + A + "/linked-items"), R"({"linkedItemIds":[")" + B + R"("]})"}},
       "Linked 1 task to: Alpha (linked)\n",
       ""},
      {"two peers, given by prefix",
       {"aaa", "bbb", "ccc"},
       {{"GET", tasksPath(), ""},
        {"GET", tasksPath(), ""},
        {"GET", tasksPath(), ""},
        {"POST", tasksPath("/" + A + "/linked-items"), R"({"linkedItemIds":[")" + B + R"(",")" + C + R"("]})"}},
       "Linked 2 tasks to: Alpha (linked)\n",
       ""},
      {"--parent makes the second task the parent of the first",
       {A, B, "--parent"},
       {{"POST", tasksPath("/" + A), parentBody(B)}},
       "Set parent of 'Alpha (updated)' to 'bbbbbbbb'\n",
       ""},
      {"--subtask gives each further task the first as its parent",
       {A, B, C, D, "--subtask"},
       {{"POST", tasksPath("/" + B), parentBody(A)},
        {"POST", tasksPath("/" + C), parentBody(A)},
        {"POST", tasksPath("/" + D), parentBody(A)}},
       "Set 'Beta (updated)' as subtask of 'aaaaaaaa'\nSet 'Gamma (updated)' as subtask of 'aaaaaaaa'\n"
       "Set 'Delta (updated)' as subtask of 'aaaaaaaa'\n",
       ""},
      {"--parent with two further tasks", {A, B, C, "--parent"}, {}, "",
       "--parent flag requires exactly one parent task ID"},
      {"both flags", {A, B, "--parent", "--subtask"}, {}, "", "cannot use both --parent and --subtask flags"},
      {"a further ID that does not resolve: nothing changes",
       {A, B, "zz", "--subtask"},
       {{"GET", tasksPath(), ""}},
       "",
       "failed to resolve linked task ID 'zz': no task found with ID prefix 'zz'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearRequests();
    scriptTaskList();
    // The replied titles carry (linked) or (updated), so the expected output shows which titles
    // come from the replies.
    service.on("POST", tasksPath("/" + A + "/linked-items")).replyJSON(200, taskJSON(A, "Alpha (linked)"));
    for (const auto& [id, title] : std::vector<std::pair<std::string, std::string>>{
             {A, "Alpha"}, {B, "Beta"}, {C, "Gamma"}, {D, "Delta"}}) {
      service.on("POST", tasksPath("/" + id)).replyJSON(200, taskJSON(id, title + " (updated)"));
    }
    std::vector<std::string> args = {"link", "task"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto result = run(args);
    expectOutcome(result, c.out, c.error);
    EXPECT_EQ(e2e::sent(service), c.sent);
  }
}

// No list is scripted because every ID is full. In the subtask case B's update succeeds and its
// line stays on standard output, C's is refused and D is never tried, giving two requests.
TEST_F(Relations, LinkFailuresKeepWhatWasChangedBeforeThem) {
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string refusedPath;  // POST answered 500
    std::string out;
    std::string error;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"peer link refused", {A, B}, tasksPath("/" + A + "/linked-items"), "",
       "failed to link tasks: API error: refused", 1},
      {"parent refused", {A, B, "--parent"}, tasksPath("/" + A), "", "failed to set parent: API error: refused", 1},
      {"second subtask refused: the first stays changed, the third is not tried",
       {A, B, C, D, "--subtask"},
       tasksPath("/" + C),
       "Set 'Beta' as subtask of 'aaaaaaaa'\n",
       "failed to set subtask " + C + ": API error: refused",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearRequests();
    service.on("POST", tasksPath("/" + B)).replyJSON(200, taskJSON(B, "Beta"));
    service.on("POST", tasksPath("/" + D)).replyJSON(200, taskJSON(D, "Delta"));
    service.on("POST", c.refusedPath).replyJSON(500, kRefused);
    std::vector<std::string> args = {"link", "task"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The third argument is the standard output expected alongside the error.
    expectFailure(run(args), c.error, c.out);
    EXPECT_EQ(service.requestCount(), c.requests);
  }
}

// --- unlink ----------------------------------------------------------------------------

TEST_F(Relations, UnlinkRemovesAPeerLinkOrClearsParents) {
  // Clearing a parent posts an empty derivedFromId.
  const std::string cleared = R"({"derivedFromId":""})";
  // Peer unlink deletes only the link from the first task to the second and ignores further IDs.
  // --parent clears the first task's parent and never resolves the rest. --subtask resolves and
  // clears each child in turn, so with A, B, zz, C the full ID B is cleared with no read, zz fails
  // on its list read, and C is never touched. The checks on how many IDs were given come before
  // any request.
  const std::vector<LinkCase> cases = {
      {"peer: only the link between the first two",
       {A, B, C},
       {{"DELETE", tasksPath("/" + A + "/linked-items/" + B), ""}},
       "Link removed.\n",
       ""},
      {"peer by prefix",
       {"aa", "bb"},
       {{"GET", tasksPath(), ""}, {"GET", tasksPath(), ""}, {"DELETE", tasksPath("/" + A + "/linked-items/" + B), ""}},
       "Link removed.\n",
       ""},
      {"--parent clears the task's parent and never looks at further IDs",
       {A, "zz", "--parent"},
       {{"POST", tasksPath("/" + A), cleared}},
       "Cleared parent from 'Alpha (updated)'\n",
       ""},
      {"--subtask clears each child's parent, whatever it was",
       {A, "bb", C, "--subtask"},
       {{"GET", tasksPath(), ""}, {"POST", tasksPath("/" + B), cleared}, {"POST", tasksPath("/" + C), cleared}},
       "Cleared parent from 'Beta (updated)'\nCleared parent from 'Gamma (updated)'\n",
       ""},
      {"--subtask: children are resolved one at a time, so earlier ones stay changed",
       {A, B, "zz", C, "--subtask"},
       {{"POST", tasksPath("/" + B), cleared}, {"GET", tasksPath(), ""}},
       "Cleared parent from 'Beta (updated)'\n",
       "failed to resolve child task ID 'zz': no task found with ID prefix 'zz'"},
      {"--subtask without a child", {A, "--subtask"}, {}, "", "--subtask flag requires at least one child task ID"},
      {"peer unlink with one ID", {A}, {}, "", "peer unlink requires two task IDs"},
      {"peer whose second ID does not resolve", {A, "zz"}, {{"GET", tasksPath(), ""}}, "",
       "no task found with ID prefix 'zz'"},
      {"both flags", {A, B, "--parent", "--subtask"}, {}, "", "cannot use both --parent and --subtask flags"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearRequests();
    scriptTaskList();
    // A 204 with no body counts as success for the peer unlink.
    service.on("DELETE", tasksPath("/" + A + "/linked-items/" + B)).reply(204);
    for (const auto& [id, title] :
         std::vector<std::pair<std::string, std::string>>{{A, "Alpha"}, {B, "Beta"}, {C, "Gamma"}}) {
      service.on("POST", tasksPath("/" + id)).replyJSON(200, taskJSON(id, title + " (updated)"));
    }
    std::vector<std::string> args = {"unlink", "task"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto result = run(args);
    expectOutcome(result, c.out, c.error);
    EXPECT_EQ(e2e::sent(service), c.sent);
  }
}

TEST_F(Relations, UnlinkRefusalsNameWhatFailed) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{A, B}, "failed to unlink task: API error: refused"},
      {{A, "--parent"}, "failed to clear parent: API error: refused"},
      {{A, B, "--subtask"}, "failed to clear parent from subtask " + B + ": API error: refused"},
  };
  // All three refusals are scripted once for every case; each case stops at its first change, and
  // the subtask message names the child by its full ID.
  service.on("DELETE", tasksPath("/" + A + "/linked-items/" + B)).replyJSON(500, kRefused);
  // Refuses the update on A's path; of these cases only the --parent one sends it.
  service.on("POST", tasksPath("/" + A)).replyJSON(500, kRefused);
  service.on("POST", tasksPath("/" + B)).replyJSON(500, kRefused);
  for (const auto& [rest, error] : cases) {
    SCOPED_TRACE(error);
    std::vector<std::string> args = {"unlink", "task"};
    args.insert(args.end(), rest.begin(), rest.end());
    expectFailure(run(args), error);
  }
}

}  // namespace
