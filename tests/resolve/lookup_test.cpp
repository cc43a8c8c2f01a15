// The shared lookups: which request each argument shape sends, and the rule
// order of daemon and scheduled-job matching.
#include "resolve/lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cmd/service_client.h"

namespace lookup_test {

using cmd_testing::ServiceClient;

// The ID mixes upper- and lower-case hex digits, so the first LooksLikeUUID case shows that letter
// case is accepted.
const std::string kUUID = "0a1B2c3d-1111-4222-8333-444455556666";

// Only the length and the character set are checked, never where the hyphens sit. Thirty-six
// hyphens pass, and so does a hyphen near the end. Thirty-five or thirty-seven characters fail, as
// does a single non-hex letter. Built-in skill IDs end in "sk01", so they fail the check and are
// looked up by name instead.
TEST(LooksLikeUUID, ThirtySixHexDigitsOrHyphensInAnyPlace) {
  EXPECT_TRUE(resolve::LooksLikeUUID(kUUID));
  EXPECT_TRUE(resolve::LooksLikeUUID(std::string(36, '-')));
  EXPECT_TRUE(resolve::LooksLikeUUID("0a1b2c3d11114222833344445555666677-8"));
  EXPECT_FALSE(resolve::LooksLikeUUID(kUUID.substr(1)));
  EXPECT_FALSE(resolve::LooksLikeUUID(kUUID + "0"));
  EXPECT_FALSE(resolve::LooksLikeUUID("0a1b2c3d-1111-4222-8333-44445555666g"));
  EXPECT_FALSE(resolve::LooksLikeUUID("00000000-0000-0000-0000-00000000sk01"));  // built-in skill IDs
  EXPECT_FALSE(resolve::LooksLikeUUID(""));
}

// A single prefix handler answers every path, so the recorded targets alone show the routing. Each
// call sends one GET: a UUID-shaped argument goes to the type's ID path, and anything else goes to
// its "/name/" path.
TEST(Lookup, AnIDShapedArgumentIsFetchedByIDAndAnyOtherByName) {
  ServiceClient s;
  s.service.onPrefix("GET", "/api/v1/").replyJSON(200, R"({"id":"x","name":"n"})");
  ASSERT_TRUE(resolve::Agent(s.client, kUUID));
  ASSERT_TRUE(resolve::Agent(s.client, "pr-reviewer"));
  ASSERT_TRUE(resolve::AgentCLI(s.client, kUUID));
  ASSERT_TRUE(resolve::AgentCLI(s.client, "claude"));
  ASSERT_TRUE(resolve::Skill(s.client, kUUID));
  ASSERT_TRUE(resolve::Skill(s.client, "00000000-0000-0000-0000-00000000sk01"));
  std::vector<std::string> targets;
  for (const auto& r : s.service.requests()) targets.push_back(r.target);
  EXPECT_EQ(targets, (std::vector<std::string>{
                         "/api/v1/agents/" + kUUID,
                         "/api/v1/agents/name/pr-reviewer",
                         "/api/v1/agent-clis/" + kUUID,
                         "/api/v1/agent-clis/name/claude",
                         "/api/v1/skills/" + kUUID,
                         "/api/v1/skills/name/00000000-0000-0000-0000-00000000sk01",
                     }));
}

// The 404 message comes back as "API error: gone" with no prefix added, for a name lookup, for a
// job fetched by full ID and for a job found through the list.
TEST(Lookup, ClientErrorsComeBackUnchanged) {
  ServiceClient s;
  s.service.onPrefix("GET", "/api/v1/").replyJSON(404, R"({"message":"gone"})");
  EXPECT_EQ(resolve::Agent(s.client, "a").error().message, "API error: gone");
  EXPECT_EQ(resolve::ScheduledJob(s.client, kUUID).error().message, "API error: gone");
  EXPECT_EQ(resolve::ScheduledJob(s.client, "abc").error().message, "API error: gone");
}

// The list holds two IDs that start with "abc" and one that starts with "ABC". This is why "abc"
// is ambiguous while "ABC" finds only "three". The empty prefix is not refused: it matches all
// three jobs and fails as ambiguous.
TEST(LookupScheduledJob, PrefixMatchesOneJobOrFailsNamingWhy) {
  ServiceClient s;
  s.service.on("GET", "/api/v1/scheduled-jobs")
      .replyJSON(200, R"({"items":[{"id":"abc11111","name":"one"},{"id":"abc22222","name":"two"},)"
                      R"({"id":"ABC33333","name":"three"}]})");
  struct Case {
    std::string arg;
    std::string name;  // empty: an error
    std::string error;
  };
  const Case cases[] = {
      {"abc1", "one", ""},
      {"ABC", "three", ""},  // case-sensitive
      {"abc", "", "ambiguous prefix \"abc\" matches 2 jobs"},
      {"zzz", "", "no scheduled job found with prefix \"zzz\""},
      {"", "", "ambiguous prefix \"\" matches 3 jobs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    auto job = resolve::ScheduledJob(s.client, c.arg);
    if (c.name.empty()) {
      ASSERT_FALSE(job);
      EXPECT_EQ(job.error().message, c.error);
    } else {
      ASSERT_TRUE(job) << job.error().message;
      EXPECT_EQ(job->name, c.name);
    }
  }
  // A full ID asks for that job alone.
  s.service.clearRequests();
  s.service.on("GET", "/api/v1/scheduled-jobs/" + kUUID).replyJSON(200, R"({"id":"x","name":"by id"})");
  EXPECT_EQ(resolve::ScheduledJob(s.client, kUUID)->name, "by id");
  // A single request to the job's own path shows that a full ID skips the list fetch.
  EXPECT_EQ(s.service.requestCount(), 1u);
}

// Builds a daemon with just the three fields that matching reads.
api::DaemonInfo daemon(std::string id, std::string alias, std::string machine) {
  api::DaemonInfo d;
  d.id = std::move(id);
  d.alias = std::move(alias);
  d.machine_name = std::move(machine);
  return d;
}

// Each table row is built so that a later rule would give a different answer. "d1-aaaa" is both
// d1's ID and d2's alias. "mac-mini" matches d1's alias ignoring case and d3's machine name. "d3"
// matches no ID, alias or machine name, so it falls through to the prefix rule. "d" is a prefix of
// all five IDs.
TEST(FindDaemon, TriesExactIDThenAliasThenMachineNameThenUniquePrefix) {
  const std::vector<api::DaemonInfo> daemons = {
      daemon("d1-aaaa", "Mac-Mini", "studio"),
      daemon("d2-bbbb", "d1-aaaa", "laptop"),  // an alias equal to another daemon's ID
      daemon("d3-cccc", "", "Mac-Mini"),        // a machine name equal to another's alias
      daemon("d4-dddd", "twin", "box"),
      daemon("d5-eeee", "TWIN", "BOX"),
  };
  struct Case {
    std::string arg;
    std::string first;   // the daemon found by the first-match rule, or empty for an error
    std::string unique;  // the same under DaemonNameMatch::Unique
    std::string error;   // the error of the first-match rule
  };
  const Case cases[] = {
      {"d1-aaaa", "d1-aaaa", "d1-aaaa", ""},  // exact ID wins over d2's alias
      {"mac-mini", "d1-aaaa", "d1-aaaa", ""},  // alias ignoring case wins over d3's machine name
      {"LAPTOP", "d2-bbbb", "d2-bbbb", ""},
      {"d3", "d3-cccc", "d3-cccc", ""},
      {"twin", "d4-dddd", "", ""},  // two aliases: the first, or an error for Unique
      {"box", "d4-dddd", "", ""},   // two machine names likewise
      {"d", "", "", "ambiguous daemon ID prefix \"d\" matches 5 daemons"},
      {"D1", "", "", "daemon \"D1\" not found"},  // prefixes are case-sensitive
      {"zz", "", "", "daemon \"zz\" not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    auto first = resolve::Daemon(daemons, c.arg);
    if (c.first.empty()) {
      ASSERT_FALSE(first);
      EXPECT_EQ(first.error().message, c.error);
    } else {
      ASSERT_TRUE(first) << first.error().message;
      EXPECT_EQ(first->id, c.first);
    }
    // The Unique mode changes the outcome only where a name matches two daemons ("twin"/"TWIN",
    // "box"/"BOX"); there it fails instead of taking the first.
    auto unique = resolve::Daemon(daemons, c.arg, resolve::DaemonNameMatch::Unique);
    if (c.unique.empty()) {
      EXPECT_FALSE(unique);
    } else {
      ASSERT_TRUE(unique) << unique.error().message;
      EXPECT_EQ(unique->id, c.unique);
    }
  }
  // The Unique error lists each match as "ID (alias)" in list order and points the user to the ID.
  EXPECT_EQ(resolve::Daemon(daemons, "twin", resolve::DaemonNameMatch::Unique).error().message,
            "daemon name \"twin\" matches 2 daemons: d4-dddd (twin), d5-eeee (TWIN); use the daemon ID");
  // An empty daemon list gives the same not-found text as an unknown argument.
  EXPECT_EQ(resolve::Daemon({}, "x").error().message, "daemon \"x\" not found");
}

}  // namespace
