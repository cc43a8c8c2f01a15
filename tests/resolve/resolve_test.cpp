/*
 * Exercises the task, note and board resolvers against a fake service that records every request.
 * The tests pin down how many requests each argument causes, the letter-case rules, and the exact
 * error text for empty, unknown, ambiguous and failed-list cases. A 36-character or empty argument
 * is settled without a request. Otherwise the task and note resolvers fetch a list on every call
 * and match it by ID prefix, while BoardByName fetches the boards and matches whole names.
 * BoardByIDPrefix searches a board list the caller already holds and reports "no match" as an
 * empty optional rather than an error.
 */
#include "resolve/resolve.h"

#include <gtest/gtest.h>

#include <string>

#include "cmd/service_client.h"

namespace resolve_test {

using cmd_testing::ServiceClient;

// The ID an argument resolved to (`ok`), or the resolver's error text.
void expectResolved(const util::Result<std::string>& id, const std::string& arg, const std::string& want, bool ok) {
  // One case table can hold either outcome: "want" is the resolved ID when "ok" is set, and the
  // expected error text otherwise.
  if (ok) {
    ASSERT_TRUE(id) << arg << ": " << id.error().message;
    EXPECT_EQ(*id, want) << arg;
  } else {
    ASSERT_FALSE(id) << arg;
    EXPECT_EQ(id.error().message, want) << arg;
  }
}

// Ten tasks would not make the point better than these: two share the prefix
// abc1, one differs only in letter case, one has a long title.
constexpr const char* kTasks = R"({"items":[
  {"id":"abc12345-0000-0000-0000-000000000001","title":"Write the report"},
  {"id":"abc19999-0000-0000-0000-000000000002","title":"An exceptionally long task title here"},
  {"id":"ABCdef00-0000-0000-0000-000000000003","title":"Upper"},
  {"id":"f00d0000-0000-0000-0000-000000000004","title":"Food"}
]})";

// Thirty-six 'x' characters are not hex, yet the argument comes back unchanged with no request
// sent, so for tasks the length alone decides.
TEST(ResolveTaskID, TakesAFullLengthArgumentWithoutARequest) {
  ServiceClient s;
  const std::string full(36, 'x');
  auto id = resolve::TaskID(s.client, full);
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(*id, full);
  EXPECT_EQ(s.service.requestCount(), 0u);
}

// "abcd" matches nothing because both "abc1…" IDs have '1' after "abc". "ABC1" fails because
// matching is case-sensitive: "ABCdef00" has 'd' there, and the lower-case IDs do not count. An
// argument longer than every ID cannot be a prefix of any of them.
TEST(ResolveTaskID, MatchesAUniqueCaseSensitivePrefix) {
  struct Case {
    std::string arg;
    std::string want;  // full ID, or the error text
    bool ok;
  };
  const Case cases[] = {
      {"f", "f00d0000-0000-0000-0000-000000000004", true},
      {"abc12", "abc12345-0000-0000-0000-000000000001", true},
      {"ABC", "ABCdef00-0000-0000-0000-000000000003", true},
      {"abcd", "no task found with ID prefix 'abcd'", false},
      {"ABC1", "no task found with ID prefix 'ABC1'", false},
      // Longer than any identifier: a prefix of nothing.
      {"abc12345-0000-0000-0000-000000000001x", "no task found with ID prefix 'abc12345-0000-0000-0000-000000000001x'",
       false},
  };
  for (const auto& c : cases) {
    // A fresh client for each case keeps the request count per case, so the check below proves
    // that exactly one list GET was sent.
    ServiceClient s;
    s.service.on("GET", "/api/v1/todolist").replyJSON(200, kTasks);
    auto id = resolve::TaskID(s.client, c.arg);
    expectResolved(id, c.arg, c.want, c.ok);
    auto sent = s.service.requestsFor("GET", "/api/v1/todolist");
    ASSERT_EQ(sent.size(), 1u) << c.arg;
    EXPECT_EQ(sent[0].target, "/api/v1/todolist");
    // The list request carries the client's bearer token.
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer test-token");
  }
}

// Each match is shown with the first 8 characters of its ID. A long title keeps its first 27
// characters, followed by "...", while the short "Write the report" is shown whole.
TEST(ResolveTaskID, AmbiguousPrefixListsEveryMatchWithShortIDAndCutTitle) {
  ServiceClient s;
  s.service.on("GET", "/api/v1/todolist").replyJSON(200, kTasks);
  auto id = resolve::TaskID(s.client, "abc1");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message,
            "ambiguous ID prefix 'abc1' matches 2 tasks:\n"
            "  abc12345 (Write the report)\n"
            "  abc19999 (An exceptionally long task ...)\n"
            "Please use a longer prefix");
}

// The empty argument is refused before any fetch, even though it would be a prefix of the one
// listed task.
TEST(ResolveTaskID, RefusesAnEmptyArgumentBeforeAnyRequest) {
  ServiceClient s;
  s.service.on("GET", "/api/v1/todolist")
      .replyJSON(200, R"({"items":[{"id":"abc12345-0000-0000-0000-000000000001","title":"Only"}]})");
  auto id = resolve::TaskID(s.client, "");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message, "task ID must not be empty");
  EXPECT_EQ(s.service.requestCount(), 0u);
}

// The service's own error is kept and wrapped in a prefix that names the list being fetched.
TEST(ResolveTaskID, WrapsAFailedListRequest) {
  ServiceClient s;
  s.service.on("GET", "/api/v1/todolist").replyJSON(500, R"({"message":"database down"})");
  auto id = resolve::TaskID(s.client, "abc");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message, "failed to fetch tasks for ID resolution: API error: database down");
}

// Nothing is cached between calls: two resolutions send two list requests.
TEST(ResolveTaskID, FetchesTheListAfreshForEveryResolution) {
  ServiceClient s;
  s.service.on("GET", "/api/v1/todolist").replyJSON(200, kTasks);
  ASSERT_TRUE(resolve::TaskID(s.client, "f00"));
  ASSERT_TRUE(resolve::TaskID(s.client, "abc12"));
  EXPECT_EQ(s.service.requestsFor("GET", "/api/v1/todolist").size(), 2u);
}

constexpr const char* kTaskID = "abc12345-0000-0000-0000-000000000001";

// The timestamps in the ambiguity list are shown as "YYYY-MM-DD HH:MM" as written. The "+02:00"
// note appears as 09:05, not shifted to UTC, and 23:59:59 appears as 23:59 with the seconds
// dropped, not rounded.
constexpr const char* kNotes = R"([
  {"id":"n1aa0000-0000-0000-0000-000000000001","created_at":"2025-03-01T09:05:00+02:00","content":"first"},
  {"id":"n1bb0000-0000-0000-0000-000000000002","created_at":"2025-03-02T23:59:59Z","content":"second"},
  {"id":"n2cc0000-0000-0000-0000-000000000003","created_at":"2025-03-03T00:00:00Z","content":"third"}
])";

// The notes are fetched from the given task's own notes path. "N2" fails because note prefixes are
// case-sensitive too.
TEST(ResolveNoteID, MatchesPrefixesWithinTheTasksNotes) {
  struct Case {
    std::string arg;
    std::string want;
    bool ok;
  };
  const Case cases[] = {
      {"n2", "n2cc0000-0000-0000-0000-000000000003", true},
      {"n1b", "n1bb0000-0000-0000-0000-000000000002", true},
      {"N2", "no note found with ID prefix 'N2'", false},
      {"n1",
       "ambiguous ID prefix 'n1' matches 2 notes:\n"
       "  n1aa0000 (2025-03-01 09:05)\n"
       "  n1bb0000 (2025-03-02 23:59)\n"
       "Please use a longer prefix",
       false},
  };
  for (const auto& c : cases) {
    ServiceClient s;
    s.service.on("GET", std::string("/api/v1/todolist/") + kTaskID + "/notes").replyJSON(200, kNotes);
    auto id = resolve::NoteID(s.client, kTaskID, c.arg);
    expectResolved(id, c.arg, c.want, c.ok);
    EXPECT_EQ(s.service.requestCount(), 1u) << c.arg;
  }
}

// No request is sent for either argument, so the recorded count stays at zero.
TEST(ResolveNoteID, FullIDAndEmptyArgumentSendNothing) {
  ServiceClient s;
  const std::string full = "n9zz0000-0000-0000-0000-000000000009";
  auto id = resolve::NoteID(s.client, kTaskID, full);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, full);
  auto empty = resolve::NoteID(s.client, kTaskID, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "note ID must not be empty");
  EXPECT_EQ(s.service.requestCount(), 0u);
}

// A 404 whose body has "error" rather than "message" still reaches the wrapped text as "no task".
TEST(ResolveNoteID, WrapsAFailedListRequest) {
  ServiceClient s;
  s.service.on("GET", std::string("/api/v1/todolist/") + kTaskID + "/notes").replyJSON(404, R"({"error":"no task"})");
  auto id = resolve::NoteID(s.client, kTaskID, "n1");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message, "failed to fetch notes for ID resolution: API error: no task");
}

}  // namespace

namespace resolve_test {

// "Ops" is owned and "ops" is shared, which makes a name collision across the two lists. "Équipe
// Été" tests letter case beyond ASCII.
constexpr const char* kBoards = R"({
  "owned_boards":[
    {"id":"b0000000-0000-0000-0000-000000000001","name":"Sprint Board","is_owner":true},
    {"id":"b0000000-0000-0000-0000-000000000002","name":"Ops","is_owner":true},
    {"id":"b0000000-0000-0000-0000-000000000005","name":"Équipe Été","is_owner":true}
  ],
  "shared_boards":[
    {"id":"b0000000-0000-0000-0000-000000000003","name":"ops","is_owner":false},
    {"id":"b0000000-0000-0000-0000-000000000004","name":"A board with a rather long name indeed","is_owner":false}
  ]})";

// Names must match in full, ignoring letter case, and that includes accented capitals. A partial
// name fails, and so does the start of an ID, because this resolver never tries ID prefixes.
// Ambiguous matches are listed with their full IDs, owned boards before shared ones.
TEST(ResolveBoardByName, MatchesWholeNamesIgnoringCaseNeverIDPrefixes) {
  struct Case {
    std::string arg;
    std::string want;
    bool ok;
  };
  const Case cases[] = {
      {"sprint board", "b0000000-0000-0000-0000-000000000001", true},
      {"SPRINT BOARD", "b0000000-0000-0000-0000-000000000001", true},
      {"équipe été", "b0000000-0000-0000-0000-000000000005", true},
      {"a BOARD with a rather long name indeed", "b0000000-0000-0000-0000-000000000004", true},
      {"Sprint", "no board found with name 'Sprint' (use full UUID for ID-based lookup)", false},
      {"b0000000", "no board found with name 'b0000000' (use full UUID for ID-based lookup)", false},
      {"Ops",
       "ambiguous name 'Ops' matches 2 boards:\n"
       "  b0000000-0000-0000-0000-000000000002 (Ops)\n"
       "  b0000000-0000-0000-0000-000000000003 (ops)\n"
       "Please use the board ID instead",
       false},
  };
  for (const auto& c : cases) {
    ServiceClient s;
    s.service.on("GET", "/api/v1/kanban/boards").replyJSON(200, kBoards);
    auto id = resolve::BoardByName(s.client, c.arg);
    expectResolved(id, c.arg, c.want, c.ok);
    EXPECT_EQ(s.service.requestCount(), 1u) << c.arg;
  }
}

// Both colliding names are longer than the cut, so each is shown as its first 27 characters
// followed by "...".
TEST(ResolveBoardByName, AmbiguityListCutsLongNames) {
  ServiceClient s;
  s.service.on("GET", "/api/v1/kanban/boards")
      .replyJSON(200, R"({"owned_boards":[{"id":"x1","name":"A board with a rather long name indeed"}],
                          "shared_boards":[{"id":"x2","name":"a board with a rather long name indeed"}]})");
  auto id = resolve::BoardByName(s.client, "A Board With A Rather Long Name Indeed");
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error().message,
            "ambiguous name 'A Board With A Rather Long Name Indeed' matches 2 boards:\n"
            "  x1 (A board with a rather long ...)\n"
            "  x2 (a board with a rather long ...)\n"
            "Please use the board ID instead");
}

// The full-ID and empty cases run before "Ops", so the 502 reply is first seen on the third call.
// An empty error body yields "status 502" in place of a message.
TEST(ResolveBoardByName, FullIDAndEmptyArgumentSendNothingAndListFailureIsWrapped) {
  ServiceClient s;
  s.service.on("GET", "/api/v1/kanban/boards").replyJSON(502, "");
  const std::string full(36, 'x');
  auto id = resolve::BoardByName(s.client, full);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, full);
  auto empty = resolve::BoardByName(s.client, "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "board ID or name must not be empty");
  EXPECT_EQ(s.service.requestCount(), 0u);

  auto failed = resolve::BoardByName(s.client, "Ops");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "failed to fetch boards for resolution: API error: status 502");
}

// No request is made here: the resolver searches a list that is built locally.
TEST(ResolveBoardByIDPrefix, FindsTheOneBoardWhoseIDIsOrBeginsWithTheArgumentOwnedThenShared) {
  api::BoardListResponse boards;
  boards.owned_boards.resize(2);
  boards.owned_boards[0].id = "c0ffee00-0000-4000-8000-000000000001";
  boards.owned_boards[0].name = "Ops";
  boards.owned_boards[1].id = "b1b1b1b1-0000-4000-8000-000000000001";
  boards.owned_boards[1].name = "Home";
  boards.shared_boards.resize(1);
  boards.shared_boards[0].id = "c0ffee11-0000-4000-8000-000000000002";
  boards.shared_boards[0].name = "A board with a rather long name indeed";
  struct Case {
    std::string arg;
    std::string want;  // the ID found, "" for none, or the error
    bool ok;
  };
  // "B1" fails only because of letter case, and an argument one character longer than an ID
  // matches nothing. Both count as success with an empty optional. Only the two-board prefix
  // "c0ffee" is an error.
  const Case cases[] = {
      {"c0ffee11-0000-4000-8000-000000000002", "c0ffee11-0000-4000-8000-000000000002", true},
      {"c0ffee1", "c0ffee11-0000-4000-8000-000000000002", true},
      {"b", "b1b1b1b1-0000-4000-8000-000000000001", true},
      {"B1", "", true},
      {"c0ffee11-0000-4000-8000-0000000000021", "", true},
      {"c0ffee",
       "ambiguous ID prefix 'c0ffee' matches 2 boards:\n"
       "  c0ffee00-0000-4000-8000-000000000001 (Ops)\n"
       "  c0ffee11-0000-4000-8000-000000000002 (A board with a rather long ...)\n"
       "Please use a longer prefix",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    auto found = resolve::BoardByIDPrefix(boards, c.arg);
    // The success flag is compared first, so each branch below reads the part of the result that
    // is known to be present.
    ASSERT_EQ(bool(found), c.ok) << (found ? "" : found.error().message);
    if (!c.ok) {
      EXPECT_EQ(found.error().message, c.want);
    } else if (c.want.empty()) {
      EXPECT_FALSE(found->has_value());
    } else {
      ASSERT_TRUE(found->has_value());
      EXPECT_EQ((*found)->id, c.want);
    }
  }
}

}  // namespace
