// market list, search and show against a fake registry of static files on
// loopback: what they print, which files they fetch, and what they refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "service_run.h"
#include "support/fake_service.h"
#include "support/run_qv.h"

namespace market_e2e_test {

using testing_support::FakeService;
using testing_support::RunOptions;
using testing_support::RunResult;

// The package types in the order list and search read their indexes.
const char* const kTypes[] = {"skill", "prompt", "agent", "bundle"};

// This description is 51 characters, one over the list's limit, so it is cut to 47 characters plus
// "..." to make 50; the next one, at exactly 50, prints whole. Both lengths are asserted in the
// first list test.
const std::string kDesc51 = "Reviews each change for bugs, style and lost tests.";
const std::string kDesc50 = "Summarises the work of one day for a daily standup";

// The unknown key "extra" must not break parsing. The second entry's name and category are wider
// than their columns, and it has no tags or added field. The third entry, with its uppercase name
// and climbing path, never appears in any expected output.
const std::string kSkillIndex = R"(entries:
  - name: code-reviewer
    description: )" + kDesc51 + R"(
    author: Ann
    tags: [review, quality]
    category: development
    path: code-reviewer/skill.yaml
    added: "2026-01-02"
    extra: ignored
  - name: a-package-name-longer-than-twenty
    description: Long name
    author: Bo
    category: a-category-longer-than-18
    path: long.yaml
  - name: Not_A_Package
    description: never shown
    path: ../../etc/passwd
)";

// The capitalised tag and category are what the case-insensitive filter cases match against
// lowercase and uppercase flags.
const std::string kPromptIndex = R"(entries:
  - name: standup-summary
    description: )" + kDesc50 + R"(
    author: Cy
    tags: [Daily]
    category: Productivity
    path: standup-summary.yaml
)";

class Market : public ::testing::Test {
 protected:
  // Runs before each test, so every test starts from these three files; a test overrides one with
  // serve() before it runs the command.
  Market() {
    serve("skills/_index.yaml", kSkillIndex);
    serve("prompts/_index.yaml", kPromptIndex);
    // No agent index at all (404), and an empty bundle index: both list as
    // nothing.
    serve("bundles/_index.yaml", "entries: []\n");
  }

  // Every registered file is served under /community/, the base that run() passes by default.
  void serve(const std::string& file, std::string body, int status = 200) {
    registry.on("GET", "/community/" + file).reply(status, std::move(body));
  }

  // An empty base means the fixture's registry with its trailing slash; a test passes another base
  // to reach an unreachable host or to check slash handling.
  RunResult run(const std::vector<std::string>& args, std::string base = "") const {
    RunOptions options;
    options.env = {{"QV_MARKET_REGISTRY", base.empty() ? registry.url() + "/community/" : base}};
    return testing_support::runQv(args, options);
  }

  // The warning of `list` and `search` for an index they could not read.
  std::string skipped(const std::string& type, const std::string& cause) const {
    return "Warning: skipped the " + type + " index: " + cause + "\n";
  }
  // The fixture's agent index, which the registry does not have.
  std::string agentSkipped() const {
    // The URL in the message has a single slash before "agents", although the default base ends in
    // one.
    return skipped("agent", "failed to fetch " + registry.url() + "/community/agents/_index.yaml: HTTP 404");
  }

  // Lists each request as "METHOD target" in the order the registry received it, so tests can
  // check both which files were fetched and in what order.
  std::vector<std::string> fetched() const {
    std::vector<std::string> targets;
    for (const auto& request : registry.requests()) targets.push_back(request.method + " " + request.target);
    return targets;
  }

  FakeService registry;
};

// Columns are 22, 9 and 20 wide, as with "code-reviewer" (13 characters) plus 9 spaces; a longer
// value is printed whole and followed by two spaces, as the long-name row shows.
std::string header() {
  return "NAME                  TYPE     CATEGORY            DESCRIPTION\n";
}

// A run that succeeds, printing `out` and, on standard error, `err`.
void expectListed(const RunResult& result, const std::string& out, const std::string& err) {
  EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(result);
  EXPECT_EQ(result.out, out);
  EXPECT_EQ(result.err, err);
}

// The missing agent index gives a warning, the empty bundle index gives none, and the count covers
// the three rows shown across both types.
TEST_F(Market, ListShowsEveryTypeInOrderAndSkipsUnreadableIndexes) {
  expectListed(run({"market", "list"}),
               header() +
                   "code-reviewer         skill    development         Reviews each change for bugs, style and lost te...\n"
                   "a-package-name-longer-than-twenty  skill    a-category-longer-than-18  Long name\n"
                   "standup-summary       prompt   Productivity        " + kDesc50 + "\n"
                   "\n3 package(s) found.\n",
               agentSkipped());
  EXPECT_EQ(fetched(), (std::vector<std::string>{
                           "GET /community/skills/_index.yaml", "GET /community/prompts/_index.yaml",
                           "GET /community/agents/_index.yaml", "GET /community/bundles/_index.yaml"}));
  EXPECT_EQ(kDesc51.size(), 51u);
  EXPECT_EQ(kDesc50.size(), 50u);
}

// Only --type is case-sensitive: "Skill" is refused, while PRODUCTIVITY and daily match. Combined
// filters must all match, so quality with productivity finds nothing.
TEST_F(Market, ListFiltersByTypeExactlyAndByCategoryAndTagIgnoringCase) {
  const std::string prompt = header() + "standup-summary       prompt   Productivity        " + kDesc50 + "\n";
  struct Case {
    std::vector<std::string> flags;
    std::string out;
    std::string error;
    // Only --type with a type other than agent skips the agent index, so every other successful
    // case expects its 404 warning.
    bool readsAgents;  // and so warns that the agent index is missing
  };
  const Case cases[] = {
      {{"--type", "prompt"}, prompt + "\n1 package(s) found.\n", "", false},
      {{"--category", "PRODUCTIVITY"}, prompt + "\n1 package(s) found.\n", "", true},
      {{"--tag", "daily"}, prompt + "\n1 package(s) found.\n", "", true},
      {{"--tag", "quality", "--category", "productivity"}, "No packages found.\n", "", true},
      {{"--type", "agent"}, "No packages found.\n", "", true},
      {{"--type", "Skill"}, "", R"(invalid type "Skill" (valid: skill, prompt, agent, bundle))", false},
  };
  for (const auto& c : cases) {
    // Every case has at least two flags; the trace shows the first flag and its value.
    SCOPED_TRACE(c.flags[0] + " " + c.flags[1]);
    std::vector<std::string> args = {"market", "list"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    if (c.error.empty()) {
      expectListed(run(args), c.out, c.readsAgents ? agentSkipped() : "");
    } else {
      e2e::expectFailure(run(args), c.error, c.out);
    }
  }
}

TEST_F(Market, AnUnreachableRegistryListsAsEmptyWithAWarningPerIndex) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"market", "list"}, {"market", "search", "x"}}) {
    SCOPED_TRACE(args[1]);
    // Nothing listens on port 1 of loopback, so all four fetches fail; this base has no
    // /community, so each URL is the base, a slash, the type plus "s" and "/_index.yaml".
    RunResult r = run(args, "http://127.0.0.1:1");
    EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(r);
    EXPECT_EQ(r.out, args[1] == "list" ? "No packages found.\n" : "No packages matching \"x\" found.\n");
    std::vector<std::string> lines;
    // Splits standard error at each '\n'; any text after the last line end is not collected, so
    // the count of four also rules out a stray partial line.
    for (std::size_t start = 0, end; (end = r.err.find('\n', start)) != std::string::npos; start = end + 1) {
      lines.push_back(r.err.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 4u) << r.err;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string type(kTypes[i]);
      // Only the prefix is compared, since the text after it comes from the connection failure.
      EXPECT_TRUE(lines[i].starts_with("Warning: skipped the " + type + " index: failed to fetch http://127.0.0.1:1/" +
                                       type + "s/_index.yaml: "))
          << lines[i];
    }
  }
}

TEST_F(Market, ListAndSearchWarnOnceForEachIndexTheyCouldNotRead) {
  const std::string url = registry.url() + "/community";
  struct Case {
    std::string name;
    std::string index;
    int status;
    std::string cause;
  };
  const Case cases[] = {
      {"a failing status", "busy", 503, "failed to fetch " + url + "/skills/_index.yaml: HTTP 503"},
      {"an index of the wrong shape", "entries:\n  - just-a-name\n", 200,
       "failed to parse index for skill: line 2: an entry is not a mapping"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the skill index fails; the prompt row is still listed, and list and search each warn
    // once for skill and once for the missing agent index.
    serve("skills/_index.yaml", c.index, c.status);
    expectListed(run({"market", "list"}),
                 header() + "standup-summary       prompt   Productivity        " + kDesc50 + "\n\n1 package(s) found.\n",
                 skipped("skill", c.cause) + agentSkipped());
    expectListed(run({"market", "search", "nothing-matches"}), "No packages matching \"nothing-matches\" found.\n",
                 skipped("skill", c.cause) + agentSkipped());
  }
}

TEST_F(Market, SearchRanksByScoreWithTheExchangeSortsOrderForTies) {
  // Scores for "alpha beta": a 1 (category), c 1 (category), b 2
  // (description): the exchange sort puts b first and leaves c before a.
  serve("skills/_index.yaml", R"(entries:
  - {name: a, category: alpha, path: a.yaml}
  - {name: c, category: beta, path: c.yaml}
  - {name: b, description: about beta, path: b.yaml}
  - {name: d, description: unrelated, path: d.yaml}
)");
  // The query is trimmed and split on white space, ignoring case; the closing line quotes it as
  // typed, with the tab printed as \t. Rows with an empty category or description still keep their
  // column padding.
  expectListed(run({"market", "search", "  Alpha\tBETA "}),
               header() +
                   "b                     skill                        about beta\n"
                   "c                     skill    beta                \n"
                   "a                     skill    alpha               \n"
                   "\n3 result(s) for \"  Alpha\\tBETA \".\n",
               agentSkipped());
}

TEST_F(Market, SearchScoresNameTagsDescriptionAndCategory) {
  // "review": code-reviewer scores 10 (name) + 3 (tag "review" contains it)
  // + 5 (tag equals it) + 2 (description) = 20; the review-helper prompt
  // scores 10 + 1 (category) = 11 and the skill without the word in its name
  // 3 (tag "reviews" contains it).
  serve("prompts/_index.yaml", R"(entries:
  - {name: review-helper, category: reviewing, path: p.yaml}
)");
  serve("bundles/_index.yaml", R"(entries:
  - {name: lint, tags: [reviews], path: l.yaml}
)");
  expectListed(run({"market", "search", "review"}),
               header() +
                   "code-reviewer         skill    development         Reviews each change for bugs, style and lost te...\n"
                   "review-helper         prompt   reviewing           \n"
                   "lint                  bundle                       \n"
                   "\n3 result(s) for \"review\".\n",
               agentSkipped());
  // A query that matches nothing still succeeds and still warns about the agent index.
  expectListed(run({"market", "search", "nothing-matches"}), "No packages matching \"nothing-matches\" found.\n",
               agentSkipped());
  // A query of only white space is refused rather than matching everything.
  e2e::expectFailure(run({"market", "search", " \t "}), "empty search query");
}

TEST_F(Market, ShowPrintsTheMetadataAndTheReadme) {
  // The README is fetched from the type's folder plus the package name, not from the entry's path,
  // and a line end is added after its last line.
  serve("skills/code-reviewer/README.md", "# Code reviewer\n\nUse it on every change.");
  e2e::expectSuccess(run({"market", "show", "skill", "code-reviewer"}),
                     "Name:        code-reviewer\n"
                     "Type:        skill\n"
                     "Description: " + kDesc51 + "\n"
                     "Author:      Ann\n"
                     "Category:    development\n"
                     "Tags:        review, quality\n"
                     "Added:       2026-01-02\n"
                     "\n"
                     "Install:     qv market install skill code-reviewer\n"
                     "\n---\n\n# Code reviewer\n\nUse it on every change.\n");
  // Exactly two fetches: the entry's path file is never requested, and show reads no index but the
  // one for its type.
  EXPECT_EQ(fetched(), (std::vector<std::string>{"GET /community/skills/_index.yaml",
                                                 "GET /community/skills/code-reviewer/README.md"}));
}

TEST_F(Market, ShowWithoutAReadmeEndsAfterTheInstallLine) {
  // This entry has no README, so the 404 ends the output after the install line without an error;
  // with no tags the Tags line is left out, while Added is printed empty.
  e2e::expectSuccess(run({"market", "show", "skill", "a-package-name-longer-than-twenty"}),
                     "Name:        a-package-name-longer-than-twenty\n"
                     "Type:        skill\n"
                     "Description: Long name\n"
                     "Author:      Bo\n"
                     "Category:    a-category-longer-than-18\n"
                     "Added:       \n"
                     "\n"
                     "Install:     qv market install skill a-package-name-longer-than-twenty\n");
}

// The agent index served here is a mapping where a list belongs.
TEST_F(Market, ShowRefusesBadTypesNamesAndMissingPackagesBeforeFetchingWhatItCannot) {
  const std::string url = registry.url() + "/community";
  serve("agents/_index.yaml", "entries: {name: x}\n");
  struct Case {
    std::vector<std::string> args;
    std::string error;
    std::size_t fetches;
  };
  // A wrong type or a bad name (uppercase, a slash, a leading digit, 101 characters) is refused
  // with no fetch; every other case fetches only its index.
  const Case cases[] = {
      {{"skills", "code-reviewer"}, R"(invalid type "skills" (valid: skill, prompt, agent, bundle))", 0},
      {{"skill", "Code-Reviewer"}, R"(invalid package name "Code-Reviewer")", 0},
      {{"skill", "../skills/x"}, R"(invalid package name "../skills/x")", 0},
      {{"skill", "1abc"}, R"(invalid package name "1abc")", 0},
      {{"skill", std::string(101, 'a')}, "invalid package name \"" + std::string(101, 'a') + "\"", 0},
      {{"skill", "missing"}, R"(skill "missing" not found in community registry)", 1},
      {{"prompt", "missing"}, R"(prompt "missing" not found in community registry)", 1},
      {{"agent", "x"}, "failed to parse index for agent: line 1: entries is not a list", 1},
      {{"bundle", "x"}, R"(bundle "x" not found in community registry)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    registry.clearRequests();
    e2e::expectFailure(run({"market", "show", c.args[0], c.args[1]}), c.error);
    EXPECT_EQ(registry.requestCount(), c.fetches);
  }
  // A failing status on the index makes show fail, where list and search would only warn.
  registry.clearRequests();
  serve("skills/_index.yaml", "nope", 503);
  e2e::expectFailure(run({"market", "show", "skill", "code-reviewer"}),
                     "failed to fetch " + url + "/skills/_index.yaml: HTTP 503");
}

TEST_F(Market, IndexesOfTheWrongShapeFailToParseAndListAsEmpty) {
  struct Case {
    std::string index;
    std::string error;
  };
  // An empty expected error matches any parse error, since starts_with of the prefix alone holds.
  const Case cases[] = {
      {"entries:\n  - name: {a: b}\n", "line 2: name is not a text"},
      {"entries:\n  - name: a\n    tags: review\n", "line 3: tags is not a list"},
      {"entries:\n  - just-a-name\n", "line 2: an entry is not a mapping"},
      {"- entries\n", "line 1: the index is not a mapping"},
      // Deep nesting ends in a parse error, not in a crash.
      {"entries: " + std::string(100000, '[') + std::string(100000, ']') + "\n", ""},
      {"entries: [\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index.substr(0, 40));
    serve("skills/_index.yaml", c.index);
    RunResult shown = run({"market", "show", "skill", "a"});
    EXPECT_EQ(shown.exitCode, 1) << testing::PrintToString(shown);
    EXPECT_TRUE(shown.err.starts_with("Error: failed to parse index for skill: " + c.error)) << shown.err;
    RunResult listed = run({"market", "list", "--type", "skill"});
    EXPECT_EQ(listed.exitCode, 0) << testing::PrintToString(listed);
    EXPECT_EQ(listed.out, "No packages found.\n");
    EXPECT_TRUE(listed.err.starts_with("Warning: skipped the skill index: failed to parse index for skill: " + c.error))
        << listed.err;
    // With --type skill only the skill index is read, so standard error holds exactly one line.
    EXPECT_EQ(std::count(listed.err.begin(), listed.err.end(), '\n'), 1) << listed.err;
  }
}

TEST_F(Market, ARegistryBaseLosesOnlyOneTrailingSlash) {
  // The request target keeps the double slash, showing that one trailing slash of the base was
  // dropped and the other kept.
  registry.on("GET", "/community//skills/_index.yaml").reply(200, kSkillIndex);
  RunResult r = run({"market", "list", "--type", "skill"}, registry.url() + "/community//");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(fetched(), (std::vector<std::string>{"GET /community//skills/_index.yaml"}));
}

TEST_F(Market, RegistryBodiesAreCappedAndRedirectsBounded) {
  const std::string url = registry.url() + "/community";
  // A registry may move its files: a redirect within http is followed.
  registry.on("GET", "/community/prompts/_index.yaml").reply(302, "", {{"Location", url + "/moved.yaml"}});
  serve("moved.yaml", kPromptIndex);
  RunResult moved = run({"market", "list", "--type", "prompt"});
  EXPECT_EQ(moved.exitCode, 0) << moved.err;
  EXPECT_NE(moved.out.find("standup-summary"), std::string::npos) << moved.out;

  // An endless chain of redirects ends after ten.
  registry.on("GET", "/community/agents/_index.yaml").reply(302, "", {{"Location", url + "/agents/_index.yaml"}});
  RunResult loop = run({"market", "show", "agent", "x"});
  EXPECT_EQ(loop.exitCode, 1);
  EXPECT_NE(loop.err.find("failed to fetch " + url + "/agents/_index.yaml: Get "), std::string::npos) << loop.err;
  EXPECT_NE(loop.err.find("redirects"), std::string::npos) << loop.err;
  // At most the first request plus ten redirects reach the looping path.
  EXPECT_LE(registry.requestsFor("GET", "/community/agents/_index.yaml").size(), 11u);

  // Redirects lead to http and https only.
  registry.on("GET", "/community/bundles/_index.yaml").reply(301, "", {{"Location", "file:///etc/passwd"}});
  RunResult file = run({"market", "show", "bundle", "x"});
  EXPECT_EQ(file.exitCode, 1);
  EXPECT_NE(file.err.find("failed to fetch " + url + "/bundles/_index.yaml: Get "), std::string::npos) << file.err;

  // 16 MiB and one byte is refused whole.
  serve("skills/_index.yaml", std::string(16 * 1024 * 1024 + 1, '#'));
  e2e::expectFailure(run({"market", "show", "skill", "code-reviewer"}),
                     "failed to fetch " + url + "/skills/_index.yaml: response too large");

  // So is a small index whose aliases would expand to a gigabyte.
  std::string aliases = "text: &big " + std::string(100 * 1024, 'x') + "\nentries:\n";
  for (int i = 0; i < 10000; ++i) aliases += "  - {name: a, description: *big}\n";
  serve("skills/_index.yaml", aliases);
  e2e::expectFailure(run({"market", "show", "skill", "a"}),
                     "failed to parse index for skill: the index expands to more than 16777216 bytes");

  // And an index of a million empty entries, refused while it is read,
  // before it is built.
  std::string empties = "entries:\n";
  // The error's line and column show the count stopping the parse partway through the file, not
  // after all 1000001 lines are read.
  for (int i = 0; i < 1000000; ++i) empties += "- {}\n";
  serve("skills/_index.yaml", empties);
  e2e::expectFailure(run({"market", "show", "skill", "a"}),
                     "failed to parse index for skill: line 199999, column 3: the index holds more than 200000 values");
}

TEST_F(Market, RegistryTextReachesATerminalWithoutItsControlCharacters) {
  // In YAML double quotes, \e and \a stand for ESC and BEL.
  serve("skills/_index.yaml", "entries:\n  - name: evil\n    description: \"bad\\e]0;owned\\aend\"\n"
                              "    category: \"x\\e[2J\"\n    path: evil.yaml\n");
  // A lone 0x9b is not UTF-8, but some terminals read it as the start of a
  // control sequence.
  serve("skills/evil/README.md", "readme \x1b[31mred\x1b[0m \x9b" "2J");
  RunOptions options;
  options.env = {{"QV_MARKET_REGISTRY", registry.url() + "/community"}};
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"market", "list"}, {"market", "search", "evil"}, {"market", "show", "skill", "evil"}}) {
    SCOPED_TRACE(args[1]);
    // An empty input string means nothing is typed; what is checked is what the terminal received.
    auto shown = testing_support::runQvInPty(args, options, std::string());
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_EQ(shown.output.find('\x1b'), std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.find('\a'), std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.find('\x9b'), std::string::npos) << shown.output;
    // ESC and BEL each come out as U+FFFD, whose UTF-8 is EF BF BD, and the text around them stays
    // in place.
    EXPECT_NE(shown.output.find("bad\xEF\xBF\xBD]0;owned\xEF\xBF\xBD" "end"), std::string::npos) << shown.output;
  }
  // Piped, the bytes stay as the registry wrote them.
  RunResult piped = run({"market", "show", "skill", "evil"}, registry.url() + "/community");
  EXPECT_NE(piped.out.find("Description: bad\x1b]0;owned\aend\n"), std::string::npos) << piped.out;
  EXPECT_NE(piped.out.find("readme \x1b[31mred"), std::string::npos) << piped.out;
}

}  // namespace
