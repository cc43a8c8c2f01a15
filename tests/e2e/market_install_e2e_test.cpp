// market install against a fake registry of static files and the fake
// service: what each package type sends or saves, and every package, name and
// file it refuses. Agent packages are saved under a fixed name in /tmp, which
// parallel runs share, so every test uses package names of its own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "service_run.h"
#include "support/fake_service.h"
#include "support/run_qv.h"
#include "support/temp_home.h"

namespace market_install_e2e_test {

namespace fs = std::filesystem;
using e2e::v1;
using testing_support::FakeService;
using testing_support::RunOptions;
using testing_support::RunResult;

// A package name no other test run on this machine uses.
std::string uniqueName(const std::string& stem) {
  // The counter is shared by every call in this process, and the process ID separates concurrent
  // runs, so two calls never return the same name: with stem "agent" in process 4242, the first
  // two calls give "agent-4242-0" and "agent-4242-1".
  static std::atomic<int> counter{0};
  return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Builds a YAML index with exactly one entry, whose path is relative to the type's folder. For
// "code-reviewer" with path "code-reviewer/package.yaml", the CLI should go on to fetch
// /community/skills/code-reviewer/package.yaml.
std::string indexOf(const std::string& name, const std::string& path) {
  return "entries:\n  - name: " + name + "\n    description: d\n    path: " + path + "\n";
}

// Reads the whole file in binary mode, so a saved agent can be compared byte for byte with the
// text the registry served.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Only spec's fields reach the service. metadata.tags and spec.extra are dropped. Of the mixed
// tags, only "review" and the quoted "7" survive, since 42, true, the mapping and the list are not
// strings.
const std::string kSkillPackage = R"(apiVersion: qv/v1
kind: Skill
metadata:
  tags: [ignored]
spec:
  name: code-reviewer
  description: Reviews changes
  content: "# Review\nLook for bugs."
  tags: [review, 42, "7", true, {nested: x}, [a]]
  extra: ignored
)";

// Begins with a document marker and uses label and template instead of name and content. The
// install output names the prompt by its label, not by the package name.
const std::string kPromptPackage = R"(---
apiVersion: qv/v1
kind: Prompt
spec:
  label: Standup summary
  template: "Summarise {{day}}"
  tags: [daily]
)";

// Carries a leading comment line and escaped characters in a quoted scalar. Because the saved file
// must equal this text exactly, the agent has to be written as received, not parsed and written
// back.
const std::string kAgentPackage = "# an agent\napiVersion: qv/v1\nkind: Agent\nspec:\n  name: reviewer\n"
                                  "  prompt: \"Review \\u00e9 \\\\ everything\"\n";

// Each test gets two fake servers. registry serves the index and package files the CLI reads.
// service stands in for the API that skills and prompts are posted to.
class MarketInstall : public ::testing::Test {
 protected:
  // Deletes every agent file whose name came from agentName, including files the CLI never wrote.
  // Passing an error_code keeps a missing file from throwing inside a destructor. The cleanup
  // matters because /tmp outlives the test.
  ~MarketInstall() override {
    for (const std::string& name : agentNames_) {
      std::error_code ignored;
      fs::remove(agentPath(name), ignored);
    }
  }

  // Serves `package` as the only entry of the type's index.
  void serve(const std::string& type, const std::string& name, const std::string& package) {
    // For type "skill" and name "code-reviewer", this serves /community/skills/_index.yaml with
    // one entry pointing at code-reviewer/package.yaml, and serves that package at
    // /community/skills/code-reviewer/package.yaml.
    registry.on("GET", "/community/" + type + "s/_index.yaml").reply(200, indexOf(name, name + "/package.yaml"));
    registry.on("GET", "/community/" + type + "s/" + name + "/package.yaml").reply(200, package);
  }

  // An agent name whose saved file the fixture removes afterwards.
  std::string agentName() {
    // The name is recorded before it is handed out, so the destructor removes its file even when
    // the test fails partway.
    agentNames_.push_back(uniqueName("agent"));
    return agentNames_.back();
  }
  // The fixed location the CLI saves an agent to, e.g. /tmp/qv-market-agent-4242-0.yaml. Other
  // runs share it, which is why every name is unique.
  static fs::path agentPath(const std::string& name) { return "/tmp/qv-market-" + name + ".yaml"; }

  // Runs the CLI with a registry base ending in /community and a test key. apiURL replaces the
  // fake service's address only when given, which lets one test aim the API at a port nothing
  // listens on.
  RunResult run(const std::vector<std::string>& args, const std::string& apiURL = "") const {
    RunOptions options;
    options.env = {{"QV_MARKET_REGISTRY", registry.url() + "/community"},
                   {"QV_API_URL", apiURL.empty() ? service.url() : apiURL},
                   {"QV_API_KEY", "test-key"}};
    return testing_support::runQv(args, options);
  }

  // Returns the request targets the registry received, in arrival order. Tests use it to assert
  // both which files were fetched and that nothing else was.
  std::vector<std::string> fetched() const {
    std::vector<std::string> targets;
    for (const auto& request : registry.requests()) targets.push_back(request.target);
    return targets;
  }

  // Its recorded requests are what fetched() reads; table tests clear them between rows.
  FakeService registry;
  // Its request count stays zero in the agent and refusal tests, which shows those paths post
  // nothing.
  FakeService service;

 private:
  // Names whose /tmp files the destructor removes.
  std::vector<std::string> agentNames_;
};

TEST_F(MarketInstall, ASkillIsCreatedFromThePackagesSpecWithItsTextTagsOnly) {
  serve("skill", "code-reviewer", kSkillPackage);
  service.on("POST", v1("/skills")).replyJSON(201, R"({"id":"s-1","name":"code-reviewer"})");
  e2e::expectSuccess(run({"market", "install", "skill", "code-reviewer"}),
                     "Fetching skill \"code-reviewer\" from community registry...\n"
                     "Installed skill \"code-reviewer\" (s-1)\n");
  // Exactly two fetches, in this order: the index is read to learn the package path before the
  // package itself is fetched.
  EXPECT_EQ(fetched(), (std::vector<std::string>{"/community/skills/_index.yaml",
                                                 "/community/skills/code-reviewer/package.yaml"}));
  // The posted body is built from spec alone. The YAML newline escape in content is sent as a JSON
  // newline escape, and only the two string tags are kept.
  EXPECT_EQ(e2e::sent(service),
            (std::vector<e2e::Sent>{{"POST", v1("/skills"),
                                     R"({"name":"code-reviewer","description":"Reviews changes",)"
                                     R"("content":"# Review\nLook for bugs.","tags":["review","7"]})"}}));
}

TEST_F(MarketInstall, APromptIsCreatedFromItsLabelTemplateAndTags) {
  serve("prompt", "standup-summary", kPromptPackage);
  // The service's reply supplies the ID printed after the label, here p-1.
  service.on("POST", v1("/prompts")).replyJSON(201, R"({"id":"p-1","label":"Standup summary"})");
  e2e::expectSuccess(run({"market", "install", "prompt", "standup-summary"}),
                     "Fetching prompt \"standup-summary\" from community registry...\n"
                     "Installed prompt \"Standup summary\" (p-1)\n");
  EXPECT_EQ(e2e::sent(service),
            (std::vector<e2e::Sent>{{"POST", v1("/prompts"),
                                     R"({"label":"Standup summary","template":"Summarise {{day}}",)"
                                     R"("tags":["daily"]})"}}));
}

TEST_F(MarketInstall, ASkillTheServiceAlreadyHoldsIsASuccessButOtherFailuresAreNot) {
  serve("skill", "code-reviewer", kSkillPackage);
  serve("prompt", "standup-summary", kPromptPackage);
  // Every already-exists row prints this success text and no error. The failing rows print only
  // the fetching line before their error.
  const std::string fetching = "Fetching skill \"code-reviewer\" from community registry...\n";
  const std::string exists = fetching +
                             "Skill \"code-reviewer\" already exists in your workspace. Use 'qv describe skill "
                             "code-reviewer' to view it.\n";
  struct Case {
    std::string type;
    int status;
    std::string reply;
    std::string out;
    std::string error;
  };
  // Three skill replies count as an existing skill: a 409 with no body, a 400 whose message says
  // the name already exists, and a 500 whose error is "write conflict". A bare "Conflict" or an
  // unrelated message is passed on as an API error. A prompt's 409 is a failure, and since it has
  // no body, the error reports the status.
  const Case cases[] = {
      {"skill", 409, "", exists, ""},
      {"skill", 400, R"({"message":"a skill with this name already exists"})", exists, ""},
      {"skill", 500, R"({"error":"write conflict"})", exists, ""},
      {"skill", 500, R"({"error":"Conflict"})", fetching, "failed to install skill: API error: Conflict"},
      {"skill", 500, R"({"message":"disk full"})", fetching, "failed to install skill: API error: disk full"},
      // Prompts have no such rule.
      {"prompt", 409, "", "Fetching prompt \"standup-summary\" from community registry...\n",
       "failed to install prompt: API error: status 409"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + " " + std::to_string(c.status) + " " + c.reply);
    // Each row registers its own reply for the create route before running. The reply carries a
    // JSON content type even when the body is empty.
    service.on("POST", v1("/" + c.type + "s")).reply(c.status, c.reply, {{"Content-Type", "application/json"}});
    // The package name follows the type, since each type's index serves only its own package.
    e2e::expectOutcome(run({"market", "install", c.type, c.type == "skill" ? "code-reviewer" : "standup-summary"}),
                       c.out, c.error);
  }
}

// Runs through a pseudo-terminal, so the test sees what a user's terminal would receive.
TEST_F(MarketInstall, WhatTheServiceSendsBackReachesATerminalWithoutControlCharacters) {
  serve("skill", "code-reviewer", kSkillPackage);
  serve("prompt", "standup-summary", kPromptPackage);
  // The skill's ID and name carry ESC and BEL. The prompt's error message carries an escape
  // sequence that would set the terminal title.
  service.on("POST", v1("/skills")).replyJSON(201, R"({"id":"s\u001b[2J","name":"x\u0007"})");
  service.on("POST", v1("/prompts")).replyJSON(500, R"({"message":"down\u001b]0;owned\u0007"})");
  // Built by hand because runQvInPty takes its options directly instead of going through run().
  RunOptions options;
  options.env = {{"QV_MARKET_REGISTRY", registry.url() + "/community"},
                 {"QV_API_URL", service.url()},
                 {"QV_API_KEY", "test-key"}};
  for (const std::string type : {"skill", "prompt"}) {
    SCOPED_TRACE(type);
    auto shown = testing_support::runQvInPty(
        {"market", "install", type, type == "skill" ? "code-reviewer" : "standup-summary"}, options, std::string());
    // The skill install still succeeds and the prompt install still fails; only the control
    // characters are kept out of the output.
    EXPECT_EQ(shown.exitCode, type == "skill" ? 0 : 1) << shown.output;
    // Neither ESC nor BEL may reach the terminal, though the text around them must, as the next
    // check requires.
    EXPECT_EQ(shown.output.find('\x1b'), std::string::npos) << shown.output;
    EXPECT_EQ(shown.output.find('\a'), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find(type == "skill" ? "Installed skill" : "failed to install prompt: API error: down"),
              std::string::npos)
        << shown.output;
  }
}

TEST_F(MarketInstall, ATransportErrorMentioning409IsAFailureNotAnExistingSkill) {
  serve("skill", "code-reviewer", kSkillPackage);
  // Nothing listens on port 1; the address still holds "409".
  RunResult r = run({"market", "install", "skill", "code-reviewer"}, "http://127.0.0.1:1/409");
  // Failing to connect is a plain failure, even though the error text contains "409", which the
  // last check confirms.
  EXPECT_EQ(r.exitCode, 1) << testing::PrintToString(r);
  EXPECT_EQ(r.out, "Fetching skill \"code-reviewer\" from community registry...\n");
  EXPECT_TRUE(r.err.starts_with("Error: failed to install skill: ")) << r.err;
  EXPECT_NE(r.err.find("409"), std::string::npos) << r.err;
}

TEST_F(MarketInstall, AnAgentIsSavedForApplyAsTheRegistrySentItReadableByTheUserAlone) {
  const std::string name = agentName();
  serve("agent", name, kAgentPackage);
  const fs::path path = agentPath(name);
  // The output names the saved path and the apply command; the next checks show nothing is posted
  // to the service.
  e2e::expectSuccess(run({"market", "install", "agent", name}),
                     "Fetching agent \"" + name + "\" from community registry...\n"
                     "Agent installation requires 'qv apply'. Saving to " + path.string() + "...\n"
                     "Run: qv apply -f " + path.string() + "\n");
  // The file is byte-for-byte equal to the served package.
  EXPECT_EQ(readFile(path), kAgentPackage);
  struct stat st {};
  // lstat inspects the path itself, so a link left here would be seen as a link, not as its
  // target.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  // Masking with 07777 keeps the permission bits plus setuid, setgid and sticky, so 0600 means
  // owner read and write and nothing more.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(service.requestCount(), 0u);
}

// An index entry's path is resolved under the registry's base; an entry
// whose path would leave it is dropped like one with a bad name, so nothing
// outside the registry is ever fetched.
TEST_F(MarketInstall, APackagePathIsResolvedUnderTheRegistryAndOneThatLeavesItIsDropped) {
  struct Case {
    std::string path;
    std::string fetchedAs;  // empty: the entry is dropped
  };
  // Paths resolve against the agents folder, and ".." may climb no higher than /community.
  // "../skills/shared.yaml" stays inside it and is fetched. Dropped: five levels up, a climb out
  // after first entering a folder, absolute paths, a network path, a full URL, percent-encoded
  // dots or slashes, backslashes, and a query or fragment. For example, "./dir/../package.yaml"
  // reduces to /community/agents/package.yaml.
  const Case cases[] = {
      {"x/package.yaml", "/community/agents/x/package.yaml"},
      {"./dir/../package.yaml", "/community/agents/package.yaml"},
      {"../skills/shared.yaml", "/community/skills/shared.yaml"},
      {"../../../../../etc/passwd", ""},
      {"a/../../../x.yaml", ""},
      {"/etc/passwd", ""},
      {"//evil.example/x.yaml", ""},
      {"https://evil.example/x.yaml", ""},
      {"%2e%2e/%2e%2e/x.yaml", ""},
      {".%2E/../x.yaml", ""},
      {"..%2f..%2fx.yaml", ""},
      {"..\\..\\x.yaml", ""},
      {"../..?x=1", ""},
      {"../..#x", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string name = agentName();
    // Cleared per row, so fetched() lists only this row's requests.
    registry.clearRequests();
    registry.on("GET", "/community/agents/_index.yaml")
        .reply(200, "entries:\n  - name: " + name + "\n    path: '" + c.path + "'\n");
    // Only a path the CLI should accept gets a route; a dropped entry has nothing to fetch.
    if (!c.fetchedAs.empty()) registry.on("GET", c.fetchedAs).reply(200, kAgentPackage);
    RunResult r = run({"market", "install", "agent", name});
    if (c.fetchedAs.empty()) {
      // A dropped entry reads as an unknown name, and only the index is fetched.
      e2e::expectFailure(r, "agent \"" + name + "\" not found in community registry",
                         "Fetching agent \"" + name + "\" from community registry...\n");
      EXPECT_EQ(fetched(), std::vector<std::string>{"/community/agents/_index.yaml"});
    } else {
      EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(r);
      EXPECT_EQ(fetched(), (std::vector<std::string>{"/community/agents/_index.yaml", c.fetchedAs}));
      // An accepted path saves the package like any other agent.
      EXPECT_EQ(readFile(agentPath(name)), kAgentPackage);
    }
  }
}

TEST_F(MarketInstall, AnEarlierFileOfTheUsersOwnIsReplacedWithoutTouchingWhatItLinkedTo) {
  testing_support::TempHome home;
  const std::string name = agentName();
  serve("agent", name, kAgentPackage);
  const fs::path path = agentPath(name);
  // A hard link is a regular file of the user's: replacing it must leave the
  // file it shares its contents with as it was.
  home.write("precious", "keep me");
  fs::create_hard_link(home.path() / "precious", path);
  // Set to 0644, so the final 0600 check shows that the install set the mode rather than keeping
  // the old one.
  fs::permissions(path, fs::perms(0644));

  RunResult r = run({"market", "install", "agent", name});
  EXPECT_EQ(r.exitCode, 0) << testing::PrintToString(r);
  EXPECT_EQ(readFile(path), kAgentPackage);
  // precious keeps its text, so the install wrote a new file instead of writing into the linked
  // one.
  EXPECT_EQ(home.read("precious"), "keep me");
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // A link count of one shows the path is now its own file and no longer shares precious's
  // contents.
  EXPECT_EQ(st.st_nlink, 1u);
}

TEST_F(MarketInstall, APlantedLinkFolderOrStrangersFileIsLeftAloneAndTheInstallFails) {
  testing_support::TempHome home;
  // The symlink row points at this file; it must still read "keep me" after every row.
  home.write("target", "keep me");
  struct Case {
    std::string what;
    std::string reason;
  };
  // A link, a link to nothing, and a folder are refused as not regular files. A file owned by
  // someone else is refused because of its owner.
  const Case cases[] = {
      {"symlink", "exists and is not a regular file"},
      {"dangling symlink", "exists and is not a regular file"},
      {"directory", "exists and is not a regular file"},
      {"other user's file", "exists and belongs to another user"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = agentName();
    serve("agent", name, kAgentPackage);
    const fs::path path = agentPath(name);
    if (c.what == "symlink") fs::create_symlink(home.path() / "target", path);
    // The link's target does not exist; the install must not create it by writing through the
    // link.
    if (c.what == "dangling symlink") fs::create_symlink(home.path() / "absent", path);
    if (c.what == "directory") fs::create_directory(path);
    if (c.what == "other user's file") {
      if (::geteuid() != 0) continue;  // only root can give a file away
      std::ofstream(path) << "theirs";
      // Running as root, the test gives the file to an owner other than itself.
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    // The output stops after the saving line, so the refusal comes before anything is written.
    e2e::expectFailure(run({"market", "install", "agent", name}),
                       "failed to write temp file: " + path.string() + " " + c.reason,
                       "Fetching agent \"" + name + "\" from community registry...\n"
                       "Agent installation requires 'qv apply'. Saving to " + path.string() + "...\n");
    EXPECT_EQ(home.read("target"), "keep me");
    EXPECT_FALSE(home.exists("absent"));
    if (c.what == "other user's file") {
      // The other user's file keeps its content.
      EXPECT_EQ(readFile(path), "theirs");
    }
    if (c.what == "directory") {
      // The folder is still empty, so nothing was written inside it.
      EXPECT_TRUE(fs::is_empty(path));
    }
  }
}

TEST_F(MarketInstall, APackageThatIsNotExactlyOneNewResourceOfItsKindIsRefused) {
  struct Case {
    std::string type;
    std::string package;
    std::string error;
  };
  // A minimal valid agent, also used twice over to build a two-document package.
  const std::string agent = "apiVersion: qv/v1\nkind: Agent\nspec:\n  name: a\n";
  // An agent package must hold exactly one document, so two documents or none (an empty package)
  // are refused. kind must match the type exactly, case included. apiVersion must be qv/v1, and a
  // missing one reads as empty. metadata.id is refused. A name that is absent or not a string
  // counts as missing. Parse errors name the document and its line and column. spec must be a
  // mapping. A skill needs name and content; a prompt needs label and template.
  const Case cases[] = {
      {"agent", agent + "---\n" + agent, "invalid agent package: expected one document, found 2"},
      {"agent", "", "invalid agent package: expected one document, found 0"},
      {"agent", "apiVersion: qv/v1\nkind: Skill\nspec:\n  name: a\n",
       R"(invalid agent package: kind is "Skill", expected Agent)"},
      {"agent", "apiVersion: qv/v2\nkind: Agent\nspec:\n  name: a\n",
       R"(invalid agent package: apiVersion is "qv/v2", expected qv/v1)"},
      {"agent", "kind: Agent\nspec:\n  name: a\n", R"(invalid agent package: apiVersion is "", expected qv/v1)"},
      {"agent", "apiVersion: qv/v1\nkind: Agent\nmetadata:\n  id: 0b1e0000-0000-4000-8000-000000000001\n"
                "spec:\n  name: a\n",
       "invalid agent package: metadata.id is set, so it would change an existing resource"},
      {"agent", "apiVersion: qv/v1\nkind: Agent\nspec:\n  prompt: p\n", "invalid agent YAML: missing name"},
      {"agent", "apiVersion: qv/v1\nkind: Agent\nspec:\n  name: [a]\n", "invalid agent YAML: missing name"},
      {"agent", "apiVersion: qv/v1\nkind: Agent\nspec: [\n",
       "failed to parse agent YAML: document 1: failed to parse YAML: line 4, column 1: "
       "did not find expected node content (while parsing a flow node)"},
      // A stray "," ends the stream as a read failure instead of reading
      // empty documents without end.
      {"agent", agent + "---\n,",
       "failed to parse agent YAML: document 2: failed to parse YAML: line 6, column 1: "
       "did not find expected node content (while parsing a block node)"},
      {"agent", ",",
       "failed to parse agent YAML: document 1: failed to parse YAML: line 1, column 1: "
       "did not find expected node content (while parsing a block node)"},
      {"agent", "apiVersion: qv/v1\nkind: Agent\nspec: text\n",
       R"(failed to parse agent YAML: document 1: failed to parse YAML: spec must be a mapping, not the text "text")"},
      {"skill", "apiVersion: qv/v1\nkind: Prompt\nspec:\n  name: a\n  content: c\n",
       R"(invalid skill package: kind is "Prompt", expected Skill)"},
      {"skill", "apiVersion: qv/v1\nkind: Skill\nspec:\n  name: a\n", "invalid skill YAML: missing name or content"},
      {"skill", "apiVersion: qv/v1\nkind: Skill\nspec:\n  name: 12\n  content: c\n",
       "invalid skill YAML: missing name or content"},
      {"prompt", "apiVersion: qv/v1\nkind: Prompt\nspec:\n  template: t\n",
       "invalid prompt YAML: missing label or template"},
      {"prompt", "apiVersion: qv/v1\nkind: prompt\nspec:\n  label: l\n  template: t\n",
       R"(invalid prompt package: kind is "prompt", expected Prompt)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.package);
    // Agent names go through agentName, so any file the CLI saved gets cleaned up; skills and
    // prompts only need a unique name.
    const std::string name = c.type == "agent" ? agentName() : uniqueName(c.type);
    serve(c.type, name, c.package);
    RunResult r = run({"market", "install", c.type, name});
    e2e::expectFailure(r, c.error, "Fetching " + c.type + " \"" + name + "\" from community registry...\n");
    // symlink_status does not follow links, so even a dangling link left at the agent path would
    // count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(agentPath(name))));
  }
  // No refused package reaches the service.
  EXPECT_EQ(service.requestCount(), 0u);
}

TEST_F(MarketInstall, BadTypesNamesAndMissingPackagesAreRefusedBeforeFetchingWhatTheyCannot) {
  // The prompt index answers 404, so the last row fails on the fetch itself.
  serve("skill", "code-reviewer", kSkillPackage);
  registry.on("GET", "/community/prompts/_index.yaml").reply(404, "");
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string error;
    std::size_t fetches;
  };
  // The fetch error names the index by its full URL.
  const std::string index = registry.url() + "/community/prompts/_index.yaml";
  // An unsupported type (matched case-sensitively) or a name with slashes or a leading digit is
  // refused with no request. An unknown name costs one index fetch, and so does an index that
  // fails.
  const Case cases[] = {
      {{"bundle", "code-reviewer"}, "", R"(unsupported install type "bundle" (supported: skill, prompt, agent))", 0},
      {{"Skill", "code-reviewer"}, "", R"(unsupported install type "Skill" (supported: skill, prompt, agent))", 0},
      {{"skill", "../agents/x"}, "", R"(invalid package name "../agents/x")", 0},
      {{"agent", "x/../../etc/cron.d/x"}, "", R"(invalid package name "x/../../etc/cron.d/x")", 0},
      {{"agent", "9x"}, "", R"(invalid package name "9x")", 0},
      {{"skill", "missing"}, "Fetching skill \"missing\" from community registry...\n",
       R"(skill "missing" not found in community registry)", 1},
      {{"prompt", "standup-summary"}, "Fetching prompt \"standup-summary\" from community registry...\n",
       "failed to fetch " + index + ": HTTP 404", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    // Cleared so that requestCount counts only this row.
    registry.clearRequests();
    e2e::expectFailure(run({"market", "install", c.args[0], c.args[1]}), c.error, c.out);
    EXPECT_EQ(registry.requestCount(), c.fetches);
  }
  EXPECT_EQ(service.requestCount(), 0u);
}

}  // namespace
