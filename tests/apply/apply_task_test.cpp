/*
 * Tests turning a text document, with optional frontmatter, into a create or update call against a
 * fake task service, and check what is printed. Each test builds a LoggedInHome, gives its fake
 * service canned replies per method and route, and runs the document through applyTaskFromContent.
 * It then checks the exact requests that reached the service: their order, targets and JSON
 * bodies. It also checks the printed report or the returned error. The flows covered are a plain
 * create with an optional follow-up date update, a create inside a board found by name or full ID,
 * and an update of a task named by a full ID or an ID prefix.
 */
#include "apply/apply_task.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cmd/client_factory.h"
#include "cmd/service_client.h"

namespace apply_task_test {

using cmd_testing::LoggedInHome;
using testing_support::Reply;

// Full task ID that every canned reply carries; the update tests also address routes with it, and
// its first four characters serve as the prefix in the prefix test.
constexpr const char* kID = "7a1b2c3d-0000-4000-8000-000000000001";

std::string taskJSON(const std::string& extra = "") {
  return std::string(R"({"id":")") + kID + R"(","title":"Fix login","status":"todo")" + extra + "}";
}

// Result of one apply run: the returned status and everything written to the output stream.
struct Applied {
  util::Status status;
  std::string out;
};

// Runs a document with the terminal flag false, so the printed text holds the service's bytes as
// stored; the client comes from a factory over a default Selection, which reads whatever config
// LoggedInHome wrote.
Applied apply(const std::string& document, const std::string& source = "task.md") {
  std::ostringstream out;
  auto status = apply::applyTaskFromContent(document, source, [] { return cmd::clientFor(config::Selection{}); }, {out, false});
  return {std::move(status), out.str()};
}

// Traced cases: an empty title key falls to the body's first heading; "fix-login-page.md" drops
// its last extension and turns dashes into spaces; "archive.tar.gz" loses only ".gz";
// "-leading-.md" has its edge dashes trimmed; "-", "" and the empty stem of "dir/.md" give
// "Untitled"; "README" has no extension and stays whole.
TEST(NewTaskTitle, FallsBackFromKeyToBodyToFileNameToUntitled) {
  struct Case {
    std::string document;
    std::string source;
    std::string want;
  };
  const Case cases[] = {
      {"---\ntitle: From key\n---\n# Heading", "x.md", "From key"},
      {"---\ntitle:\n---\n# Heading line\nmore", "x.md", "Heading line"},
      {"# Fix login\nno frontmatter", "x.md", "Fix login"},
      {"---\nstatus: todo\n---\n", "-", "Untitled"},
      {"---\nstatus: todo\n---\n", "", "Untitled"},
      {"---\nstatus: todo\n---\n", "notes/fix-login-page.md", "fix login page"},
      {"---\nstatus: todo\n---\n", "/abs/dir/archive.tar.gz", "archive.tar"},
      {"---\nstatus: todo\n---\n", "-leading-.md", "leading"},
      {"---\nstatus: todo\n---\n", "dir/.md", "Untitled"},
      {"---\nstatus: todo\n---\n", "README", "README"},
  };
  for (const auto& c : cases) {
    // newTaskTitle is fed the parsed fields and body, not the raw text, so these cases also depend
    // on how frontmatter::Parse splits each document.
    auto doc = frontmatter::Parse(c.document);
    EXPECT_EQ(apply::newTaskTitle(doc.fields, doc.body, c.source), c.want) << c.document << " from " << c.source;
  }
}

// The create body keeps the order title, description, tags, path, and the description is the body
// trimmed of its surrounding newlines. The empty kickoff adds no field and no second request.
TEST(ApplyTask, CreatesATaskAndPrintsWhatTheServiceAnswered) {
  LoggedInHome h;
  h.service.on("POST", "/api/v1/todolist")
      .replyJSON(201, taskJSON(R"(,"tags":["a","b"],"path":"/work/web")"));
  auto r = apply("---\ntitle: Fix login\ntags: [a, b]\npath: /work/web\nkickoff:\n---\n\nUsers cannot log in.\n",
                 "fix.md");
  ASSERT_TRUE(r.status) << r.status.error().message;
  auto sent = h.service.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/api/v1/todolist");
  EXPECT_EQ(sent[0].body,
            R"({"title":"Fix login","description":"Users cannot log in.","tags":["a","b"],"path":"/work/web"})");
  // The report comes from the reply, not the document; tags are joined with ", ".
  EXPECT_EQ(r.out, std::string("Task created: ") + kID +
                       "\nTitle: Fix login\nStatus: todo\nTags: a, b\nPath: /work/web\n");
}

// Without frontmatter the whole text, heading and trailing newline included, becomes the
// description, while the heading alone gives the title. Tags and Path lines are left out because
// the reply has none.
TEST(ApplyTask, DocumentWithoutFrontmatterCreatesFromTheWholeText) {
  LoggedInHome h;
  h.service.on("POST", "/api/v1/todolist").replyJSON(200, taskJSON());
  auto r = apply("# Fix login\n\nSteps to reproduce.\n", "-");
  ASSERT_TRUE(r.status) << r.status.error().message;
  auto sent = h.service.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"title":"Fix login","description":"# Fix login\n\nSteps to reproduce.\n"})");
  EXPECT_EQ(r.out, std::string("Task created: ") + kID + "\nTitle: Fix login\nStatus: todo\n");
}

// Dates never ride on the create: they follow in a POST to the new task's ID. "2025/03/01" becomes
// "2025-03-01T00:00:00Z" and "2025-03-07 18:00:00" becomes "2025-03-07T18:00:00Z".
TEST(ApplyTask, CreateSendsKickoffAndDeadlineInAFollowUpUpdate) {
  LoggedInHome h;
  h.service.on("POST", "/api/v1/todolist").replyJSON(200, taskJSON());
  h.service.on("POST", std::string("/api/v1/todolist/") + kID)
      .replyJSON(200, taskJSON(R"(,"kickoff":"2025-03-01T00:00:00Z","deadline":"2025-03-07T18:00:00+02:00")"));
  auto r = apply("---\ntitle: Fix login\nstatus: todo\nkickoff: 2025/03/01\ndeadline: 2025-03-07 18:00:00\n---\n");
  ASSERT_TRUE(r.status) << r.status.error().message;
  auto sent = h.service.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, R"({"title":"Fix login","status":"todo"})");
  EXPECT_EQ(sent[1].method, "POST");
  EXPECT_EQ(sent[1].target, std::string("/api/v1/todolist/") + kID);
  EXPECT_EQ(sent[1].body, R"({"kickoff":"2025-03-01T00:00:00Z","deadline":"2025-03-07T18:00:00Z"})");
  // Dates are printed from the reply as their date part only, so the reply's "+02:00" deadline
  // shows as 2025-03-07.
  EXPECT_EQ(r.out, std::string("Task created: ") + kID +
                       "\nTitle: Fix login\nStatus: todo\nKickoff: 2025-03-01\nDeadline: 2025-03-07\n");
}

// An empty `id` or `board` opens a list, and a list is not an identifier:
// the document creates a plain task. A single `tags` value is no list.
TEST(ApplyTask, KeysOfTheWrongFormCountAsAbsent) {
  // Each case gives the create body expected once the malformed key is dropped.
  struct Case {
    const char* label;
    std::string document;
    std::string body;
  };
  const Case cases[] = {
      {"empty id", "---\nid:\ntitle: Fix login\n---\n", R"({"title":"Fix login"})"},
      {"empty id in quotes", "---\nid: ''\ntitle: Fix login\n---\n", R"({"title":"Fix login"})"},
      {"empty board", "---\nboard:\ntitle: Fix login\nstatus: todo\n---\n",
       R"({"title":"Fix login","status":"todo"})"},
      {"single tags value", "---\ntitle: Fix login\ntags: web\n---\n", R"({"title":"Fix login"})"},
      {"id given as a list", "---\nid: [abc]\ntitle: Fix login\n---\n", R"({"title":"Fix login"})"},
  };
  for (const auto& c : cases) {
    // A fresh home per case keeps each case's request log separate.
    LoggedInHome h;
    h.service.on("POST", "/api/v1/todolist").replyJSON(200, taskJSON());
    auto r = apply(c.document);
    ASSERT_TRUE(r.status) << c.label << ": " << r.status.error().message;
    auto sent = h.service.requests();
    ASSERT_EQ(sent.size(), 1u) << c.label;
    EXPECT_EQ(sent[0].method, "POST") << c.label;
    EXPECT_EQ(sent[0].target, "/api/v1/todolist") << c.label;
    EXPECT_EQ(sent[0].body, c.body) << c.label;
    EXPECT_EQ(r.out, std::string("Task created: ") + kID + "\nTitle: Fix login\nStatus: todo\n") << c.label;
  }
}

// A free-form deadline is sent as typed. When the follow-up fails, the create still counts: the
// report is printed, and the error names the created ID and the service's "message" text.
TEST(ApplyTask, FailedDateUpdateStillReportsTheCreatedTask) {
  LoggedInHome h;
  h.service.on("POST", "/api/v1/todolist").replyJSON(200, taskJSON());
  h.service.on("POST", std::string("/api/v1/todolist/") + kID).replyJSON(400, R"({"message":"bad deadline"})");
  auto r = apply("---\ntitle: Fix login\ndeadline: next friday\n---\n");
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().message,
            std::string("task ") + kID + " created, but failed to set its kickoff and deadline: API error: bad deadline");
  EXPECT_EQ(r.out, std::string("Task created: ") + kID + "\nTitle: Fix login\nStatus: todo\n");
  auto sent = h.service.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].body, R"({"deadline":"next friday"})");
}

// The service error is read here from an "error" key rather than "message". A single request
// proves the deadline update is never tried after a failed create.
TEST(ApplyTask, FailedCreatePrintsNothing) {
  LoggedInHome h;
  h.service.on("POST", "/api/v1/todolist").replyJSON(422, R"({"error":"title too long"})");
  auto r = apply("---\ntitle: x\ndeadline: 2025-01-01\n---\n");
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().message, "failed to create task: API error: title too long");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(h.service.requestCount(), 1u);
}

// "7a1b" is no full ID, so the task list is fetched and the matching item's full ID is used. A
// board key is ignored on update, since no board route is called and three requests suffice.
TEST(ApplyTask, UpdatesTheTaskNamedByAnIDPrefix) {
  LoggedInHome h;
  h.service.on("GET", "/api/v1/todolist")
      .replyJSON(200, std::string(R"({"items":[{"id":")") + kID + R"(","title":"Fix login"}]})");
  h.service.on("GET", std::string("/api/v1/todolist/") + kID).replyJSON(200, taskJSON());
  h.service.on("POST", std::string("/api/v1/todolist/") + kID)
      .replyJSON(200, taskJSON(R"(,"tags":["web"],"kickoff":"2025-03-01T00:00:00Z","deadline":"2025-03-01T09:30:00Z")"));
  // Tags given as a block list ("- web") count as a list, unlike the single value in the test
  // above.
  auto r = apply(
      "---\nid: 7a1b\nboard: Ignored Board\ntitle: Fix login\nstatus: doing\ntags:\n- web\n"
      "kickoff: 2025/03/01\ndeadline: 2025-03-01T09:30:00\n---\nNew description\n");
  ASSERT_TRUE(r.status) << r.status.error().message;
  auto sent = h.service.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target, "/api/v1/todolist");
  // The task's description is read right before the update it decides.
  EXPECT_EQ(sent[1].method, "GET");
  EXPECT_EQ(sent[1].target, std::string("/api/v1/todolist/") + kID);
  EXPECT_EQ(sent[2].method, "POST");
  EXPECT_EQ(sent[2].target, std::string("/api/v1/todolist/") + kID);
  // Update body order: title, description, status, tags, kickoff, deadline. The deadline without a
  // zone gains a trailing "Z".
  EXPECT_EQ(sent[2].body,
            R"({"title":"Fix login","description":"New description","status":"doing","tags":["web"],)"
            R"("kickoff":"2025-03-01T00:00:00Z","deadline":"2025-03-01T09:30:00Z"})");
  EXPECT_EQ(r.out, std::string("Task updated: ") + kID +
                       "\nTitle: Fix login\nStatus: todo\nTags: web\nKickoff: 2025-03-01\nDeadline: 2025-03-01\n");
}

// What an update sends for documents that carry little: only the keys
// present, an empty path to clear it, an empty tag list as no field at all.
TEST(ApplyTask, UpdateSendsOnlyTheFieldsTheDocumentSupplies) {
  struct Case {
    const char* label;
    std::string document;
    std::string body;
  };
  // A full ID, so no case needs the list lookup.
  const std::string id = std::string("id: ") + kID + "\n";
  const Case cases[] = {
      {"empty path clears", "---\n" + id + "path: \"\"\n---\n", R"({"path":""})"},
      {"empty tag list", "---\n" + id + "tags: []\n---\n", "{}"},
      {"body only", "---\n" + id + "---\nJust text", R"({"description":"Just text"})"},
      {"next friday as typed", "---\n" + id + "deadline: next friday\n---\n", R"({"deadline":"next friday"})"},
      {"empty title is absent", "---\n" + id + "title: ''\nstatus: done\n---\n", R"({"status":"done"})"},
  };
  for (const auto& c : cases) {
    LoggedInHome h;
    // Both routes are registered for every case; the request counts below show which ones each
    // case actually reaches.
    h.service.on("GET", std::string("/api/v1/todolist/") + kID).replyJSON(200, taskJSON());
    h.service.on("POST", std::string("/api/v1/todolist/") + kID).replyJSON(200, taskJSON());
    auto r = apply(c.document);
    ASSERT_TRUE(r.status) << c.label << ": " << r.status.error().message;
    auto sent = h.service.requests();
    // A full ID costs no lookup; a body is weighed against the task's
    // description, read right before the update.
    const bool body = c.document.ends_with("Just text");
    // Only the body case reads the task first, giving two requests; the rest send the single
    // update.
    ASSERT_EQ(sent.size(), body ? 2u : 1u) << c.label;
    if (body) EXPECT_EQ(sent[0].method + " " + sent[0].target, std::string("GET /api/v1/todolist/") + kID);
    EXPECT_EQ(sent.back().body, c.body) << c.label;
    EXPECT_EQ(r.out, std::string("Task updated: ") + kID + "\nTitle: Fix login\nStatus: todo\n") << c.label;
  }
}

TEST(ApplyTask, FailuresReturnTheirErrorsAndPrintNothing) {
  const std::string id = std::string("id: ") + kID + "\n";
  struct Case {
    const char* label;
    std::string document;
    std::vector<std::pair<std::string, Reply>> routes;  // "METHOD path" and its reply
    std::string error;
    std::size_t requests;
  };
  // Request counts trace each stop: no field stops before any call; a refused update is one POST,
  // with no GET since there is no body; a failed read stops before the POST; an unmatched prefix
  // stops after the list fetch and quotes the prefix.
  const Case cases[] = {
      {"update without any field", "---\n" + id + "unknown: x\n---\n", {},
       "no changes to apply: file is empty or has no recognized fields", 0},
      {"update refused", "---\n" + id + "status: x\n---\n",
       {{std::string("POST /api/v1/todolist/") + kID, Reply::json(403, R"({"message":"forbidden"})")}},
       "failed to update task: API error: forbidden", 1},
      {"task that cannot be read before its description is weighed", "---\n" + id + "status: x\n---\nText\n",
       {{std::string("GET /api/v1/todolist/") + kID, Reply::json(500, R"({"message":"down"})")}},
       "failed to get task: API error: down", 1},
      {"id that matches nothing", "---\nid: zzz\ntitle: t\n---\n",
       {{"GET /api/v1/todolist", Reply::json(200, R"({"items":[]})")}}, "no task found with ID prefix 'zzz'", 1},
  };
  for (const auto& c : cases) {
    LoggedInHome h;
    for (const auto& [route, reply] : c.routes) {
      // Each route string is split at its first space into method and path.
      auto space = route.find(' ');
      h.service.on(route.substr(0, space), route.substr(space + 1)).sequence({reply});
    }
    auto r = apply(c.document);
    ASSERT_FALSE(r.status) << c.label;
    EXPECT_EQ(r.status.error().message, c.error) << c.label;
    EXPECT_EQ(r.out, "") << c.label;
    EXPECT_EQ(h.service.requestCount(), c.requests) << c.label;
  }
}

// Full board ID; passing it as the board key skips the name lookup.
constexpr const char* kBoardID = "b0000000-0000-0000-0000-00000000000b";

// "sprint board" finds "Sprint Board" among owned boards despite the case difference. The board is
// then read before the task is posted to its tasks route.
TEST(ApplyTask, CreatesInTheBoardNamedByTheDocument) {
  LoggedInHome h;
  h.service.on("GET", "/api/v1/kanban/boards")
      .replyJSON(200, std::string(R"({"owned_boards":[{"id":")") + kBoardID + R"(","name":"Sprint Board"}]})");
  h.service.on("GET", std::string("/api/v1/kanban/boards/") + kBoardID)
      .replyJSON(200, std::string(R"({"id":")") + kBoardID + R"(","name":"Sprint Board","default_tags":["sprint"]})");
  h.service.on("POST", std::string("/api/v1/kanban/boards/") + kBoardID + "/tasks")
      .replyJSON(200, taskJSON(R"(,"tags":["sprint","web"],"path":"/p")"));
  auto r = apply("---\nboard: sprint board\ntitle: Fix login\nstatus: todo\ntags: [web]\npath: /p\n---\nBody\n");
  ASSERT_TRUE(r.status) << r.status.error().message;
  auto sent = h.service.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target, "/api/v1/kanban/boards");
  EXPECT_EQ(sent[1].target, std::string("/api/v1/kanban/boards/") + kBoardID);
  EXPECT_EQ(sent[2].method, "POST");
  EXPECT_EQ(sent[2].target, std::string("/api/v1/kanban/boards/") + kBoardID + "/tasks");
  // The body carries only the document's tags; the board's default "sprint" tag shows up only in
  // the reply.
  EXPECT_EQ(sent[2].body,
            R"({"title":"Fix login","description":"Body","status":"todo","tags":["web"],"path":"/p"})");
  // The Board line, taken from the fetched board's name, sits between Status and Tags.
  EXPECT_EQ(r.out, std::string("Task created: ") + kID +
                       "\nTitle: Fix login\nStatus: todo\nBoard: Sprint Board\nTags: sprint, web\nPath: /p\n");
}

// With a full board ID the requests are: read board, create in board, then the date update on the
// plain task route, not on a board route.
TEST(ApplyTask, CreateInBoardSetsDatesInAFollowUpUpdate) {
  LoggedInHome h;
  h.service.on("GET", std::string("/api/v1/kanban/boards/") + kBoardID)
      .replyJSON(200, std::string(R"({"id":")") + kBoardID + R"(","name":"Sprint Board"})");
  h.service.on("POST", std::string("/api/v1/kanban/boards/") + kBoardID + "/tasks").replyJSON(200, taskJSON());
  h.service.on("POST", std::string("/api/v1/todolist/") + kID)
      .replyJSON(200, taskJSON(R"(,"deadline":"2025-03-07T00:00:00Z")"));
  auto r = apply(std::string("---\nboard: ") + kBoardID + "\ndeadline: 2025-03-07\n---\n# Fix login\n");
  ASSERT_TRUE(r.status) << r.status.error().message;
  auto sent = h.service.requests();
  // sent[1] is the create, because sent[0] is the board read. The title comes from the heading and
  // the description is the body without its trailing newline.
  ASSERT_EQ(sent.size(), 3u);  // a full board ID costs no lookup
  EXPECT_EQ(sent[1].body, R"({"title":"Fix login","description":"# Fix login"})");
  EXPECT_EQ(sent[2].target, std::string("/api/v1/todolist/") + kID);
  // A bare date "2025-03-07" is widened to midnight "Z".
  EXPECT_EQ(sent[2].body, R"({"deadline":"2025-03-07T00:00:00Z"})");
  EXPECT_EQ(r.out, std::string("Task created: ") + kID +
                       "\nTitle: Fix login\nStatus: todo\nBoard: Sprint Board\nDeadline: 2025-03-07\n");
}

TEST(ApplyTask, BoardFailuresCreateNothing) {
  const std::string boards = std::string("/api/v1/kanban/boards/") + kBoardID;
  struct Case {
    const char* label;
    std::string document;
    std::vector<std::pair<std::string, Reply>> routes;
    std::string error;
    // Counted per route, so board reads before a failure do not count toward this number.
    std::size_t creates;  // create requests that reached the service
  };
  const Case cases[] = {
      {"unknown board name", "---\nboard: Nope\n---\n",
       {{"GET /api/v1/kanban/boards", Reply::json(200, R"({"owned_boards":[],"shared_boards":[]})")}},
       "failed to resolve board: no board found with name 'Nope' (use full UUID for ID-based lookup)", 0},
      {"board cannot be read", std::string("---\nboard: ") + kBoardID + "\n---\n",
       {{"GET " + boards, Reply::json(404, R"({"error":"board not found"})")}},
       "failed to get board: API error: board not found", 0},
      {"create refused", std::string("---\nboard: ") + kBoardID + "\n---\n",
       {{"GET " + boards, Reply::json(200, R"({"name":"B"})")},
        {"POST " + boards + "/tasks", Reply::json(403, R"({"message":"read-only board"})")}},
       "failed to create task in board: API error: read-only board", 1},
  };
  for (const auto& c : cases) {
    LoggedInHome h;
    for (const auto& [route, reply] : c.routes) {
      auto space = route.find(' ');
      h.service.on(route.substr(0, space), route.substr(space + 1)).sequence({reply});
    }
    auto r = apply(c.document);
    ASSERT_FALSE(r.status) << c.label;
    EXPECT_EQ(r.status.error().message, c.error) << c.label;
    EXPECT_EQ(r.out, "") << c.label;
    // Only POSTs to the board's tasks route count, isolating creates from the board reads.
    EXPECT_EQ(h.service.requestsFor("POST", boards + "/tasks").size(), c.creates) << c.label;
  }
}

TEST(ApplyTask, NotLoggedInFailsBeforeAnyRequest) {
  LoggedInHome h;
  // Overwrites the config LoggedInHome prepared, leaving no usable context.
  h.home.write(".config/qv/config.yaml", "current-context: none\ncontexts: []\n");
  auto r = apply("---\ntitle: x\n---\n");
  ASSERT_FALSE(r.status);
  EXPECT_EQ(r.status.error().message,
            "not logged in. Run 'qv login' first or set QV_API_KEY environment variable");
  // Zero requests: the missing login is found before the service is contacted.
  EXPECT_EQ(h.service.requestCount(), 0u);
}

}  // namespace

namespace apply_task_test {

// Each path prints what the service answered; on a terminal, control
// characters in that text are replaced so they cannot drive the screen, and
// anywhere else the bytes pass as stored.
TEST(ApplyTask, ServiceTextIsMadeSafeOnlyForATerminal) {
  // JSON escapes put ESC, BEL and the C1 byte U+009B into the title, status, tags and path of the
  // reply.
  const std::string evilTask = std::string(R"({"id":")") + kID +
                               R"(","title":"Fix\u001b[2Jlogin","status":"todo\u0007",)"
                               R"("tags":["web\u009b"],"path":"/p\u001b]0;x"})";
  const std::string evilBoard =
      std::string(R"({"id":")") + kBoardID + R"(","name":"Sprint\u001b[31m"})";
  // UTF-8 bytes of U+FFFD, the replacement character.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    const char* label;
    std::string document;
    std::string safe;  // on a terminal
    std::string raw;   // piped
  };
  // On a terminal each control character becomes one U+FFFD, while the printable text after it,
  // such as "]0;x", stays.
  const std::string tail = "Tags: web" + r + "\nPath: /p" + r + "]0;x\n";
  // Piped, U+009B appears as its UTF-8 bytes C2 9B, and ESC stays a raw byte.
  const std::string rawTail = "Tags: web\xC2\x9B\nPath: /p\x1b]0;x\n";
  const Case cases[] = {
      {"create", "---\ntitle: x\n---\n",
       std::string("Task created: ") + kID + "\nTitle: Fix" + r + "[2Jlogin\nStatus: todo" + r + "\n" + tail,
       std::string("Task created: ") + kID + "\nTitle: Fix\x1b[2Jlogin\nStatus: todo\x07\n" + rawTail},
      {"create in board", std::string("---\nboard: ") + kBoardID + "\n---\n",
       std::string("Task created: ") + kID + "\nTitle: Fix" + r + "[2Jlogin\nStatus: todo" + r +
           "\nBoard: Sprint" + r + "[31m\n" + tail,
       std::string("Task created: ") + kID + "\nTitle: Fix\x1b[2Jlogin\nStatus: todo\x07\nBoard: Sprint\x1b[31m\n" +
           rawTail},
      {"update", std::string("---\nid: ") + kID + "\nstatus: todo\n---\n",
       std::string("Task updated: ") + kID + "\nTitle: Fix" + r + "[2Jlogin\nStatus: todo" + r + "\n" + tail,
       std::string("Task updated: ") + kID + "\nTitle: Fix\x1b[2Jlogin\nStatus: todo\x07\n" + rawTail},
  };
  for (const auto& c : cases) {
    // Every case runs both ways, so the terminal flag alone decides which expected text applies.
    for (bool terminal : {true, false}) {
      SCOPED_TRACE(std::string(c.label) + (terminal ? " on a terminal" : " piped"));
      LoggedInHome h;
      // All routes are registered in every run; each case reaches only those its document needs.
      // The update uses a full ID without a body, so it needs no read first.
      h.service.on("POST", "/api/v1/todolist").replyJSON(200, evilTask);
      h.service.on("POST", std::string("/api/v1/todolist/") + kID).replyJSON(200, evilTask);
      h.service.on("GET", std::string("/api/v1/kanban/boards/") + kBoardID).replyJSON(200, evilBoard);
      h.service.on("POST", std::string("/api/v1/kanban/boards/") + kBoardID + "/tasks").replyJSON(200, evilTask);
      std::ostringstream out;
      // Called directly rather than through apply so the terminal flag can vary.
      auto status = apply::applyTaskFromContent(c.document, "task.md", [] { return cmd::clientFor(config::Selection{}); }, out, terminal);
      ASSERT_TRUE(status) << status.error().message;
      EXPECT_EQ(out.str(), terminal ? c.safe : c.raw);
    }
  }
}

}  // namespace
