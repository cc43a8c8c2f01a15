// `qv graph` against the fake service: which tasks it fetches and in what
// order, what it prints in both formats, how depth is clamped, how cycles and
// unreadable tasks are handled, and its failures.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "e2e/service_run.h"

namespace graph_e2e_test {

using testing_support::FakeService;
using testing_support::RecordedRequest;
using testing_support::Reply;
using testing_support::RunOptions;
using testing_support::runQv;
using testing_support::RunResult;

// A full task ID from a readable 8-character head.
std::string id(const std::string& head) { return head + "-0000-4000-8000-000000000000"; }

// The neighbourhood used by most tests:
//
//   parent01 ── subtasks: root0001, sibling1
//   root0001 ── parent parent01; subtasks child001, child002; linked peer0001, child001
//   child001 ── subtask grand001; linked back to root0001 (a cycle)
//   child002 ── linked gone0001, which the service no longer has
//   peer0001 ── linked back to root0001
//   grand001 ── subtask great001
const std::map<std::string, std::string> kTasks = {
    {"root0001", R"({"id":"root0001-0000-4000-8000-000000000000","title":"Root task","status":"open",
       "tags":["core","v1"],"description":"  First line  \n\n  second\nthird",
       "derivedFromId":"parent01-0000-4000-8000-000000000000",
       "derivedFrom":{"id":"parent01-0000-4000-8000-000000000000","title":"Parent task","status":"open"},
       "subtasks":[{"id":"child001-0000-4000-8000-000000000000"},{"id":"child002-0000-4000-8000-000000000000"}],
       "linkedTo":[{"id":"peer0001-0000-4000-8000-000000000000"},{"id":"child001-0000-4000-8000-000000000000"}]})"},
    {"parent01", R"({"id":"parent01-0000-4000-8000-000000000000","title":"Parent task","status":"open",
       "description":"\n \t\n",
       "subtasks":[{"id":"root0001-0000-4000-8000-000000000000"},{"id":"sibling1-0000-4000-8000-000000000000"}]})"},
    {"child001", R"({"id":"child001-0000-4000-8000-000000000000","title":"Child one","status":"todo","tags":["x"],
       "subtasks":[{"id":"grand001-0000-4000-8000-000000000000"}],
       "linkedTo":[{"id":"root0001-0000-4000-8000-000000000000"}]})"},
    {"child002", R"({"id":"child002-0000-4000-8000-000000000000","title":"Child two","status":"done",
       "linkedTo":[{"id":"gone0001-0000-4000-8000-000000000000"}]})"},
    {"peer0001", R"({"id":"peer0001-0000-4000-8000-000000000000","title":"Peer task","status":"open",
       "linkedTo":[{"id":"root0001-0000-4000-8000-000000000000"}]})"},
    {"sibling1", R"({"id":"sibling1-0000-4000-8000-000000000000","title":"Sibling","status":"todo"})"},
    {"grand001", R"({"id":"grand001-0000-4000-8000-000000000000","title":"Grandchild","status":"todo",
       "description":"Only line\n",
       "subtasks":[{"id":"great001-0000-4000-8000-000000000000"}]})"},
    {"great001", R"({"id":"great001-0000-4000-8000-000000000000","title":"Great-grandchild","status":"todo"})"},
};

// Fixture for `qv graph` runs: it serves every task fetch from kTasks and prepends the command
// word, so each test passes only the command's own arguments.
class Graph : public e2e::ServiceRun {
 protected:
  void SetUp() override {
    service.onPrefix("GET", "/api/v1/todolist/").respond([](const RecordedRequest& request) {
      std::string wanted = request.path.substr(std::string("/api/v1/todolist/").size());
      // The map is keyed by the 8-character head, so each head is expanded with id() before
      // comparing with the requested full ID.
      for (const auto& [head, body] : kTasks) {
        if (id(head) == wanted) return Reply::json(200, body);
      }
      // Every ID missing from kTasks, such as gone0001 and nothere1, gets this 404. Its "error"
      // text is what the root-not-found case expects after "API error: ".
      return Reply::json(404, R"({"error":"task not found"})");
    });
  }

  RunResult run(std::vector<std::string> args) const {
    args.insert(args.begin(), "graph");
    return ServiceRun::run(args);
  }

  // The targets of the requests sent, in order.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    // Each entry is "METHOD target" in the order the service recorded it, so it can be compared
    // directly with strings built by get().
    for (const auto& r : service.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  static std::string get(const std::string& head) { return "GET /api/v1/todolist/" + id(head); }
};

// Default-depth tree: ← marks a parent, → a subtask, ↔ a link, and indentation grows by two spaces
// per level. Nodes are grouped by level, not nested under the node that reached them, so sibling1
// follows peer0001. Root's description is trimmed, its blank line skipped and "third" left out.
// parent01's whitespace-only description prints nothing. The count of 7 leaves out gone0001, which
// returned 404.
const std::string kTreeDepth2 =
    "[root0001] Root task (open) [core, v1]\n"
    "  │ First line\n"
    "  │ second\n"
    "  ← [parent01] Parent task (open)\n"
    "  → [child001] Child one (todo) [x]\n"
    "  → [child002] Child two (done)\n"
    "  ↔ [peer0001] Peer task (open)\n"
    "    → [sibling1] Sibling (todo)\n"
    "    → [grand001] Grandchild (todo)\n"
    "      │ Only line\n"
    "\n"
    "--- 7 tasks discovered (depth 2) ---\n";

// Level 1 is fetched as parent, subtasks, then links. Level 2 follows the same order per level-1
// node, skipping tasks already seen.
TEST_F(Graph, WalksBreadthFirstFetchingEachTaskOnceAndPrintsTheTree) {
  auto result = run({id("root0001")});
  // gone0001's 404 must not fail the run: exit 0 and an empty error stream are still expected.
  ASSERT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, kTreeDepth2);
  // child001 is both a subtask and a link of the root: fetched once, shown as
  // a subtask. The root, reached again from its parent, child and peer, is
  // never fetched again. grand001 sits at the last level: shown, not
  // expanded, so great001 is never asked for. gone0001 is asked for once.
  EXPECT_EQ(targets(), (std::vector<std::string>{get("root0001"), get("parent01"), get("child001"), get("child002"),
                                                 get("peer0001"), get("sibling1"), get("grand001"),
                                                 get("gone0001")}));
  // This holds for the failing gone0001 fetch too: every request carries the fixture's bearer key
  // and no body.
  for (const auto& r : service.requests()) {
    EXPECT_EQ(r.header("Authorization"), "Bearer test-key");
    EXPECT_EQ(r.body, "");
  }
}

// Same nodes and order as the tree. Node lines lose their level indent, but description lines keep
// their two-space "│" prefix.
TEST_F(Graph, ListFormatDropsTheIndentOnly) {
  auto result = run({id("root0001"), "--format", "list"});
  ASSERT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(result.out,
            "[root0001] Root task (open) [core, v1]\n"
            "  │ First line\n"
            "  │ second\n"
            "← [parent01] Parent task (open)\n"
            "→ [child001] Child one (todo) [x]\n"
            "→ [child002] Child two (done)\n"
            "↔ [peer0001] Peer task (open)\n"
            "→ [sibling1] Sibling (todo)\n"
            "→ [grand001] Grandchild (todo)\n"
            "  │ Only line\n"
            "\n"
            "--- 7 tasks discovered (depth 2) ---\n");
}

TEST_F(Graph, OnlyTheExactWordListSelectsTheListFormat) {
  // Any value other than exact lowercase "list", including unknown words, gives the tree and exit
  // 0 rather than a flag error.
  for (const char* format : {"LIST", "tree", "List", "anything"}) {
    auto result = run({id("root0001"), "--format", format});
    ASSERT_EQ(result.exitCode, 0) << format << testing::PrintToString(result);
    EXPECT_EQ(result.out, kTreeDepth2) << format;
  }
}

TEST_F(Graph, NoDescPrintsNodeLinesOnly) {
  // At depth 1 only the root and its direct neighbours appear: 1 + parent + 2 subtasks + peer = 5.
  auto result = run({id("root0001"), "--no-desc", "-d", "1"});
  ASSERT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(result.out,
            "[root0001] Root task (open) [core, v1]\n"
            "  ← [parent01] Parent task (open)\n"
            "  → [child001] Child one (todo) [x]\n"
            "  → [child002] Child two (done)\n"
            "  ↔ [peer0001] Peer task (open)\n"
            "\n"
            "--- 5 tasks discovered (depth 1) ---\n");
}

// Out-of-range depths are clamped rather than rejected: 0 and -3 act as 1, and 9 acts as 5.
TEST_F(Graph, DepthIsClampedToOneThroughFive) {
  struct Case {
    std::vector<std::string> flags;
    int depth;                        // as the footer shows it
    std::size_t nodes;
    std::vector<std::string> fetched;  // heads, in request order
  };
  const std::vector<std::string> depth1 = {"root0001", "parent01", "child001", "child002", "peer0001"};
  // At depth 3 there are 9 fetches but only 8 nodes, since gone0001 is asked for and not found.
  // Depth 5 gives the same result because great001 has no neighbours.
  const std::vector<std::string> depth3 = {"root0001", "parent01", "child001", "child002", "peer0001",
                                           "sibling1", "grand001", "gone0001", "great001"};
  const Case cases[] = {
      {{"-d", "0"}, 1, 5, depth1},
      {{"-d", "-3"}, 1, 5, depth1},
      {{"--depth", "1"}, 1, 5, depth1},
      {{"--depth=3"}, 3, 8, depth3},
      {{"-d", "9"}, 5, 8, depth3},
  };
  for (const auto& c : cases) {
    // Requests are cleared so targets() covers only this case's run; the fixture's task route
    // stays installed.
    service.clearRequests();
    std::vector<std::string> args = {id("root0001"), "--no-desc"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto result = run(args);
    const std::string name = testing::PrintToString(c.flags);
    ASSERT_EQ(result.exitCode, 0) << name << testing::PrintToString(result);
    // Only the footer is checked here. The node lines for these depths are covered by the other
    // tests and the check below.
    EXPECT_TRUE(result.out.ends_with("\n\n--- " + std::to_string(c.nodes) + " tasks discovered (depth " +
                                     std::to_string(c.depth) + ") ---\n"))
        << name << "\n" << result.out;
    std::vector<std::string> want;
    for (const auto& head : c.fetched) want.push_back(get(head));
    EXPECT_EQ(targets(), want) << name;
  }
  // At depth 3 the grandchild's own subtask appears three levels in.
  auto deep = run({id("root0001"), "--no-desc", "-d", "3"});
  EXPECT_NE(deep.out.find("\n    → [grand001] Grandchild (todo)\n      → [great001] Great-grandchild (todo)\n"),
            std::string::npos)
      << deep.out;
}

TEST_F(Graph, ALoneRootPrintsItselfAndTheCountOfOne) {
  // sibling1 has no parent, subtasks or links. The footer still reports the requested depth 2 and
  // "1 tasks".
  auto result = run({id("sibling1")});
  ASSERT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(result.out, "[sibling1] Sibling (todo)\n\n--- 1 tasks discovered (depth 2) ---\n");
  EXPECT_EQ(targets(), std::vector<std::string>{get("sibling1")});
}

TEST_F(Graph, APrefixIsResolvedThroughTheTaskListFirst) {
  // The exact list path is served here, apart from the fixture's per-task route. "sib" matches
  // only sibling1's ID, so one list call is followed by one task fetch.
  service.on("GET", "/api/v1/todolist")
      .replyJSON(200, R"({"items":[{"id":"sibling1-0000-4000-8000-000000000000","title":"Sibling"},
                                   {"id":"root0001-0000-4000-8000-000000000000","title":"Root task"}]})");
  auto result = run({"sib"});
  ASSERT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(result.out, "[sibling1] Sibling (todo)\n\n--- 1 tasks discovered (depth 2) ---\n");
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/todolist", get("sibling1")}));
}

TEST_F(Graph, FailuresBeforeTheWalkAreTheCommandsError) {
  // On each of these failures the message appears twice on the error stream: after "Error: ", then
  // again after this usage block. Standard output stays empty.
  const std::string usage =
      "Usage:\n"
      "  qv graph <task-id> [flags]\n"
      "\n"
      "Flags:\n"
      "  -d, --depth int       Maximum traversal depth (1-5) (default 2)\n"
      "      --format string   Output format: tree or list (default \"tree\")\n"
      "  -h, --help            help for graph\n"
      "      --no-desc         Omit descriptions from output\n"
      "\n"
      "Global Flags:\n"
      "      --context string   Context to use (overrides current context)\n"
      "\n";
  struct Case {
    const char* name;
    std::string arg;
    // Left empty for the full-ID case, which must not ask for the task list at all.
    std::string listReply;  // the task list for prefix resolution
    std::string message;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"root not found", id("nothere1"), "", "failed to fetch root task: API error: task not found",
       {get("nothere1")}},
      {"no task has the prefix", "zzz", R"({"items":[{"id":"root0001-0000-4000-8000-000000000000"}]})",
       "no task found with ID prefix 'zzz'", {"GET /api/v1/todolist"}},
      {"ambiguous prefix", "r",
       R"({"items":[{"id":"root0001-0000-4000-8000-000000000000","title":"Root task"},
                    {"id":"rest0002-0000-4000-8000-000000000000","title":"Rest"}]})",
       "ambiguous ID prefix 'r' matches 2 tasks:\n  root0001 (Root task)\n  rest0002 (Rest)\n"
       "Please use a longer prefix",
       {"GET /api/v1/todolist"}},
  };
  for (const auto& c : cases) {
    service.clearRequests();
    if (!c.listReply.empty()) service.on("GET", "/api/v1/todolist").replyJSON(200, c.listReply);
    auto result = run({c.arg});
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err, "Error: " + c.message + "\n" + usage + c.message + "\n") << c.name;
    EXPECT_EQ(targets(), c.sent) << c.name;
  }
}

// Only the service URL is set and QV_API_KEY is absent. The command must stop with the login hint
// before sending any request.
TEST(GraphWithoutCredential, FailsBeforeAnyRequest) {
  FakeService service;
  RunOptions options;
  options.env = {{"QV_API_URL", service.url()}};
  auto result = runQv({"graph", id("root0001")}, options);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with(
      "Error: not logged in. Run 'qv login' first or set QV_API_KEY environment variable\n"))
      << result.err;
  EXPECT_EQ(service.requestCount(), 0u);
}

// On a terminal, ESC, BEL and the C1 byte in title, status, tags and description are each replaced
// by U+FFFD while the rest of the text is kept. Line ends show as "\r\n" because the
// pseudo-terminal translates newlines.
TEST(GraphOnATerminal, ControlCharactersInServiceTextAreReplaced) {
  FakeService service;
  service.on("GET", "/api/v1/todolist/" + id("root0001"))
      .replyJSON(200, R"({"id":"root0001-0000-4000-8000-000000000000","title":"evil\u001b[2Jtitle",
                          "status":"open\u0007","tags":["t\u009b"],"description":"desc \u001b]0;pwned\u0007"})");
  RunOptions options;
  options.env = {{"QV_API_KEY", "test-key"}, {"QV_API_URL", service.url()}};
  auto result = testing_support::runQvInPty({"graph", id("root0001")}, options, std::string());
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output,
            "[root0001] evil\uFFFD[2Jtitle (open\uFFFD) [t\uFFFD]\r\n"
            "  │ desc \uFFFD]0;pwned\uFFFD\r\n"
            "\r\n"
            "--- 1 tasks discovered (depth 2) ---\r\n");
  // Piped, the same text passes through as stored.
  auto piped = runQv({"graph", id("root0001")}, options);
  // Piped output is not filtered: the C1 character appears as its UTF-8 bytes C2 9B.
  EXPECT_NE(piped.out.find("evil\x1b[2Jtitle (open\x07) [t\xC2\x9B]"), std::string::npos) << piped.out;
}

}  // namespace
