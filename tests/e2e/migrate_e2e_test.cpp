// `qv migrate` between two fake services: what each kind sends to the target,
// byte for byte, what the user reads, and how reruns, dry runs and failures
// behave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "api/client.h"
#include "e2e/context_files.h"
#include "e2e/service_run.h"
#include "support/object_store.h"

namespace migrate_e2e_test {

using e2e::Sent;
using testing_support::RecordedRequest;
using testing_support::Reply;

// Source record IDs. Output shows only their first eight characters, so SA1 prints as 5a000001.
const std::string SA1 = "5a000001-0000-4000-8000-000000000001";
const std::string SB1 = "5b000001-0000-4000-8000-000000000001";
const std::string SB2 = "5b000002-0000-4000-8000-000000000002";
const std::string SE1 = "5e000001-0000-4000-8000-000000000001";
const std::string SE2 = "5e000002-0000-4000-8000-000000000002";
const std::string SI1 = "51000001-0000-4000-8000-000000000001";
const std::string ST1 = "57000001-0000-4000-8000-000000000001";
const std::string ST2 = "57000002-0000-4000-8000-000000000002";
const std::string ST3 = "57000003-0000-4000-8000-000000000003";
const std::string SR1 = "58000001-0000-4000-8000-000000000001";
const std::string SR2 = "58000002-0000-4000-8000-000000000002";
// An ID that no source record has. References to it are sent to the target unchanged, as the
// expense budget and task link checks show.
const std::string Missing = "99999999-0000-4000-8000-000000000009";

// The API prefix of every route on both fake services.
std::string api(const std::string& path) { return "/api/v1" + path; }

std::string hostName() {
  // The buffer is zero-filled and passed one byte short, so the name stays terminated even if
  // gethostname fills the buffer.
  char name[256] = {0};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// The migration time of every marker replaced by a fixed text, after checking
// it is the current UTC time in whole seconds.
std::string stableMarkers(const std::string& body) {
  // Group 1 captures either "migrated_at": or "migrated_at","value":, so both the marker object
  // and the metadata PATCH body match. Only a timestamp in whole seconds ending in Z matches, so a
  // fractional or offset time stays in the body and fails the comparison. A PATCH body with key
  // migrated_at ends up with value "NOW".
  static const std::regex marker(R"re(("migrated_at"(,"value")?:)"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")re");
  return std::regex_replace(body, marker, R"($1"NOW")");
}

std::vector<Sent> sentChanges(const testing_support::FakeService& service) {
  std::vector<Sent> out;
  for (const auto& request : service.requests()) {
    // Reads are dropped so only changes remain, and each body has its time of copy replaced so the
    // body can be compared exactly.
    if (request.method == "GET") continue;
    out.push_back({request.method, request.target, stableMarkers(request.body)});
  }
  return out;
}

// The metadata object a copy is expected to carry: the source's ID plus the normalised time of
// copy.
std::string marker(const std::string& id) { return R"({"source_id":")" + id + R"(","migrated_at":"NOW"})"; }

// Each test gets a temporary home holding a config, plus a source service and a target service;
// the config lists four contexts.
class Migrate : public ::testing::Test {
 protected:
  using Responder = testing_support::Responder;

  void SetUp() override {
    config::Config cfg;
    cfg.current_context = "src";
    // src and dst differ in both server and key. nokey reaches the target without a credential.
    // dst-same reaches the source with src's key, which is the copy-onto-itself case.
    cfg.contexts = {e2e::named("src", source.url(), "", "src-key"), e2e::named("dst", target.url(), "", "dst-key"),
                    e2e::named("nokey", target.url()), e2e::named("dst-same", source.url(), "", "src-key")};
    e2e::writeConfig(home, cfg);
    // The empty-target routes are set here, so every test starts from a target with nothing on it.
    // Tests add or replace routes afterwards.
    emptyTarget();
  }

  testing_support::RunResult run(std::vector<std::string> extra,
                                 std::vector<std::pair<std::string, std::string>> env = {}) {
    // Every run migrates src to dst; extra adds flags such as --entities or --dry-run.
    std::vector<std::string> args = {"migrate", "--from", "src", "--to", "dst"};
    args.insert(args.end(), extra.begin(), extra.end());
    return e2e::runIn(home, args, std::move(env));
  }

  // Every list on the target answers empty; every create answers a new ID
  // made from `prefix` and a counter.
  void emptyTarget() {
    target.on("GET", api("/account")).replyJSON(200, R"({"accounts":[]})");
    target.on("GET", api("/budget")).replyJSON(200, R"({"budgets":[]})");
    target.on("GET", api("/expense")).replyJSON(200, R"({"expenses":[]})");
    target.on("GET", api("/income")).replyJSON(200, R"({"incomes":[]})");
    target.on("GET", api("/todolist")).replyJSON(200, R"({"items":[]})");
    target.on("GET", api("/kanban/boards")).replyJSON(200, R"({"owned_boards":[],"shared_boards":[]})");
    target.on("GET", api("/saved-queries")).replyJSON(200, R"({"saved_queries":[]})");
    // The resources listing also reports zero pages.
    target.on("GET", api("/resources")).replyJSON(200, R"({"resources":[],"totalPages":0})");
    // Each creatable kind gets its own ID prefix and counter. The first account created becomes
    // ta100000-..., and the second budget becomes tb200000-....
    for (auto [path, prefix] : std::vector<std::pair<std::string, std::string>>{
             {"/account", "ta"}, {"/budget", "tb"}, {"/expense", "te"}, {"/income", "ti"},
             {"/todolist", "tt"}, {"/kanban/boards", "to"}, {"/saved-queries", "tq"}}) {
      target.on("POST", api(path)).respond(creator(prefix));
    }
  }

  Responder creator(const std::string& prefix) {
    // The counter lives behind a shared_ptr, so every copy of the responder shares one count.
    // Pre-increment makes the first reply use 1.
    return [prefix, counter = std::make_shared<std::atomic<int>>(0)](const RecordedRequest&) {
      return Reply::json(200, R"({"id":")" + newID(prefix, ++*counter) + R"("})");
    };
  }
  // The header every run that gets past its checks prints.
  std::string header(const std::string& entities, bool dryRun = false) const {
    // The dry-run line appears only for dry runs. entities is the list as the run prints it, in
    // the program's own order.
    return "=== Migration ===\n"
           "Source:   src (" + source.url() + ")\n"
           "Target:   dst (" + target.url() + ")\n" +
           (dryRun ? "Mode:     DRY RUN (no changes will be made)\n" : "") + "Entities: " + entities + "\n\n";
  }

  static std::string newID(const std::string& prefix, int n) {
    // Prefix "tt" with n 2 gives tt200000-0000-4000-8000-000000000000, whose first eight
    // characters, tt200000, are what output shows.
    return prefix + std::to_string(n) + "00000-0000-4000-8000-000000000000";
  }

  testing_support::TempHome home;
  testing_support::FakeService source;
  testing_support::FakeService target;
};

// --- The driver ---------------------------------------------------------------

TEST_F(Migrate, BadContextsUserMapsAndEntityListsFailBeforeAnyRequest) {
  // Three user maps: one with two mappings, an empty one, and one whose users field is a list
  // instead of a mapping.
  home.write("users.yaml", "users:\n  \"u1\": \"v1\"\n  \"u2\": \"v2\"\n");
  home.write("empty.yaml", "");
  home.write("bad.yaml", "users: [a, b]\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string error;
  };
  // The text that every unknown-entity error ends with.
  const std::string unknown =
      "valid types: accounts, budgets, expenses, incomes, tasks, boards, saved-queries, resources";
  // Context checks run first, source before target, then the user map, then the entity list. Type
  // names must match exactly, so "Tasks" and "task" both fail, and a list of only commas and
  // spaces leaves nothing. The last row is refused because both contexts resolve to one server and
  // one credential.
  const std::vector<Case> cases = {
      {{"migrate", "--from", "nope", "--to", "dst"}, "",
       R"(source context "nope" not found; run 'qv config get-contexts' to list available contexts)"},
      {{"migrate", "--from", "src", "--to", "nope"}, "",
       R"(target context "nope" not found; run 'qv config get-contexts' to list available contexts)"},
      {{"migrate", "--from", "nokey", "--to", "dst"}, "",
       R"(source context "nokey" has no authentication token; run 'qv login --context nokey' first)"},
      {{"migrate", "--from", "src", "--to", "nokey"}, "",
       R"(target context "nokey" has no authentication token; run 'qv login --context nokey' first)"},
      {{"migrate", "--from", "src", "--to", "dst", "--user-map", (home.path() / "none.yaml").string()}, "",
       "failed to load user map: reading file: open " + (home.path() / "none.yaml").string() +
           ": no such file or directory"},
      {{"migrate", "--from", "src", "--to", "dst", "--user-map", (home.path() / "bad.yaml").string()}, "",
       "failed to load user map: parsing YAML: users is not a mapping"},
      // The user-map line comes before the entity check.
      {{"migrate", "--from", "src", "--to", "dst", "--user-map", (home.path() / "users.yaml").string(),
        "--entities", "Tasks"},
       "Loaded user map with 2 mapping(s)\n", R"(unknown entity type "Tasks"; )" + unknown},
      {{"migrate", "--from", "src", "--to", "dst", "--user-map", (home.path() / "empty.yaml").string(),
        "--entities", "task"},
       "Loaded user map with 0 mapping(s)\n", R"(unknown entity type "task"; )" + unknown},
      {{"migrate", "--from", "src", "--to", "dst", "--entities", " , ,"}, "", "no valid entity types specified"},
      // Both contexts reach one server with one credential.
      {{"migrate", "--from", "src", "--to", "dst-same"}, "",
       "source context \"src\" and target context \"dst-same\" resolve to the same server (" + source.url() +
           "/api/v1) and credential; nothing to migrate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Each row carries its full arguments, so it is run without run()'s fixed contexts.
    e2e::expectFailure(e2e::runIn(home, c.args), c.error, c.out);
  }
  // No row reaches either service.
  EXPECT_EQ(source.requestCount(), 0u);
  EXPECT_EQ(target.requestCount(), 0u);
}

TEST_F(Migrate, EnvironmentOverridesThatSendBothContextsToOneServerAreRefused) {
  // The environment overrides the server and token of both contexts, so src and dst end up
  // identical even though their config entries differ.
  auto result = run({}, {{"QV_API_URL", source.url()}, {"QV_AUTH_TOKEN", "shared"}});
  e2e::expectFailure(result,
                     "source context \"src\" and target context \"dst\" resolve to the same server (" + source.url() +
                         "/api/v1) and credential; nothing to migrate");
  // Refused before anything is listed on the source.
  EXPECT_EQ(source.requestCount(), 0u);
}

// One server has many spellings; the refusal must see through all of them
// before anything is read or written on either side.
TEST_F(Migrate, TheSameServerSpelledDifferentlyIsRefusedBeforeAnyRequest) {
  const std::string port = source.url().substr(source.url().rfind(':') + 1);
  // Each spelling names the source server differently: scheme case, host name case, trailing or
  // repeated slashes, IPv6 loopback, a leading zero in the port, short, decimal and hex IPv4
  // forms, the any address, an IPv4-mapped IPv6 address, this machine's host name, and path dot
  // segments. All use src's key, so every one must be refused.
  const std::string spellings[] = {
      "HTTP://127.0.0.1:" + port,           "http://localhost:" + port,
      "http://LocalHost:" + port + "/",     "http://127.0.0.2:" + port + "/api/v1///",
      "http://[::1]:" + port + "/api/v1",   "http://127.0.0.1:0" + port,
      "http://127.1:" + port,               "http://2130706433:" + port,
      "http://0x7f.0.0.1:" + port,          "http://0.0.0.0:" + port,
      "http://[::ffff:127.0.0.1]:" + port,  "http://" + hostName() + ":" + port,
      "http://127.0.0.1:" + port + "/./api/v1", "http://127.0.0.1:" + port + "/x/../api/v1",
  };
  for (const std::string& spelling : spellings) {
    config::Config cfg;
    cfg.current_context = "src";
    // Both sides use the same key, so only the server comparison decides.
    cfg.contexts = {e2e::named("src", source.url(), "", "src-key"), e2e::named("dst", spelling, "", "src-key")};
    e2e::writeConfig(home, cfg);
    auto result = run({});
    EXPECT_EQ(result.exitCode, 1) << spelling;
    EXPECT_NE(result.err.find("resolve to the same server"), std::string::npos) << spelling << result.err;
  }
  // None of the refused runs sent anything to the source.
  EXPECT_EQ(source.requestCount(), 0u);
  // The default port written out is the same server as the one left out.
  EXPECT_EQ(api::ServerAddress("HTTPS://Example.COM/api/v1/"), api::ServerAddress("https://example.com:443/api/v1"));
  // A different scheme, or an extra leading path segment, makes a different address.
  EXPECT_NE(api::ServerAddress("https://example.com/api/v1"), api::ServerAddress("http://example.com/api/v1"));
  EXPECT_NE(api::ServerAddress("https://example.com/a/api/v1"), api::ServerAddress("https://example.com/api/v1"));
  // One machine, but another port or path is another server.
  EXPECT_FALSE(api::SameServer("http://127.1:" + port + "/api/v1", "http://127.0.0.1:1/api/v1"));
  EXPECT_FALSE(api::SameServer("http://0.0.0.0:" + port + "/a/api/v1", "http://127.0.0.1:" + port + "/api/v1"));
  // Journals and locks key on one identity that every spelling shares, and
  // that another port or path does not. Another loopback address is refused
  // as a copy onto itself, since a server on every address answers there
  // too, but is a server of its own to the journals and locks, since two
  // servers may each listen on one.
  const std::string identity = api::ServerIdentity(source.url() + "/api/v1");
  for (const std::string& spelling : spellings) {
    if (spelling.find("127.0.0.2") != std::string::npos) continue;
    // Each spelling is normalised first, since most of them lack the API prefix.
    EXPECT_EQ(api::ServerIdentity(api::normalizeBaseURL(spelling)), identity) << spelling;
  }
  EXPECT_NE(api::ServerIdentity("http://127.0.0.2:" + port + "/api/v1"), identity);
  EXPECT_NE(api::ServerIdentity("http://127.0.0.1:1/api/v1"), identity);
  EXPECT_NE(api::ServerIdentity("http://127.0.0.1:" + port + "/a/api/v1"), identity);
}

// A kind that cannot be listed on either side copies nothing; the others
// still run, and the run ends 1 as the failure it is.
TEST_F(Migrate, ChosenKindsRunInTheirOwnOrderAndAKindThatFailsToListEndsWithStatusOne) {
  // The source cannot list accounts. It lists one task, but the target cannot be listed for tasks.
  // Boards are empty on both sides.
  source.on("GET", api("/account")).replyJSON(500, R"({"message":"accounts down"})");
  source.on("GET", api("/todolist")).replyJSON(200, R"({"items":[{"id":")" + ST1 + R"(","title":"First"}]})");
  source.on("GET", api("/kanban/boards")).replyJSON(200, R"({"owned_boards":[],"shared_boards":[]})");
  target.on("GET", api("/todolist")).replyJSON(503, R"({"message":"busy"})");
  // Spaces and the repeated "tasks" are tolerated. The header lists each kind once, in the
  // program's order rather than the order given.
  auto result = run({"--entities", "tasks, accounts ,tasks,boards"});
  EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
  // Only boards gets a Migrating line and a summary row; both failed kinds appear only on stderr.
  EXPECT_EQ(result.out, header("accounts, tasks, boards") +
                        "Migrating 0 board(s)...\n"
                        "\n"
                        "=== Summary ===\n"
                        "  boards          fetched=0 created=0\n");
  // Each failed kind names the side that failed: "fetching" for the source, "checking target" for
  // the target.
  EXPECT_EQ(result.err, "Error migrating accounts: fetching accounts: API error: accounts down\n"
                        "Error migrating tasks: checking target tasks: API error: busy\n"
                        "Error: 2 kinds could not be migrated\n");
  // A task the target could not be checked for is not created blind.
  EXPECT_EQ(sentChanges(target), std::vector<Sent>{});
}

// The journal is this program's own file, but a damaged one is said: copies
// an interrupted run left unmarked may be made again.
TEST_F(Migrate, ADamagedJournalIsSaidAsAWarningAndTheRunGoesOn) {
  // A journal cut off mid-record, so it cannot be parsed.
  home.write(".config/qv/migrate-journal.json", R"([{"target":"http://127.0.0.1:1/api/v1","kind":)");
  source.on("GET", api("/account")).replyJSON(200, R"({"accounts":[]})");
  auto result = run({"--entities", "accounts"});
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  const std::string path = (home.path() / ".config/qv/migrate-journal.json").string();
  // The middle of the warning holds the parser's own message and is not checked.
  EXPECT_TRUE(result.err.starts_with("Warning: the migrate journal " + path + " could not be read (")) << result.err;
  EXPECT_TRUE(result.err.ends_with("); copies an interrupted run left unmarked may be made again\n")) << result.err;
}

// --- Finance --------------------------------------------------------------------

TEST_F(Migrate, FinanceRecordsAreCopiedWithMarkersAndRewrittenReferences) {
  // The account keeps name, notes, balance and off_budget. Its tags and its source metadata are
  // dropped, and its metadata becomes the marker alone.
  source.on("GET", api("/account"))
      .replyJSON(200, R"({"accounts":[{"id":")" + SA1 +
                          R"(","name":"Checking","notes":"main","balance":{"amount":100.5,"currency":"EUR"},)"
                          R"("off_budget":true,"tags":["x"],"metadata":{"k":"v"}}]})");
  // Food keeps only its first plan, without the plan's currency. initialAmount is flattened to a
  // number, and startsAt loses its fractional seconds but keeps its offset. Bare, which has no
  // fields, gets a zero monthly plan, hidden false, initialAmount 0 and the zero time.
  source.on("GET", api("/budget"))
      .replyJSON(200, R"({"budgets":[{"id":")" + SB1 +
                          R"(","name":"Food","initialAmount":{"amount":200,"currency":"USD"},)"
                          R"("startsAt":"2025-01-01T00:00:00.5+02:00","hidden":true,"plans":[)"
                          R"({"amount":{"amount":300,"currency":"USD"},"frequency":"weekly"},)"
                          R"({"amount":{"amount":5,"currency":"USD"},"frequency":"monthly"}]},)"
                          R"({"id":")" + SB2 + R"(","name":"Bare"}]})");
  // The first expense's budget and account references become the target IDs of copies made earlier
  // in this run. The second expense's budget is Missing, which has no copy, so it is sent as is.
  source.on("GET", api("/expense"))
      .replyJSON(200, R"({"expenses":[{"id":")" + SE1 + R"(","amount":12.5,"currency":"EUR","budgetId":")" + SB1 +
                          R"(","payByAccount":")" + SA1 + R"(","occurredAt":"2025-02-03T10:00:00Z"},)"
                          R"({"id":")" + SE2 + R"(","amount":3,"currency":"EUR","title":"Coffee","budgetId":")" +
                          Missing + R"("}]})");
  // The empty title is kept and sent as an empty string; accountId is rewritten to the account's
  // copy.
  source.on("GET", api("/income"))
      .replyJSON(200, R"({"incomes":[{"id":")" + SI1 + R"(","amount":1000,"currency":"EUR","title":"",)"
                          R"("source":"job","accountId":")" + SA1 + R"(","tags":["pay"]}]})");
  // The first expense create succeeds and the second is rejected, so exactly one record fails.
  target.on("POST", api("/expense")).sequence({Reply::json(200, R"({"id":")" + newID("te", 1) + R"("})"),
                                               Reply::json(422, R"({"message":"unknown budget"})")});

  auto result = run({"--entities", "accounts,budgets,expenses,incomes"});
  EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
  EXPECT_EQ(result.err, "Error: 1 record failed to copy\n");
  // Each record prints its name, or for an expense its amount with two decimals and its currency,
  // then the shortened source and target IDs. The empty income title leaves a blank before the
  // IDs.
  EXPECT_EQ(result.out, header("accounts, budgets, expenses, incomes") +
                        "Migrating 1 account(s)...\n"
                        "  created account: Checking (5a000001 -> ta100000)\n"
                        "Migrating 2 budget(s)...\n"
                        "  created budget: Food (5b000001 -> tb100000)\n"
                        "  created budget: Bare (5b000002 -> tb200000)\n"
                        "Migrating 2 expense(s)...\n"
                        "  created expense: 12.50 EUR (5e000001 -> te100000)\n"
                        "Migrating 1 income(s)...\n"
                        "  created income:  (51000001 -> ti100000)\n"
                        "\n=== Summary ===\n"
                        "  accounts        fetched=1 created=1\n"
                        "  budgets         fetched=2 created=2\n"
                        "  expenses        fetched=2 created=1 failed=1\n"
                        "  incomes         fetched=1 created=1\n"
                        "\n=== Errors ===\n"
                        "  [expenses] expense \"Coffee\" (5e000002): API error: unknown budget\n");
  // Creates arrive kind by kind, in the order accounts, budgets, expenses, incomes, each carrying
  // its marker in metadata.
  EXPECT_EQ(sentChanges(target),
            (std::vector<Sent>{
                {"POST", api("/account"),
                 R"({"name":"Checking","notes":"main","balance":{"amount":100.5,"currency":"EUR"},"off_budget":true,"metadata":)" +
                     marker(SA1) + "}"},
                {"POST", api("/budget"),
                 R"({"name":"Food","plan":{"amount":300,"frequency":"weekly"},"hidden":true,"initialAmount":200,"startsAt":"2025-01-01T00:00:00+02:00","metadata":)" +
                     marker(SB1) + "}"},
                {"POST", api("/budget"),
                 R"({"name":"Bare","plan":{"amount":0,"frequency":"monthly"},"hidden":false,"initialAmount":0,"startsAt":"0001-01-01T00:00:00Z","metadata":)" +
                     marker(SB2) + "}"},
                {"POST", api("/expense"),
                 R"({"amount":{"amount":12.5,"currency":"EUR"},"budgetId":")" + newID("tb", 1) +
                     R"(","payByAccount":")" + newID("ta", 1) +
                     R"(","hidden":false,"occurredAt":"2025-02-03T10:00:00Z","metadata":)" + marker(SE1) + "}"},
                {"POST", api("/expense"),
                 R"({"amount":{"amount":3,"currency":"EUR"},"budgetId":")" + Missing +
                     R"(","title":"Coffee","hidden":false,"metadata":)" + marker(SE2) + "}"},
                {"POST", api("/income"),
                 R"({"amount":{"amount":1000,"currency":"EUR"},"title":"","source":"job","accountId":")" +
                     newID("ta", 1) + R"(","tags":["pay"],"metadata":)" + marker(SI1) + "}"},
            }));
}

// --- Tasks, boards, saved queries -------------------------------------------------

class MigrateTasks : public Migrate {
 protected:
  // Three source tasks. First has notes, a kickoff with fractional seconds, metadata and a link to
  // Second. Second links to First and to Missing. The third has a 60-character title. There are
  // also one owned board, one shared board and one saved query.
  void SetUp() override {
    Migrate::SetUp();
    const std::string longTitle(60, 'L');
    source.on("GET", api("/todolist"))
        .replyJSON(200, R"({"items":[)"
                        R"({"id":")" + ST1 + R"(","title":"First","description":"d","status":"todo","tags":["a"],)"
                        R"("kickoff":"2025-03-01T09:00:00.25+01:00","metadata":{"cwd":"/x"},)"
                        R"("notes":[{"id":"n1","content":"note one"},{"id":"n2","content":"note two"}],)"
                        R"("linkedToIds":[")" + ST2 + R"("]},)"
                        R"({"id":")" + ST2 + R"(","title":"Second","status":"done","deadline":"2025-04-01T00:00:00Z",)"
                        R"("linkedToIds":[")" + ST1 + R"(",")" + Missing + R"("]},)"
                        R"({"id":")" + ST3 + R"(","title":")" + longTitle + R"(","status":"todo"}]})");
    source.on("GET", api("/kanban/boards"))
        .replyJSON(200, R"({"owned_boards":[{"id":"b0000001-0000-4000-8000-000000000001","name":"Main",)"
                        R"("board_type":"private","columns":[{"id":"c1","name":"Todo","order":1,"query":"status:todo"}],)"
                        R"("default_tags":["x"],"is_owner":true}],)"
                        R"("shared_boards":[{"id":"b0000002-0000-4000-8000-000000000002","name":"Theirs"}]})");
    source.on("GET", api("/saved-queries"))
        .replyJSON(200, R"({"saved_queries":[{"id":"q0000001-0000-4000-8000-000000000001","name":"Open",)"
                        R"("query_string":"status:todo","order":3}]})");
    // The third task's create fails, so the task with the long title has no copy and no
    // follow-ups.
    target.on("POST", api("/todolist"))
        .sequence({Reply::json(200, R"({"id":")" + newID("tt", 1) + R"("})"),
                   Reply::json(200, R"({"id":")" + newID("tt", 2) + R"("})"),
                   Reply::json(500, R"({"message":"boom"})")});
    // Follow-up requests on any created task, board or query succeed.
    target.onPrefix("POST", api("/todolist/")).replyJSON(200, "{}");
    target.onPrefix("PATCH", api("/todolist/")).replyJSON(200, "{}");
    target.onPrefix("PUT", api("/kanban/boards/")).replyJSON(200, "{}");
    target.onPrefix("PUT", api("/saved-queries/")).replyJSON(200, "{}");
  }
};

TEST_F(MigrateTasks, TasksGetFollowUpsThenNotesAndLinksToTheirCopiesBoardsAndQueriesGetMarkers) {
  auto result = run({"--entities", "tasks,boards,saved-queries"});
  // The error list cuts a title to 37 characters plus "...", 40 characters in all.
  const std::string L37(37, 'L');
  EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
  EXPECT_EQ(result.err, "Error: 1 record failed to copy\n");
  // Notes and links are reported after all tasks are created: 2 notes on First, and 3 links, one
  // from First and two from Second. The shared board is neither counted nor copied.
  EXPECT_EQ(result.out, header("tasks, boards, saved-queries") +
                        "Migrating 3 task(s)...\n"
                        "  created task: First (57000001 -> tt100000)\n"
                        "  created task: Second (57000002 -> tt200000)\n"
                        "  added 2 note(s)\n"
                        "  added 3 link(s)\n"
                        "Migrating 1 board(s)...\n"
                        "  created board: Main (b0000001 -> to100000)\n"
                        "Migrating 1 saved query(ies)...\n"
                        "  created saved query: Open (tq100000)\n"
                        "\n=== Summary ===\n"
                        "  tasks           fetched=3 created=2 failed=1\n"
                        "  boards          fetched=1 created=1\n"
                        "  saved-queries   fetched=1 created=1\n"
                        "\n=== Errors ===\n"
                        "  [tasks] task \"" + L37 + "...\" (57000003): API error: boom\n");
  const std::string T1 = newID("tt", 1), T2 = newID("tt", 2);
  // Each task gets its create with plain fields only, then the source_id key, then kickoff or
  // deadline without fractional seconds, then its other metadata keys. Notes and links come after
  // every create, so links can point at copies: a link's target becomes its copy's ID, and Missing
  // is kept. The board drops default_tags and is_owner and gets its marker by PUT. So does the
  // query, which drops its order.
  EXPECT_EQ(sentChanges(target),
            (std::vector<Sent>{
                {"POST", api("/todolist"), R"({"title":"First","description":"d","status":"todo","tags":["a"]})"},
                {"PATCH", api("/todolist/" + T1 + "/metadata"), R"({"key":"source_id","value":")" + ST1 + R"("})"},
                {"POST", api("/todolist/" + T1), R"({"kickoff":"2025-03-01T09:00:00+01:00"})"},
                {"PATCH", api("/todolist/" + T1 + "/metadata"), R"({"key":"cwd","value":"/x"})"},
                {"POST", api("/todolist"), R"({"title":"Second","status":"done"})"},
                {"PATCH", api("/todolist/" + T2 + "/metadata"), R"({"key":"source_id","value":")" + ST2 + R"("})"},
                {"POST", api("/todolist/" + T2), R"({"deadline":"2025-04-01T00:00:00Z"})"},
                {"POST", api("/todolist"), R"({"title":")" + std::string(60, 'L') + R"(","status":"todo"})"},
                {"POST", api("/todolist/" + T1 + "/notes"), R"({"content":"note one"})"},
                {"POST", api("/todolist/" + T1 + "/notes"), R"({"content":"note two"})"},
                {"POST", api("/todolist/" + T1 + "/linked-items"), R"({"linkedItemIds":[")" + T2 + R"("]})"},
                // The time of copy last, once the copy has all it should.
                {"PATCH", api("/todolist/" + T1 + "/metadata"), R"({"key":"migrated_at","value":"NOW"})"},
                {"POST", api("/todolist/" + T2 + "/linked-items"),
                 R"({"linkedItemIds":[")" + T1 + R"(",")" + Missing + R"("]})"},
                {"PATCH", api("/todolist/" + T2 + "/metadata"), R"({"key":"migrated_at","value":"NOW"})"},
                {"POST", api("/kanban/boards"),
                 R"({"name":"Main","board_type":"private","columns":[{"id":"c1","name":"Todo","order":1,"query":"status:todo"}]})"},
                {"PUT", api("/kanban/boards/" + newID("to", 1)),
                 R"({"metadata":)" + marker("b0000001-0000-4000-8000-000000000001") + "}"},
                {"POST", api("/saved-queries"), R"({"name":"Open","query_string":"status:todo"})"},
                {"PUT", api("/saved-queries/" + newID("tq", 1)),
                 R"({"metadata":)" + marker("q0000001-0000-4000-8000-000000000001") + "}"},
            }));
}

// A step after a copy that fails (a metadata key, the time of copy, the
// deadline, a note, a link) leaves the copy short of its original: the run
// says how many such steps failed and ends 1, and the rerun completes them.
TEST_F(MigrateTasks, AFailedFollowUpEndsTheRunWithStatusOne) {
  // Each row fails one follow-up request, picked by the request path and a piece of its body.
  struct Case {
    std::string method, path, body, entry;
  };
  const std::string T1 = newID("tt", 1), T2 = newID("tt", 2);
  const Case cases[] = {
      {"PATCH", "/todolist/" + T1 + "/metadata", R"("key":"cwd")", "metadata cwd of task 57000001"},
      {"PATCH", "/todolist/" + T1 + "/metadata", R"("key":"migrated_at")", "time of copy on task 57000001"},
      {"POST", "/todolist/" + T2, "deadline", "kickoff and deadline of task 57000002"},
      {"POST", "/todolist/" + T1 + "/notes", "note two", "note on task 57000001"},
      {"POST", "/todolist/" + T2 + "/linked-items", "", "links on task 57000002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // SetUp runs again, so each row starts from the fixture's routes and a fresh config.
    SetUp();
    // Answers 500 only for the row's path when the body contains the row's text. An empty text
    // matches any body, so the links row fails Second's links request.
    target.onPrefix(c.method, api("/todolist/")).respond([&](const RecordedRequest& r) {
      if (r.path == api(c.path) && r.body.find(c.body) != std::string::npos) {
        return Reply::json(500, R"({"message":"no"})");
      }
      return Reply::json(200, "{}");
    });
    auto result = run({"--entities", "tasks"});
    EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
    // The third task's failed create is the one failed record; the row's failed request is the one
    // failed follow-up.
    EXPECT_EQ(result.err, "Error: 1 record failed to copy; 1 follow-up step failed\n");
    // The error entry names what failed and on which task, by its shortened source ID.
    EXPECT_NE(result.out.find("  [tasks] " + c.entry + ": API error: no\n"), std::string::npos) << result.out;
  }
}

TEST_F(MigrateTasks, ADryRunOnlyListsAndPreviewsEveryRecord) {
  auto result = run({"--entities", "tasks,saved-queries", "--dry-run"});
  // Dry-run and skip lines cut a title to 47 characters plus "...", 50 characters in all.
  const std::string L47(47, 'L');
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  // Every record counts as created. For each task the preview adds its note and link counts, and
  // Second's link to Missing is counted too.
  EXPECT_EQ(result.out, header("tasks, saved-queries", true) +
                        "Migrating 3 task(s)...\n"
                        "  [dry-run] would create task: First (57000001)\n"
                        "    + 2 note(s)\n"
                        "    + 1 link(s)\n"
                        "  [dry-run] would create task: Second (57000002)\n"
                        "    + 2 link(s)\n"
                        "  [dry-run] would create task: " + L47 + "... (57000003)\n"
                        "Migrating 1 saved query(ies)...\n"
                        "  [dry-run] would create saved query: Open\n"
                        "\n=== Summary ===\n"
                        "  tasks           fetched=3 created=3\n"
                        "  saved-queries   fetched=1 created=1\n");
  // Neither side receives a change.
  EXPECT_EQ(sentChanges(target), std::vector<Sent>{});
  EXPECT_EQ(sentChanges(source), std::vector<Sent>{});
}

TEST_F(MigrateTasks, ARerunSkipsWhatTheTargetsMarkersShowAsCopied) {
  // Complete copies: each has its marker, its time of copy, and all the
  // source has (kickoff, deadline, metadata, notes, links to the copies).
  const std::string at = R"("migrated_at":"2025-01-01T00:00:00Z")";
  // Copies on the target, matched to the source by metadata.source_id. x4's numeric source_id
  // matches no source task.
  target.on("GET", api("/todolist"))
      .replyJSON(200, R"({"items":[{"id":"x1","kickoff":"2025-03-01T08:00:00Z",)"
                      R"("metadata":{"source_id":")" + ST1 + R"(","cwd":"/y",)" + at + R"(},)"
                      R"("notes":[{"id":"m1","content":"note two"},{"id":"m2","content":"note one"}],"linkedToIds":["x2"]},)"
                      R"({"id":"x2","deadline":"2025-04-01T00:00:00Z","metadata":{"source_id":")" + ST2 + R"(",)" + at +
                      R"(},"linkedToIds":["x1",")" + Missing + R"("]},)"
                      R"({"id":"x3","metadata":{"source_id":")" + ST3 + R"(",)" + at + R"(}},{"id":"x4","metadata":{"source_id":7}}]})");
  // The query's copy has a source_id but no time of copy, and it is still skipped.
  target.on("GET", api("/saved-queries"))
      .replyJSON(200, R"({"saved_queries":[{"id":"y1","metadata":{"source_id":"q0000001-0000-4000-8000-000000000001"}}]})");
  auto result = run({"--entities", "tasks,saved-queries"});
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_NE(result.out.find("Migrating 3 task(s)...\n"
                            "  skipped (already migrated): First (57000001)\n"
                            "  skipped (already migrated): Second (57000002)\n"
                            "  skipped (already migrated): " + std::string(47, 'L') + "... (57000003)\n"
                        "Migrating 1 saved query(ies)...\n"
                            "  skipped (already migrated): Open\n"
                            "\n=== Summary ===\n"
                            "  tasks           fetched=3 created=0 skipped=3\n"
                            "  saved-queries   fetched=1 created=0 skipped=1\n"),
            std::string::npos)
      << result.out;
  // No follow-up is sent, even though x1 lists its notes in a different order.
  EXPECT_EQ(sentChanges(target), std::vector<Sent>{});
}

// A copy a finished run completed (it carries its time of copy) is the
// target's own: a note, kickoff, metadata or link its users removed stays
// removed. A copy without its time of copy is one a stopped run left: only
// what it lacks is added, then its time of copy last.
TEST_F(MigrateTasks, ARerunLeavesFinishedCopiesAsTheTargetHasThemAndCompletesOnlyUnfinishedOnes) {
  const std::string at = R"("migrated_at":"2025-01-01T00:00:00Z")";
  // x1 and x3 are finished. x2 has only its source_id, so it gets the deadline and links it lacks,
  // then its time of copy.
  target.on("GET", api("/todolist"))
      .replyJSON(200, R"({"items":[{"id":"x1","metadata":{"source_id":")" + ST1 + R"(",)" + at + R"(}},)"
                      R"({"id":"x2","metadata":{"source_id":")" + ST2 + R"("}},)"
                      R"({"id":"x3","metadata":{"source_id":")" + ST3 + R"(",)" + at + R"(}}]})");
  auto result = run({"--entities", "tasks"});
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  // x2's link to First goes to x1, First's existing copy. The source_id is not sent again.
  EXPECT_EQ(sentChanges(target),
            (std::vector<Sent>{
                {"POST", api("/todolist/x2"), R"({"deadline":"2025-04-01T00:00:00Z"})"},
                {"POST", api("/todolist/x2/linked-items"), R"({"linkedItemIds":["x1",")" + Missing + R"("]})"},
                {"PATCH", api("/todolist/x2/metadata"), R"({"key":"migrated_at","value":"NOW"})"},
            }));
}

// --- Resources ---------------------------------------------------------------------

class MigrateResources : public Migrate {
 protected:
  // The store serves the five bytes of a.txt. The source listing has two pages, chosen by the page
  // query parameter.
  void SetUp() override {
    Migrate::SetUp();
    store.put("/src/a.txt", "hello");
    source.on("GET", api("/resources")).respond([](const RecordedRequest& request) {
      if (request.queryParam("page") == "1") {
        // Page 1 holds a.txt, listed at 99 bytes, with one tag, its own source_id and another key
        // in metadata, and links to a task and an expense.
        return Reply::json(200, R"({"resources":[{"id":")" + SR1 +
                                    R"(","originalName":"a.txt","mimeType":"text/plain","fileSize":99,)"
                                    R"("tags":["t"],"path":"/docs","metadata":{"source_id":"third","k":1},)"
                                    R"("entityLinks":[{"entityType":"todolist","entityId":")" + ST1 +
                                    R"("},{"entityType":"expense","entityId":")" + SE2 + R"("}]}],"totalPages":2})");
      }
      // Any other page returns b.bin.
      return Reply::json(200, R"({"resources":[{"id":")" + SR2 +
                                  R"(","originalName":"b.bin","mimeType":"application/octet-stream","fileSize":3}],)"
                                  R"("totalPages":2})");
    });
    source.on("GET", api("/resources/" + SR1))
        .replyJSON(200, R"({"id":")" + SR1 + R"(","presignedUrl":")" + store.presignedURL("/src/a.txt") + R"("})");
    // b.bin's download address is empty, so it fails as a record.
    source.on("GET", api("/resources/" + SR2)).replyJSON(200, R"({"id":")" + SR2 + R"(","presignedUrl":""})");
    // The upload answers with a fixed target ID and a store address for the bytes.
    target.on("POST", api("/resources/upload"))
        .replyJSON(200, R"({"resource":{"id":"tr100000-0000-4000-8000-000000000000"},"uploadUrl":")" +
                            store.presignedURL("/dst/a.txt") + R"("})");
    // Confirm, metadata and entity requests succeed; the tags route registered after them fails.
    target.onPrefix("POST", api("/resources/")).reply(200);
    target.onPrefix("PATCH", api("/resources/")).reply(200);
    target.on("PATCH", api("/resources/tr100000-0000-4000-8000-000000000000/tags"))
        .replyJSON(500, R"({"message":"no tags today"})");
  }

  testing_support::ObjectStore store;
};

TEST_F(MigrateResources, ACompleteCopyIsMarkedAfterItsConfirmAndLinksFollowTheTaskCopies) {
  // The task the resource is linked to was copied by an earlier run.
  source.on("GET", api("/todolist")).replyJSON(200, R"({"items":[{"id":")" + ST1 + R"(","title":"First"}]})");
  target.on("GET", api("/todolist"))
      .replyJSON(200, R"({"items":[{"id":"copy-of-first","metadata":{"source_id":")" + ST1 +
                          R"(","migrated_at":"2025-01-01T00:00:00Z"}}]})");
  // Tasks are migrated before resources despite the order given, so the resource's task link can
  // point at the task's copy.
  auto result = run({"--entities", "resources,tasks"});
  EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
  // b.bin is the failed record; a.txt's tags are the failed follow-up.
  EXPECT_EQ(result.err, "Error: 1 record failed to copy; 1 follow-up step failed\n");
  EXPECT_NE(result.out.find("Migrating 2 resource(s)...\n"
                            "  migrated resource: a.txt (58000001 -> tr100000)\n"
                            "\n=== Summary ===\n"
                            "  tasks           fetched=1 created=0 skipped=1\n"
                            "  resources       fetched=2 created=1 failed=1\n"
                            "\n=== Errors ===\n"
                            "  [resources] resource \"a.txt\" (58000001): failed to set tags: API error: no tags today\n"
                            "  [resources] resource \"b.bin\" (58000002): no presigned URL available\n"),
            std::string::npos)
      << result.out;
  const std::string R1 = "tr100000-0000-4000-8000-000000000000";
  // The upload announces the five bytes that arrived, not the listed 99, and its metadata lacks
  // the source's own source_id. Markers come only after the confirm, and the marker sets source_id
  // to the source's ID. The task link goes to the task's copy, while the expense, which is not
  // migrated here, keeps its source ID.
  EXPECT_EQ(sentChanges(target),
            (std::vector<Sent>{
                {"POST", api("/resources/upload"),
                 R"({"originalName":"a.txt","mimeType":"text/plain","fileSize":5,"uploadMethod":"cli_migration","path":"/docs","metadata":{"k":1}})"},
                {"POST", api("/resources/" + R1 + "/confirm"), ""},
                // The marker alone: the tags failed, so the copy gets no time
                // of copy and the next run completes it.
                {"PATCH", api("/resources/" + R1 + "/metadata"), R"({"metadata":{"k":1,"source_id":")" + SR1 + R"("}})"},
                {"PATCH", api("/resources/" + R1 + "/tags"), R"({"tags":["t"]})"},
                {"PATCH", api("/resources/" + R1 + "/entity"), R"({"entityType":"todolist","entityId":"copy-of-first"})"},
                {"PATCH", api("/resources/" + R1 + "/entity"), R"({"entityType":"expense","entityId":")" + SE2 + R"("})"},
            }));
  EXPECT_EQ(store.get("/dst/a.txt"), "hello");
  // Both services were listed page by page.
  ASSERT_EQ(source.requestsFor("GET", api("/resources")).size(), 2u);
  EXPECT_EQ(source.requestsFor("GET", api("/resources"))[1].target, api("/resources?page=2&limit=50"));
}

// A record added to the source while its listing is paged pushes a.txt onto
// page 2 as well: it is copied once, and counted once, as it is listed.
TEST_F(MigrateResources, ARecordTheSourceListingPushedOntoTheNextPageIsCopiedOnce) {
  // a.txt appears on both pages, and the second page's total has grown to 3.
  const std::string a = R"({"id":")" + SR1 + R"(","originalName":"a.txt","mimeType":"text/plain","fileSize":5})";
  const std::string b = R"({"id":")" + SR2 + R"(","originalName":"b.bin","mimeType":"application/octet-stream"})";
  source.on("GET", api("/resources")).respond([&](const RecordedRequest& request) {
    return Reply::json(200, request.queryParam("page") == "1"
                                ? R"({"resources":[)" + a + R"(],"total":2,"totalPages":2})"
                                : R"({"resources":[)" + a + "," + b + R"(],"total":3,"totalPages":2})");
  });
  auto result = run({"--entities", "resources"});
  EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);  // b.bin has no download address
  EXPECT_NE(result.out.find("Migrating 2 resource(s)...\n"
                            "  migrated resource: a.txt (58000001 -> tr100000)\n"
                            "\n=== Summary ===\n"
                            "  resources       fetched=2 created=1 failed=1\n"),
            std::string::npos)
      << result.out;
  // A record repeated within one listing is neither copied again nor reported as skipped.
  EXPECT_EQ(result.out.find("skipped"), std::string::npos) << result.out;
  // Only one upload is made, so a.txt was copied once.
  EXPECT_EQ(target.requestsFor("POST", api("/resources/upload")).size(), 1u);
}

// A finished copy keeps what the target's users made of it: the tag and
// links they removed are not put back.
TEST_F(MigrateResources, AFinishedCopyIsLeftAsTheTargetHasIt) {
  // A copy with both a source_id and a time of copy, so a.txt counts as finished.
  target.on("GET", api("/resources"))
      .replyJSON(200, R"({"resources":[{"id":"c1","originalName":"a.txt","metadata":{"source_id":")" + SR1 +
                          R"(","migrated_at":"2025-01-01T00:00:00Z"}}],"total":1,"totalPages":1})");
  auto result = run({"--entities", "resources"});
  EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);  // b.bin has no download address
  EXPECT_NE(result.out.find("  skipped (already migrated): a.txt (58000001)\n"), std::string::npos) << result.out;
  // Nothing is sent, not even a.txt's tags or links.
  EXPECT_EQ(sentChanges(target), std::vector<Sent>{});
}

// A target listing whose pages cannot be whole (an empty first page of a
// listing said to hold two records, or one reporting a count below zero)
// fails the kind: taken as the end, it would have every copy on the missing
// pages made again.
TEST_F(MigrateResources, ATargetListingThatBreaksOffFailsTheKindInsteadOfCopyingAgain) {
  // Each row is a target listing whose first page is empty and whose counts contradict that.
  const struct {
    const char* counts;
    std::string error;
  } rows[] = {
      {R"("total":2,"totalPages":1)", "the service's page 1 is empty after 0 of the 2 records it reported"},
      {R"("total":-1,"totalPages":1)", "the service's page 1 reports a negative total (-1)"},
      {R"("total":0,"totalPages":-2)", "the service's page 1 reports a negative totalPages (-2)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.counts);
    // Routes are reset for each row, and requests are cleared so the checks below see only this
    // row's.
    SetUp();
    target.clearRequests();
    target.on("GET", api("/resources")).replyJSON(200, std::string(R"({"resources":[],)") + row.counts + "}");
    auto result = run({"--entities", "resources"});
    EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
    // The kind fails before any copy is made, so the error reports it as a kind that could not be
    // migrated.
    EXPECT_EQ(result.err, "Error migrating resources: checking target resources: " + row.error +
                              "\nError: 1 kind could not be migrated\n");
    EXPECT_EQ(sentChanges(target), std::vector<Sent>{});
  }
}

TEST_F(MigrateResources, AnUploadThatFailsLeavesNoMarkerSoTheNextRunCopiesAgain) {
  // The store refuses the upload's bytes.
  store.on("PUT", "/dst/a.txt").reply(403, "denied");
  auto result = run({"--entities", "resources"});
  EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
  // a.txt's failed upload and b.bin's missing address are the two failed records.
  EXPECT_EQ(result.err, "Error: 2 records failed to copy\n");
  EXPECT_NE(result.out.find("  resources       fetched=2 created=0 failed=2\n"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("  [resources] resource \"a.txt\" (58000001): upload failed: "), std::string::npos)
      << result.out;
  std::vector<Sent> changes = sentChanges(target);
  // Only the upload request was sent; no confirm or marker followed it.
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].target, api("/resources/upload"));
  // The upload body carries no source_id, so nothing on the target claims a copy.
  EXPECT_EQ(changes[0].body.find("source_id"), std::string::npos);
}

// The same for a resource's tags, entity links and time of copy. A target
// whose clock cannot be read is said, and changes nothing else.
TEST_F(MigrateResources, AFailedFollowUpEndsTheRunWithStatusOneAndAnUnreadableClockIsAWarning) {
  const std::string R1 = "tr100000-0000-4000-8000-000000000000";
  struct Case {
    std::string path, body, entry;
  };
  // Each row fails one request, chosen by path and body text. The last row fails nothing but gives
  // the target an unreadable Date header.
  const Case cases[] = {
      {"/tags", "", "failed to set tags"},
      {"/entity", "expense", "failed to attach to expense/5e000002"},
      {"/metadata", "migrated_at", "failed to set the time of copy"},
      {"", "", ""},  // nothing fails; the clock cannot be read
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Fresh routes for each row.
    SetUp();
    // a.txt alone, copied whole unless a step is made to fail.
    source.on("GET", api("/resources")).replyJSON(200, R"({"resources":[{"id":")" + SR1 +
                                                           R"(","originalName":"a.txt","mimeType":"text/plain",)"
                                                           R"("fileSize":5,"tags":["t"],"entityLinks":[)"
                                                           R"({"entityType":"expense","entityId":")" + SE2 +
                                                           R"("}]}],"totalPages":1})");
    // Answers 500 when the row names a path, the request goes to that path of a.txt's copy, and
    // its body holds the row's text; every other request gets 200.
    auto failing = [&](const RecordedRequest& r) {
      if (!c.path.empty() && r.path == api("/resources/" + R1 + c.path) && r.body.find(c.body) != std::string::npos) {
        return Reply::json(500, R"({"message":"no"})");
      }
      return Reply::json(200, "{}");
    };
    target.onPrefix("PATCH", api("/resources/")).respond(failing);
    // Also answers the exact tags route, which SetUp set to fail, so the tags fail only in their
    // own row.
    target.on("PATCH", api("/resources/" + R1 + "/tags")).respond(failing);
    // The health check's Date header "soon" cannot be parsed, which produces the clock warning.
    if (c.path.empty()) target.on("GET", api("/health")).reply(200, "", {{"Date", "soon"}});
    auto result = run({"--entities", "resources"});
    if (c.path.empty()) {
      EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
      EXPECT_EQ(result.err, "Warning: the target's clock could not be read (the service's date is unreadable); a copy "
                            "an interrupted run leaves is then recognised by its content alone\n");
      continue;
    }
    EXPECT_EQ(result.exitCode, 1) << testing::PrintToString(result);
    // Every step but one succeeded, so only the follow-up is counted.
    EXPECT_EQ(result.err, "Error: 1 follow-up step failed\n");
    EXPECT_NE(result.out.find("  [resources] resource \"a.txt\" (58000001): " + c.entry + ": API error: no\n"),
              std::string::npos)
        << result.out;
  }
}

// A listing may under-state what a resource holds: the copy takes every
// byte that arrives and announces that count to the target, whatever size
// was listed. (A store that never stops sending stops at a ceiling: see
// tests/migrate.)
TEST_F(MigrateResources, AResourceWhoseListingUnderStatesItsSizeIsCopiedWithTheBytesThatArrived) {
  const std::string R1 = "tr100000-0000-4000-8000-000000000000";
  // Listed sizes below the nine bytes the store holds, including zero.
  for (int listed : {3, 0}) {
    SCOPED_TRACE(listed);
    SetUp();
    target.clearRequests();
    // The store's log is not cleared between rows, so only requests made after this point are
    // counted.
    const std::size_t storeRequestsBefore = store.requests().size();
    store.put("/src/a.txt", "123456789");
    source.on("GET", api("/resources"))
        .replyJSON(200, R"({"resources":[{"id":")" + SR1 + R"(","originalName":"a.txt","mimeType":"text/plain",)"
                        R"("fileSize":)" + std::to_string(listed) + R"(,"path":"/docs"}],"totalPages":1})");
    auto result = run({"--entities", "resources"});
    EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
    EXPECT_NE(result.out.find("  migrated resource: a.txt (58000001 -> tr100000)\n"), std::string::npos) << result.out;
    // The upload announces 9 bytes. The marker and the time of copy come in two metadata requests,
    // the first carrying source_id alone.
    EXPECT_EQ(sentChanges(target),
              (std::vector<Sent>{
                  {"POST", api("/resources/upload"),
                   R"({"originalName":"a.txt","mimeType":"text/plain","fileSize":9,"uploadMethod":"cli_migration","path":"/docs"})"},
                  {"POST", api("/resources/" + R1 + "/confirm"), ""},
                  {"PATCH", api("/resources/" + R1 + "/metadata"), R"({"metadata":{"source_id":")" + SR1 + R"("}})"},
                  {"PATCH", api("/resources/" + R1 + "/metadata"), R"({"metadata":)" + marker(SR1) + "}"},
              }));
    EXPECT_EQ(store.get("/dst/a.txt"), "123456789");
    std::vector<std::optional<std::string>> announced;
    const auto storeRequests = store.requests();
    // Collects the Content-Length of each upload PUT this row made; exactly one, saying 9, is
    // expected.
    for (std::size_t i = storeRequestsBefore; i < storeRequests.size(); ++i) {
      if (storeRequests[i].method == "PUT") announced.push_back(storeRequests[i].header("Content-Length"));
    }
    EXPECT_EQ(announced, (std::vector<std::optional<std::string>>{"9"}));
  }
}

TEST_F(MigrateResources, ADryRunListsEveryPageAndDownloadsNothing) {
  auto result = run({"--entities", "resources", "--dry-run"});
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  // The preview shows the listed size, 99 bytes, because nothing is downloaded, and it counts
  // a.txt's two entity links.
  EXPECT_NE(result.out.find("Migrating 2 resource(s)...\n"
                            "  [dry-run] would migrate resource: a.txt (58000001, text/plain, 99 bytes)\n"
                            "    + 2 entity link(s)\n"
                            "  [dry-run] would migrate resource: b.bin (58000002, application/octet-stream, 3 bytes)\n"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(sentChanges(target), std::vector<Sent>{});
  // No per-resource detail request is made and the store sees no traffic.
  EXPECT_TRUE(source.requestsFor("GET", api("/resources/" + SR1)).empty());
  EXPECT_TRUE(store.requests().empty());
}

}  // namespace

namespace migrate_e2e_test {

TEST_F(Migrate, NamesFromTheServiceCannotDriveTheTerminal) {
  // The account name carries an escape sequence that would set the terminal title.
  source.on("GET", api("/account"))
      .replyJSON(200, R"({"accounts":[{"id":")" + SA1 + R"(","name":"Evil\u001b]0;pwned\u0007"}]})");
  testing_support::RunOptions options;
  // Uses the fixture's home, so the run reads its config.
  options.home = &home;
  auto result = testing_support::runQvInPty({"migrate", "--from", "src", "--to", "dst", "--entities", "accounts"},
                                            options, std::string());
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // The escape sequence does not reach the terminal.
  EXPECT_EQ(result.output.find("\x1b]0;"), std::string::npos) << result.output;
  // The name is still printed, with each control character replaced by the same three bytes.
  EXPECT_NE(result.output.find("created account: Evil\xEF\xBF\xBD]0;pwned\xEF\xBF\xBD (5a000001"), std::string::npos)
      << result.output;
}

}  // namespace
