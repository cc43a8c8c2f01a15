// The config subcommands as the built binary runs them against a temporary
// home: exact output, the file they leave, and the errors they report.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "context_files.h"
#include "e2e/service_run.h"
#include "support/run_qv.h"

namespace config_e2e_test {

using e2e::configFile;
using e2e::expectFailure;
using e2e::named;
using e2e::readConfig;
using e2e::runIn;
using e2e::writeConfig;
using testing_support::RunResult;
using testing_support::TempHome;

// A std::string copy so it can be passed to named() and compared with saved fields.
const std::string kDefaultURL(config::kDefaultAPIURL);

// Four contexts covering every USER column and every masking rule: a token
// of 30 bytes and an API key of exactly 24 are masked, a 23-byte token and a
// 5-byte key are hidden whole.
config::Config fixture() {
  // The edit lambdas below index contexts by this order: 0 work, 1 ci, 2 lab, 3 spare; "work" is
  // current.
  return config::Config{
      "work",
      {named("work", "https://work.example/api/v1", "tok_ABCDEFGHIJKLMNOPQRSTUVWXYZ", "", "ann"),
       named("ci", "https://ci.example/api/v1", "", "key_0123456789abcdefghij"),
       named("lab", "", "tok_0123456789abcdefghi"),
       named("spare", "https://spare.example/api/v1", "", "short", "sam")}};
}

TEST(ConfigCommands, WithoutAFileReportDefaultsAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{"config", "get-contexts"}, "No contexts configured.\nRun 'qv login -n <name>' to create one.\n"},
      {{"config", "current-context"}, "default\n"},
      {{"config", "view"}, "current-context: default\ncontexts:\n"},
  };
  TempHome home;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = runIn(home, c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // Reading commands with no file must not create the config folder.
  EXPECT_FALSE(std::filesystem::exists(home.path() / ".config"));
}

TEST(ConfigCommands, ReadingCommandsPrintTheirExactReports) {
  // The USER column shows the user if there is one, "(api-key)" for a key with no user, and "(no
  // auth)" when there is neither; spare has a key and a user, and the user is shown. An empty URL
  // leaves its column blank.
  const std::string table =
      "CURRENT  NAME   API URL                       USER\n"
      "*        work   https://work.example/api/v1   ann\n"
      "         ci     https://ci.example/api/v1     (api-key)\n"
      "         lab                                  (no auth)\n"
      "         spare  https://spare.example/api/v1  sam\n";
  // Masking keeps the first 10 and last 5 characters: the 30-byte token becomes tok_ABCDEF...VWXYZ
  // and the 24-byte key becomes key_012345...fghij. The 23-byte token and 5-byte key become ****.
  // An empty URL still prints "api_url: " with its trailing space.
  const std::string view =
      "current-context: work\n"
      "contexts:\n"
      "- name: work\n  context:\n    api_url: https://work.example/api/v1\n    user: ann\n"
      "    token: tok_ABCDEF...VWXYZ\n"
      "- name: ci\n  context:\n    api_url: https://ci.example/api/v1\n    api_key: key_012345...fghij\n"
      "- name: lab\n  context:\n    api_url: \n    token: ****\n"
      "- name: spare\n  context:\n    api_url: https://spare.example/api/v1\n    user: sam\n    api_key: ****\n";
  // The ci table is the same table with the '*' moved: the first character of the work row becomes
  // a space and the first character of the ci row becomes '*'.
  std::string tableForCI = table;
  tableForCI.replace(tableForCI.find("*        work"), 1, " ");
  tableForCI.replace(tableForCI.find("         ci "), 1, "*");

  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string out;
  };
  // get-context gives the same report as get-contexts. current-context prints the selected name
  // even when no such context exists, and the flag beats QV_CONTEXT.
  const Case cases[] = {
      {{"config", "get-contexts"}, {}, table},
      {{"config", "get-context"}, {}, table},
      {{"config", "get-contexts"}, {{"QV_CONTEXT", "ci"}}, tableForCI},
      {{"--context", "ci", "config", "get-contexts"}, {}, tableForCI},
      // The URL column is the file's: environment overrides do not apply.
      {{"config", "get-contexts"}, {{"QV_API_URL", "https://env.example"}}, table},
      {{"config", "current-context"}, {}, "work\n"},
      {{"config", "current-context"}, {{"QV_CONTEXT", "ci"}}, "ci\n"},
      {{"config", "current-context", "--context", "nowhere"}, {{"QV_CONTEXT", "ci"}}, "nowhere\n"},
      {{"config", "view"}, {}, view},
  };
  TempHome home;
  writeConfig(home, fixture());
  const auto before = home.read(".config/qv/config.yaml");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.env));
    RunResult r = runIn(home, c.args, c.env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
  // Every reading command leaves the file byte for byte as written.
  EXPECT_EQ(home.read(".config/qv/config.yaml"), before);
}

// Names in the file are the user's text, or anyone's who wrote the file: on a
// terminal their control characters (ESC, BEL, C1), bidirectional controls
// and line separators show as U+FFFD, as service text does; a pipe gets the
// bytes as they are.
TEST(ConfigCommands, NamesFromTheFileReachATerminalFiltered) {
  // The name holds ESC, BEL, U+202E, U+2028 and the two-byte C1 character U+009B; each becomes one
  // U+FFFD on a terminal, while the printable text between them stays.
  const std::string name = "ev\x1b]0;t\x07il\u202E\u2028\xC2\x9B";
  const std::string shownName = "ev\uFFFD]0;t\uFFFDil\uFFFD\uFFFD\uFFFD";  // 13 characters
  const std::string user = "ann\x1b[31m";
  const std::string shownUser = "ann\uFFFD[31m";
  const std::string url = "https://x.example/api/v1";  // 24 characters
  TempHome home;
  writeConfig(home, config::Config{name, {named(name, url, "tok", "", user)}});
  struct Case {
    std::vector<std::string> args;
    std::string terminal;
  };
  // Column widths follow the shown text. The 13-character shown name makes the NAME column 15 wide
  // (4 + 11 spaces), and the 24-character URL makes API URL 26 wide (7 + 19). The pseudo-terminal
  // turns each "\n" into "\r\n".
  const Case cases[] = {
      {{"config", "get-contexts"},
       "CURRENT  NAME" + std::string(11, ' ') + "API URL" + std::string(19, ' ') + "USER\r\n*        " + shownName +
           "  " + url + "  " + shownUser + "\r\n"},
      {{"config", "view"}, "current-context: " + shownName + "\r\ncontexts:\r\n- name: " + shownName +
                               "\r\n  context:\r\n    api_url: " + url + "\r\n    user: " + shownUser +
                               "\r\n    token: ****\r\n"},
      {{"whoami"}, "Context:   " + shownName + "\r\nAPI URL:   " + url + "\r\nAuth:      config token\r\nUser:      " +
                       shownUser + "\r\n\r\nEffective: " + url + " (auth: config)\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    testing_support::RunOptions options;
    options.home = &home;
    testing_support::PtyResult shown = testing_support::runQvInPty(c.args, options, std::string());
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_EQ(shown.output, c.terminal);
    // Through a pipe, the raw name and user bytes must appear unchanged.
    RunResult piped = runIn(home, c.args);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_NE(piped.out.find(name), std::string::npos) << piped.out;
    EXPECT_NE(piped.out.find(user), std::string::npos) << piped.out;
  }
}

// Each case expects the fixture with its own edit applied, compared as the whole parsed file, so
// every context and field the command did not touch must survive the save.
TEST(ConfigCommands, ChangingCommandsSaveTheWholeFileAndSayWhatChanged) {
  using Edit = std::function<void(config::Config&)>;
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string out;
    Edit expected;  // applied to the fixture
  };
  // Only a context created with no credential gets the login hint. The quotes in a name are
  // escaped in the message but not in the hint.
  const Case cases[] = {
      {{"config", "set-context", "new"},
       {},
       "Context \"new\" created.\nTo authenticate, run: qv login --context new\n",
       [](config::Config& c) { c.contexts.push_back(named("new", kDefaultURL)); }},
      {{"config", "set-context", "bot", "--api-key", "k-1", "--api-url", "https://bot.example"},
       {},
       "Context \"bot\" created.\n",
       [](config::Config& c) { c.contexts.push_back(named("bot", "https://bot.example", "", "k-1")); }},
      {{"config", "set-context", "with \"quotes\""},
       {},
       "Context \"with \\\"quotes\\\"\" created.\nTo authenticate, run: qv login --context with \"quotes\"\n",
       [](config::Config& c) { c.contexts.push_back(named("with \"quotes\"", kDefaultURL)); }},
      {{"config", "set-context", "work"}, {}, "Context \"work\" modified.\n", [](config::Config&) {}},
      {{"config", "set-context", "ci", "--user", "cid", "--api-url", "https://ci2.example/api/v1"},
       {},
       "Context \"ci\" modified.\n",
       [](config::Config& c) {
         // Index 1 is "ci"; --user and --api-url replace its fields, and its key stays.
         c.contexts[1].context.user = "cid";
         c.contexts[1].context.api_url = "https://ci2.example/api/v1";
       }},
      // The token belongs to login: a new key joins it, empty flags clear nothing.
      {{"config", "set-context", "lab", "--api-key", "newkey", "--user", ""},
       {},
       "Context \"lab\" modified.\n",
       [](config::Config& c) { c.contexts[2].context.api_key = "newkey"; }},
      // The selected context's name is written as the current one.
      {{"config", "set-context", "spare", "--user", "sue"},
       {{"QV_CONTEXT", "ci"}},
       "Context \"spare\" modified.\n",
       [](config::Config& c) {
         // With QV_CONTEXT=ci, saving also writes "ci" as the file's current context.
         c.current_context = "ci";
         c.contexts[3].context.user = "sue";
       }},
      {{"--context", "lab", "config", "set-context", "spare"},
       {},
       "Context \"spare\" modified.\n",
       [](config::Config& c) { c.current_context = "lab"; }},
      {{"config", "use-context", "ci"},
       {{"QV_CONTEXT", "lab"}},
       "Switched to context \"ci\".\n",
       [](config::Config& c) { c.current_context = "ci"; }},
      {{"config", "delete-context", "work"},
       {},
       "Deleted context \"work\".\n",
       [](config::Config& c) {
         // Deleting the current context "work" leaves "ci", the first remaining context, as
         // current here.
         c.contexts.erase(c.contexts.begin());
         c.current_context = "ci";
       }},
      {{"config", "unset-context", "lab"},
       {},
       "Deleted context \"lab\".\n",
       [](config::Config& c) { c.contexts.erase(c.contexts.begin() + 2); }},
      {{"config", "rename-context", "work", "job"},
       {},
       "Context \"work\" renamed to \"job\".\n",
       [](config::Config& c) {
         // Renaming the current context also renames current-context; renaming spare leaves it
         // alone.
         c.contexts[0].name = "job";
         c.current_context = "job";
       }},
      {{"config", "rename-context", "spare", "extra"},
       {},
       "Context \"spare\" renamed to \"extra\".\n",
       [](config::Config& c) { c.contexts[3].name = "extra"; }},
  };
  // Each case starts from a fresh home, so edits never accumulate across cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " " + testing::PrintToString(c.env));
    TempHome home;
    writeConfig(home, fixture());
    RunResult r = runIn(home, c.args, c.env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    config::Config expected = fixture();
    c.expected(expected);
    EXPECT_EQ(readConfig(home), expected);
  }
}

// Names match case for case, so "Work" is not found. Renaming a context to its own name counts as
// a clash with an existing name.
TEST(ConfigCommands, RefusedChangesReportTheNameAndLeaveTheFileAsItWas) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"config", "use-context", "nope"}, "context \"nope\" not found"},
      {{"config", "use-context", "Work"}, "context \"Work\" not found"},
      {{"config", "delete-context", "nope"}, "context \"nope\" not found"},
      {{"config", "rename-context", "nope", "x"}, "context \"nope\" not found"},
      {{"config", "rename-context", "work", "ci"}, "context \"ci\" already exists"},
      {{"config", "rename-context", "work", "work"}, "context \"work\" already exists"},
  };
  // One home serves every case, because each refusal must leave the file exactly as it was before.
  TempHome home;
  writeConfig(home, fixture());
  const auto before = home.read(".config/qv/config.yaml");
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    expectFailure(runIn(home, c.args), c.message);
    EXPECT_EQ(home.read(".config/qv/config.yaml"), before);
  }
}

// Writing subcommands fail at load like reading ones, so no rewrite happens and each file keeps
// its exact content.
TEST(ConfigCommands, EverySubcommandReportsAnUnreadableFileAndKeepsIt) {
  const std::vector<std::vector<std::string>> commands = {
      {"config", "get-contexts"},        {"config", "current-context"}, {"config", "view"},
      {"config", "use-context", "a"},    {"config", "set-context", "a"}, {"config", "delete-context", "a"},
      {"config", "rename-context", "a", "b"},
  };
  // Not YAML; and a small file whose aliases would expand to a gigabyte
  // (ten thousand references to one 100 KB anchor), which a rewrite would
  // write out in full.
  std::string aliases = "current-context: a\nanchor: &big " + std::string(100 * 1024, 'x') + "\ncontexts:\n";
  // 10000 aliases of a 102400-byte anchor expand to about 1.02 GB, from a file of only a few
  // hundred KB; the expected error shows that parsing rejects it.
  for (int i = 0; i < 10000; ++i) aliases += "  - name: *big\n";
  TempHome home;
  // The first content opens a flow sequence and never closes it, so it is not valid YAML.
  for (const std::string& content : {std::string("current-context: [work\n"), aliases}) {
    home.write(".config/qv/config.yaml", content);
    for (const auto& args : commands) {
      SCOPED_TRACE(testing::PrintToString(args));
      RunResult r = runIn(home, args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(r.err.starts_with("Error: failed to load config: failed to parse config: ")) << r.err;
      EXPECT_EQ(home.read(".config/qv/config.yaml"), content);
    }
  }
}

// config.yaml a link into a folder that does not exist: it reads as no file,
// and no save can succeed.
TEST(ConfigCommands, AFailedSaveIsReportedAndNothingIsClaimed) {
  // The placeholder creates .config/qv, so the link can be made in it.
  TempHome home;
  home.write(".config/qv/placeholder", "");
  // The link's target folder "gone" does not exist, so loading finds no file and any save has
  // nowhere to write; with no file, both cases create a context and so both must save.
  std::filesystem::create_symlink(home.path() / "gone" / "config.yaml", configFile(home));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"config", "set-context", "ci", "--api-key", "k"}, {"config", "set-context", "new"}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    RunResult r = runIn(home, args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    // Nothing goes to stdout: no "created" or "modified" message is printed for a save that
    // failed.
    EXPECT_TRUE(r.err.starts_with("Error: failed to save config: ")) << r.err;
    // The save must not create the link's missing parent folder.
    EXPECT_FALSE(std::filesystem::exists(home.path() / "gone"));
  }
}

TEST(ConfigCommands, FirstSaveCreatesAPrivateFolderAndFile) {
  TempHome home;
  RunResult r = runIn(home, {"config", "set-context", "ci", "--api-key", "secret-key"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The new folder is owner-only (0700) and the file is owner read and write only (0600).
  EXPECT_EQ(e2e::modeOf(home.configDir()), std::filesystem::perms::owner_all);
  EXPECT_EQ(e2e::modeOf(configFile(home)), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Without a file the name "default" was current, and saving keeps it.
  EXPECT_EQ(readConfig(home), (config::Config{"default", {named("ci", kDefaultURL, "", "secret-key")}}));
}

TEST(ConfigCommands, DeletingTheOnlyContextLeavesNoCurrentContext) {
  TempHome home;
  writeConfig(home, config::Config{"solo", {named("solo", "https://solo.example/api/v1", "t")}});
  RunResult deleted = runIn(home, {"config", "delete-context", "solo"});
  EXPECT_EQ(deleted.out, "Deleted context \"solo\".\n");
  // An empty Config means no contexts and an empty current-context.
  EXPECT_EQ(readConfig(home), config::Config{});

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // With the file present but current-context empty, current-context reports that none is set,
  // whereas with no file at all it prints "default".
  const Case cases[] = {
      {{"config", "current-context"}, "No current context set.\n"},
      {{"config", "get-contexts"}, "No contexts configured.\nRun 'qv login -n <name>' to create one.\n"},
      {{"config", "view"}, "current-context: \ncontexts:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    RunResult r = runIn(home, c.args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

}  // namespace
