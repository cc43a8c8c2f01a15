// Dispatch of command lines over the fixture tree: which handler runs, with
// which arguments and flag values, and what fails with which message.
#include "cli/command.h"

#include <gtest/gtest.h>

#include <any>

#include "fixture_tree.h"

namespace command_test {

using cli_test::Fixture;

// One dispatch expectation: the words typed, the path of the only handler that should run, and the
// positional arguments it should receive once flags are removed.
struct DispatchCase {
  std::string line;
  std::string command;  // path of the handler expected to run
  cli::Args args;
};

// Flags may stand before, between or after the command words. The aliases t and tasks both reach
// get task, "--" makes every later word an argument, and a lone "-" or a negative number stays an
// argument. While the command is being found, a flag it cannot yet resolve takes the next word, so
// "open" in "--status open get task" is never read as a command name.
TEST(Dispatch, WordsSelectCommandsByNameOrAliasWhereverFlagsStand) {
  const DispatchCase cases[] = {
      {"get task", "qv get task", {}},
      {"get t abc", "qv get task", {"abc"}},
      {"get tasks abc", "qv get task", {"abc"}},
      {"--context work get task", "qv get task", {}},
      {"get --context work task 7", "qv get task", {"7"}},
      {"get task --limit 5 abc", "qv get task", {"abc"}},
      {"--status open get task abc", "qv get task", {"abc"}},  // walked as "flag + value"
      {"get task -w abc", "qv get task", {"abc"}},             // bool flags own no value
      {"graph 42", "qv graph", {"42"}},
      {"link a b c", "qv link", {"a", "b", "c"}},
      {"link a -- -b --c", "qv link", {"a", "-b", "--c"}},
      {"link - -", "qv link", {"-", "-"}},
      {"link -5 -0.5", "qv link", {"-5", "-0.5"}},
      {"graph get", "qv graph", {"get"}},  // a leaf takes later command names as arguments
  };
  for (const auto& c : cases) {
    // A new fixture per case, so neither records nor parsed flag values carry over from the
    // previous line.
    Fixture f;
    auto status = f.run(c.line);
    ASSERT_TRUE(status) << c.line << ": " << status.error().message;
    // Exactly one entry: the expected handler ran once and no other handler ran.
    ASSERT_EQ(f.record->ran, std::vector<std::string>{c.command}) << c.line;
    EXPECT_EQ(f.record->args, c.args) << c.line;
    // The recording handlers print nothing, and success prints nothing, so both streams must stay
    // empty.
    EXPECT_EQ(f.out.str(), "") << c.line;
    EXPECT_EQ(f.err.str(), "") << c.line;
  }
}

// Defaults are limit 20, watch false and output table. In clusters, a bool shorthand takes no
// value and the next letter is read as another flag. In "-wl7" w sets watch and l takes the rest,
// 7, and in "-wojson" o takes json. Integers accept a 0x prefix, so 0x10 gives 16. A value after
// -o is taken as it is even when it looks like a flag, and the last -o wins.
TEST(Dispatch, LongAndShortFlagFormsSetTheValue) {
  struct Case {
    cli::Args words;
    std::int64_t limit;
    bool watch;
    std::string output;
  };
  const Case cases[] = {
      {{"get", "task"}, 20, false, "table"},
      {{"get", "task", "--limit=5"}, 5, false, "table"},
      {{"get", "task", "--limit", "5"}, 5, false, "table"},
      {{"get", "task", "-l", "5"}, 5, false, "table"},
      {{"get", "task", "-l5"}, 5, false, "table"},
      {{"get", "task", "-l=5"}, 5, false, "table"},
      {{"get", "task", "-l", "-5"}, -5, false, "table"},
      {{"get", "task", "--limit=-5"}, -5, false, "table"},
      {{"get", "task", "-l", "0x10"}, 16, false, "table"},
      {{"get", "task", "-wl", "7"}, 7, true, "table"},
      {{"get", "task", "-wl7"}, 7, true, "table"},
      {{"get", "task", "-wojson"}, 20, true, "json"},
      {{"get", "task", "--watch"}, 20, true, "table"},
      {{"get", "task", "--watch=false"}, 20, false, "table"},
      {{"get", "task", "-w=false"}, 20, false, "table"},
      {{"get", "task", "-o", "--limit"}, 20, false, "--limit"},  // a value may look like a flag
      {{"get", "task", "--output="}, 20, false, ""},
      {{"get", "task", "-o", "a", "-o", "b"}, 20, false, "b"},
  };
  // Every case starts from a new fixture, so the defaults checked in the first case are not left
  // over from an earlier run.
  for (const auto& c : cases) {
    Fixture f;
    auto status = f.run(c.words);
    ASSERT_TRUE(status) << testing::PrintToString(c.words) << ": " << status.error().message;
    EXPECT_EQ(f.task->getInt("limit"), c.limit) << testing::PrintToString(c.words);
    EXPECT_EQ(f.task->getBool("watch"), c.watch) << testing::PrintToString(c.words);
    EXPECT_EQ(f.task->getString("output"), c.output) << testing::PrintToString(c.words);
  }
}

// The tags default is a and b. The first --tags replaces the default and later ones append. Each
// value is split at commas, and double quotes group a value with a comma in it, each quote inside
// doubled. Empty fields and leading spaces are kept, yet "--tags=" gives an empty list rather than
// one empty string.
TEST(Dispatch, ListFlagsReplaceTheDefaultThenAccumulate) {
  struct Case {
    cli::Args words;
    std::vector<std::string> tags;
  };
  const Case cases[] = {
      {{"get", "task"}, {"a", "b"}},
      {{"get", "task", "--tags", "x"}, {"x"}},
      {{"get", "task", "--tags", "x,y", "--tags", "z"}, {"x", "y", "z"}},
      {{"get", "task", "--tags=x,,y"}, {"x", "", "y"}},
      {{"get", "task", "--tags", "\"a,b\",c"}, {"a,b", "c"}},
      {{"get", "task", "--tags", "\"say \"\"hi\"\"\""}, {"say \"hi\""}},
      {{"get", "task", "--tags", " padded"}, {" padded"}},
      {{"get", "task", "--tags="}, {}},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto status = f.run(c.words);
    ASSERT_TRUE(status) << testing::PrintToString(c.words) << ": " << status.error().message;
    EXPECT_EQ(f.task->getStringList("tags"), c.tags) << testing::PrintToString(c.words);
    // Every case with words beyond "get task" sets --tags, so changed must be true exactly when
    // there are more than two words.
    EXPECT_EQ(f.task->changed("tags"), c.words.size() > 2) << testing::PrintToString(c.words);
  }
}

// Unlike the tags list, each --label occurrence is stored as typed: "a,b" is not split at the
// comma, and the quotes around c stay.
TEST(Dispatch, StringArrayKeepsEachOccurrenceVerbatim) {
  Fixture f;
  ASSERT_TRUE(f.run(cli::Args{"set", "k", "-n", "x", "--age", "3", "--label", "a,b", "--label", "\"c\""}));
  EXPECT_EQ(f.set->getStringList("label"), (std::vector<std::string>{"a,b", "\"c\""}));
  EXPECT_EQ(f.set->getString("name"), "x");
  EXPECT_EQ(f.set->getInt("age"), 3);
  EXPECT_TRUE(f.set->changed("label"));
  // changed stays false for a flag that was never given, even though it has a default.
  EXPECT_FALSE(f.set->changed("fail"));
}

TEST(Dispatch, DurationFlagsReadGoDurations) {
  Fixture f;
  ASSERT_TRUE(f.run("get task --timeout 1h30m"));
  // 1h30m is 60 plus 30 minutes, so the parsed duration must equal 90 minutes.
  EXPECT_EQ(f.task->getDuration("timeout"), std::chrono::minutes(90));
  Fixture untouched;
  ASSERT_TRUE(untouched.run("get task"));
  // Without the flag the default of 30 seconds applies and the flag does not count as changed.
  EXPECT_EQ(untouched.task->getDuration("timeout"), std::chrono::seconds(30));
  EXPECT_FALSE(untouched.task->changed("timeout"));
}

// The root's persistent --context is read from the root wherever it stands on the line, and the
// pre-run hook sees the same value. login defines a local flag of the same name, which takes the
// value and leaves the root's empty.
TEST(Dispatch, PersistentFlagReachesEveryDescendantUnlessALocalFlagHidesIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"--context work get task", "work"},
      {"get task --context work", "work"},
      {"get --context=work task", "work"},
      {"graph x --context work", "work"},
      {"login --context work", ""},  // login's own flag takes the value
  };
  for (const auto& [line, context] : cases) {
    Fixture f;
    ASSERT_TRUE(f.run(line)) << line;
    EXPECT_EQ(f.root->getString("context"), context) << line;
    // hookContext is the context the fixture's hook saw, so the value must already be parsed when
    // the hook runs.
    EXPECT_EQ(f.record->hookContext, context) << line;
  }
  Fixture f;
  ASSERT_TRUE(f.run("login --context work"));
  EXPECT_EQ(f.login->getString("context"), "work");
}

// One failing line: the exact error message and the path of the command whose usage must follow it
// on standard error.
struct ErrorCase {
  std::string line;
  std::string message;
  std::string command;  // whose usage follows the message
};

TEST(Dispatch, FailuresReportTheMessageAndTheFailingCommandsUsage) {
  // In these cases, -wx names only the unknown letter x, the range message gives the limits of a
  // 64-bit signed integer, required flags are listed sorted by name, and --version is rejected
  // under get because only the root has it. Character positions count characters rather than
  // bytes: the quote after é, a two-byte character, is at character 2.
  const ErrorCase cases[] = {
      // argument rules
      {"graph", "accepts 1 arg(s), received 0", "qv graph"},
      {"graph a b", "accepts 1 arg(s), received 2", "qv graph"},
      {"link a", "requires at least 2 arg(s), only received 1", "qv link"},
      {"get task a b", "accepts at most 1 arg(s), received 2", "qv get task"},
      {"set -n x --age 1", "accepts between 1 and 2 arg(s), received 0", "qv set"},
      {"set -n x --age 1 a b c", "accepts between 1 and 2 arg(s), received 3", "qv set"},
      {"get notes x --task 1", "unknown command \"x\" for \"qv get notes\"", "qv get notes"},
      // flags
      {"get task --foo", "unknown flag: --foo", "qv get task"},
      {"get task -x", "unknown shorthand flag: 'x' in -x", "qv get task"},
      {"get task -wx", "unknown shorthand flag: 'x' in -x", "qv get task"},
      {"get task --limit", "flag needs an argument: --limit", "qv get task"},
      {"get task -l", "flag needs an argument: 'l' in -l", "qv get task"},
      // what a value cannot be, in plain words after the flag's name
      {"get task -l abc", "invalid argument \"abc\" for \"-l, --limit\" flag: not a whole number", "qv get task"},
      {"get task -l 1.5", "invalid argument \"1.5\" for \"-l, --limit\" flag: not a whole number", "qv get task"},
      {"get task --limit=99999999999999999999", "invalid argument \"99999999999999999999\" for \"-l, --limit\" "
                          "flag: out of range: a whole number from -9223372036854775808 to 9223372036854775807",
       "qv get task"},
      {"get task --timeout 5", "invalid argument \"5\" for \"--timeout\" flag: a number without a unit: "
                               "durations take ns, us, ms, s, m or h (as in 30s)", "qv get task"},
      {"get task --timeout 2d", "invalid argument \"2d\" for \"--timeout\" flag: unknown unit \"d\": "
                                "durations take ns, us, ms, s, m or h", "qv get task"},
      {"get task --timeout soon", "invalid argument \"soon\" for \"--timeout\" flag: "
                                  "not a duration (such as 90s, 5m or 1h30m)", "qv get task"},
      {"get task --watch=maybe", "invalid argument \"maybe\" for \"-w, --watch\" flag: not true or false",
       "qv get task"},
      {"get task --tags a\"b", "invalid argument \"a\\\"b\" for \"--tags\" flag: stray \" at character 2: "
                               "a value holding \" is quoted whole, each \" inside it doubled", "qv get task"},
      {"get task --tags \"a", "invalid argument \"\\\"a\" for \"--tags\" flag: "
                              "no closing \" for the value quoted at character 1", "qv get task"},
      {"get task --tags x,\"a\"b", "invalid argument \"x,\\\"a\\\"b\" for \"--tags\" flag: "
                                   "text after the closing \" at character 6: a quoted value ends at a comma",
       "qv get task"},
      {"get task --tags \xc3\xa9\"", "invalid argument \"\xc3\xa9\\\"\" for \"--tags\" flag: stray \" at "
                                      "character 2: a value holding \" is quoted whole, each \" inside it doubled",
       "qv get task"},
      // a byte that is not UTF-8 counts as one character, as everywhere else
      {"get task --tags \x80\x80\"", "invalid argument \"\\x80\\x80\\\"\" for \"--tags\" flag: stray \" at "
                                      "character 3: a value holding \" is quoted whole, each \" inside it doubled",
       "qv get task"},
      {"get task ---x", "bad flag syntax: ---x", "qv get task"},
      {"get --version", "unknown flag: --version", "qv get"},
      {"get task --secret", "flag needs an argument: --secret", "qv get task"},
      // required flags, sorted by name
      {"get notes", "required flag(s) \"task\" not set", "qv get notes"},
      {"set k", "required flag(s) \"age\", \"name\" not set", "qv set"},
      {"set k --age 3", "required flag(s) \"name\" not set", "qv set"},
      // the handler's own error
      {"set k -n x --age 3 --fail", "set failed on purpose", "qv set"},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto status = f.run(c.line);
    ASSERT_FALSE(status) << c.line;
    EXPECT_EQ(status.error().message, c.message) << c.line;
    // Finds the failing command by walking the words of its path down from the root.
    cli::Command* failing = f.root.get();
    // substr(2) drops "qv" and leaves the leading space, so "qv get task" becomes " get task" and
    // the walk starts at index 1.
    std::string rest = c.command.substr(2);
    for (std::size_t start = 1; start < rest.size();) {
      auto end = rest.find(' ', start);
      failing = failing->findChild(rest.substr(start, end - start));
      ASSERT_NE(failing, nullptr) << c.command;
      // For the last word find returns npos; substr clamps the length to the end of the string,
      // and start jumps to the end to stop the loop.
      start = end == std::string::npos ? rest.size() : end + 1;
    }
    // On failure the report is "Error: ", the message, a newline, the command's usage, and one
    // more newline.
    EXPECT_EQ(f.err.str(), "Error: " + c.message + "\n" + failing->usageString() + "\n") << c.line;
    EXPECT_EQ(f.out.str(), "") << c.line;
  }
}

// Pins the whole report. Usage comes from graph's use text, its own -h flag, and the root's
// persistent --context under Global Flags. The final blank line is the newline added after the
// usage, which itself ends in one.
TEST(Dispatch, ErrorReportIsExactBytes) {
  Fixture f;
  ASSERT_FALSE(f.run("graph"));
  EXPECT_EQ(f.err.str(),
            "Error: accepts 1 arg(s), received 0\n"
            "Usage:\n"
            "  qv graph <task-id> [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for graph\n"
            "\n"
            "Global Flags:\n"
            "      --context string   Context to use\n"
            "\n");
}

// An unknown first word fails before any flag is read: "--bogus=1 nosuch" reports the command, not
// the flag, and "nosuch --help" prints no help. Instead of usage, one line points to qv --help,
// and the pre-run hook never runs.
TEST(Dispatch, UnknownCommandAtTheRootFailsBeforeAnyFlagIsParsed) {
  struct Case {
    std::string line;
    std::string message;
  };
  const Case cases[] = {
      {"nosuch", "unknown command \"nosuch\" for \"qv\""},
      {"nosuch --help", "unknown command \"nosuch\" for \"qv\""},
      {"--bogus=1 nosuch", "unknown command \"nosuch\" for \"qv\""},
      {"--context x nosuch -l", "unknown command \"nosuch\" for \"qv\""},
      {"gt", "unknown command \"gt\" for \"qv\"\n\nDid you mean this?\n\tget\n\tset\n"},
      {"GRAP", "unknown command \"GRAP\" for \"qv\"\n\nDid you mean this?\n\tgraph\n"},
      {"lo", "unknown command \"lo\" for \"qv\"\n\nDid you mean this?\n\tlogin\n"},
      {"l", "unknown command \"l\" for \"qv\"\n\nDid you mean this?\n\tlink\n\tlogin\n"},
      {"lnk", "unknown command \"lnk\" for \"qv\"\n\nDid you mean this?\n\tlink\n"},
      {"hel", "unknown command \"hel\" for \"qv\"\n\nDid you mean this?\n\tget\n\tset\n"},  // never help
      {"zzzzz", "unknown command \"zzzzz\" for \"qv\""},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto status = f.run(c.line);
    ASSERT_FALSE(status) << c.line;
    EXPECT_EQ(status.error().message, c.message) << c.line;
    EXPECT_EQ(f.err.str(), "Error: " + c.message + "\nRun 'qv --help' for usage.\n") << c.line;
    EXPECT_EQ(f.out.str(), "") << c.line;
    EXPECT_EQ(f.record->hookRuns, 0) << c.line;
  }
}

// Help goes to standard output and the run succeeds without any handler. A group given no kind, or
// an unknown one, prints its own help, and --help wins over missing required flags and argument
// rules.
TEST(Dispatch, HelpAndGroupCommandsPrintHelpAndSucceed) {
  struct Case {
    std::string line;
    std::string command;  // whose help is printed
  };
  const Case cases[] = {
      {"", "qv"},
      {"--context work", "qv"},
      {"--help", "qv"},
      {"-h", "qv"},
      {"--help get", "qv get"},
      {"get", "qv get"},
      {"get nosuchkind", "qv get"},
      {"get nosuchkind --context x", "qv get"},
      {"get task --help", "qv get task"},
      {"get t -h", "qv get task"},
      {"get notes --help", "qv get notes"},  // help wins over the missing required flag
      {"graph -h", "qv graph"},              // and over the argument rule
      {"help get task", "qv get task"},
      {"help", "qv"},
      {"help help", "qv help"},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto status = f.run(c.line);
    ASSERT_TRUE(status) << c.line << ": " << status.error().message;
    cli::Command* shown = f.root.get();
    if (c.command != "qv") {
      // substr(3) drops "qv " together with its space, so unlike the error walk above this one
      // starts at index 0; the root case is handled by not walking at all.
      std::string rest = c.command.substr(3);
      for (std::size_t start = 0; start < rest.size();) {
        auto end = rest.find(' ', start);
        shown = shown->findChild(rest.substr(start, end - start));
        ASSERT_NE(shown, nullptr) << c.command;
        start = end == std::string::npos ? rest.size() : end + 1;
      }
    }
    EXPECT_EQ(f.out.str(), shown->helpString()) << c.line;
    // Each help text contains a usage section, so a help string that came back empty would fail
    // here too.
    EXPECT_NE(f.out.str().find("Usage:\n"), std::string::npos) << c.line;
    EXPECT_EQ(f.err.str(), "") << c.line;
    EXPECT_TRUE(f.record->ran.empty()) << c.line;
    // The help command is a command like any other; the flag and group
    // help are not runs of a command.
    if (!c.line.starts_with("help")) {
      EXPECT_EQ(f.record->hookRuns, 0) << c.line;
    }
  }
}

// A topic that names no command, at the root or under a group, is an error:
// said on standard error with the usage of the command the words reached,
// and the run fails.
TEST(Dispatch, UnknownHelpTopicSaysSoOnStandardErrorWithTheUsageItReachedAndFails) {
  // An unknown help topic quotes every word given, and the usage shown is that of the deepest
  // command the words reached.
  const struct {
    const char* line;
    std::string said;
    const char* usageOf;  // the command whose usage follows
  } cases[] = {
      {"help nosuch other", "Unknown help topic [`nosuch` `other`]\n", ""},
      {"help nosuch", "Unknown help topic [`nosuch`]\n", ""},
      {"help get nosuchkind", "Unknown help topic [`get` `nosuchkind`]\n", "get"},
      {"help get nosuchkind --context x", "Unknown help topic [`get` `nosuchkind`]\n", "get"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Fixture f;
    auto status = f.run(c.line);
    // The failing status is marked as reported because the message is already written.
    ASSERT_FALSE(status);
    // Already shown: the entry point adds nothing, only the exit status.
    EXPECT_TRUE(status.error().reported);
    EXPECT_EQ(f.out.str(), "");
    // An empty usageOf means the words reached nothing below the root; "get" is looked up as a
    // direct child of the root.
    const cli::Command* reached = *c.usageOf == '\0' ? f.root.get() : f.root->findChild(c.usageOf);
    ASSERT_NE(reached, nullptr);
    // No "Error:" prefix and no extra blank line: the topic line is followed directly by the
    // usage.
    EXPECT_EQ(f.err.str(), c.said + reached->usageString());
  }
  Fixture g;  // words backquotes cannot hold are double-quoted
  // A backquote, a newline and an invalid byte force double quotes with escapes, while a tab, é
  // and double quotes fit inside backquotes.
  ASSERT_FALSE(g.run(cli::Args{"help", "a`b", "tab\there", "new\nline", "caf\xc3\xa9", "say \"hi\"", "bad\xff"}));
  EXPECT_TRUE(g.err.str().starts_with(
      "Unknown help topic [\"a`b\" `tab\there` \"new\\nline\" `caf\xc3\xa9` `say \"hi\"` \"bad\\xff\"]\n"))
      << g.err.str();
}

// The root's version flag prints "qv version" and the version and succeeds. --context before -v is
// fine because it is the root's own persistent flag.
TEST(Dispatch, VersionFlagPrintsNameAndVersionOnTheRootOnly) {
  for (const std::string line : {"--version", "-v", "--context x -v", "-v --help"}) {
    Fixture f;
    ASSERT_TRUE(f.run(line)) << line;
    if (line == "-v --help") {
      EXPECT_EQ(f.out.str(), f.root->helpString()) << line;  // help is asked first
    } else {
      EXPECT_EQ(f.out.str(), "qv version 1.2.3\n") << line;
    }
    EXPECT_EQ(f.err.str(), "") << line;
  }
}

// Even with --help given before it, a bad flag makes the run fail and no help is printed.
TEST(Dispatch, FlagErrorWinsOverTheHelpFlag) {
  Fixture f;
  auto status = f.run("get task --help --bogus");
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "unknown flag: --bogus");
  EXPECT_EQ(f.out.str(), "");
}

// The order these cases show is flags parsed, argument rule checked, hook run, required flags
// checked, handler run. A failure at any step stops all later steps.
TEST(Dispatch, PreRunHookRunsAfterTheArgumentRuleAndBeforeRequiredFlags) {
  {
    Fixture f;  // argument rule fails: no hook
    ASSERT_FALSE(f.run("graph --context c"));
    EXPECT_EQ(f.record->hookRuns, 0);
  }
  {
    Fixture f;  // flag error: no hook
    ASSERT_FALSE(f.run("graph x --context c --bogus"));
    EXPECT_EQ(f.record->hookRuns, 0);
  }
  {
    Fixture f;  // required flag missing: the hook has run, the handler has not
    // The hook has already seen the parsed context and the full path of the command invoked, even
    // though the run then fails on the required flag.
    ASSERT_FALSE(f.run("get notes --context c"));
    EXPECT_EQ(f.record->hookRuns, 1);
    EXPECT_EQ(f.record->hookContext, "c");
    EXPECT_EQ(f.record->hookCommand, "qv get notes");
    EXPECT_TRUE(f.record->ran.empty());
  }
  {
    Fixture f;  // success: once, told about the invoked command
    ASSERT_TRUE(f.run("get t 1 --context c"));
    EXPECT_EQ(f.record->hookRuns, 1);
    EXPECT_EQ(f.record->hookCommand, "qv get task");
    EXPECT_EQ(f.record->ran, std::vector<std::string>{"qv get task"});
  }
}

// Only the nearest ancestor's persistentPreRun runs; hooks are not chained. get task uses the get
// group's hook and skips the root's, while graph, outside get, still uses the root's.
TEST(Dispatch, NearestPreRunHookWins) {
  Fixture f;
  int getHookRuns = 0;
  f.root->findChild("get")->persistentPreRun = [&](cli::Command&, const cli::Args&) { ++getHookRuns; };
  ASSERT_TRUE(f.run("get task"));
  EXPECT_EQ(getHookRuns, 1);
  EXPECT_EQ(f.record->hookRuns, 0);
  ASSERT_TRUE(f.run("graph x"));
  EXPECT_EQ(f.record->hookRuns, 1);
}

// Calling execute on get task still reads the words from the top of the tree, so "graph x" reaches
// the root's graph command.
TEST(Dispatch, ExecuteOnASubcommandRunsTheWholeTree) {
  Fixture f;
  ASSERT_TRUE(f.task->execute({"graph", "x"}, f.out, f.err));
  EXPECT_EQ(f.record->ran, std::vector<std::string>{"qv graph"});
}

// out() and err() are the streams handed to execute, so text a handler writes lands in the
// fixture's streams.
TEST(Dispatch, HandlersWriteToTheStreamsOfTheRun) {
  Fixture f;
  f.task->run = [](cli::Command& c, const cli::Args&) -> util::Status {
    c.out() << "listed\n";
    c.err() << "Warning: slow\n";
    return {};
  };
  ASSERT_TRUE(f.run("get task"));
  EXPECT_EQ(f.out.str(), "listed\n");
  EXPECT_EQ(f.err.str(), "Warning: slow\n");
}

// runState is held as std::any on the root, and c.runState() on a child reaches that same value.
// The pointer form of any_cast gives null on a type mismatch, which yields "nothing" instead of
// throwing.
TEST(Dispatch, WhatTheRootIsGivenForTheRunReachesEveryHandler) {
  Fixture f;
  f.root->runState() = std::string("given");
  std::string seen;
  f.task->run = [&seen](cli::Command& c, const cli::Args&) -> util::Status {
    const auto* given = std::any_cast<std::string>(&c.runState());
    seen = given != nullptr ? *given : "nothing";
    return {};
  };
  ASSERT_TRUE(f.run("get task"));
  EXPECT_EQ(seen, "given");
}

// Children given to define later, counted as their builders run.
int laterBuilds = 0;

// Builds a leaf command that prints "ran" and its full path, which shows which command was
// reached.
std::unique_ptr<cli::Command> named(std::string use) {
  auto command = std::make_unique<cli::Command>();
  command->use = std::move(use);
  command->run = [](cli::Command& self, const cli::Args&) -> util::Status {
    self.out() << "ran " << self.commandPath() << "\n";
    return {};
  };
  return command;
}

// Counts each run, so the test can tell when this builder was called.
void defineLeaves(cli::Command& parent) {
  ++laterBuilds;
  parent.addCommand(named("leaf"));
}

// c gets its own later builder, so building this level must not build c's children.
void defineMiddle(cli::Command& parent) {
  ++laterBuilds;
  parent.addCommand(named("b"));
  auto c = named("c");
  c->addCommandsLater(defineLeaves);
  parent.addCommand(std::move(c));
}

// Later builders run only when the children are needed. Printing the version needs none, and
// hasSubCommands answers true without building anything.
TEST(Tree, ChildrenGivenLaterAreDefinedOnFirstNeedInTheOrderGiven) {
  laterBuilds = 0;
  auto root = std::make_unique<cli::Command>();
  root->use = "qv";
  root->version = "1.2.3";
  root->addCommand(named("a"));
  root->addCommandsLater(defineMiddle);
  EXPECT_TRUE(root->hasSubCommands());
  std::ostringstream out, err;
  ASSERT_TRUE(root->execute({"--version"}, out, err));
  EXPECT_EQ(out.str(), "qv version 1.2.3\n");
  EXPECT_EQ(laterBuilds, 0);  // the version shows no command below the root

  // Adding a child after a later builder first runs the pending builder and adds the parser's
  // completion and help commands, so d comes last. c's own builder still waits, so the count
  // becomes 1, not 2.
  root->addCommand(named("d"));  // after all given before it, the parser's own too
  EXPECT_EQ(laterBuilds, 1);
  std::vector<std::string> names;
  for (const auto& child : root->commands()) names.emplace_back(child->name());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "completion", "help", "d"}));

  out.str("");
  ASSERT_TRUE(root->execute({"c", "leaf"}, out, err));
  EXPECT_EQ(out.str(), "ran qv c leaf\n");
  // Dispatching to "c leaf" needs c's children, which runs c's builder and makes the count 2.
  EXPECT_EQ(laterBuilds, 2);
  EXPECT_EQ(err.str(), "");
}

// Flags given to define later, counted as their builder runs.
int flagBuilds = 0;

// Adds a local bool and a persistent integer; the persistent one must also be visible to sync's
// children.
void defineSyncFlags(cli::Command& command) {
  ++flagBuilds;
  command.flags().Bool("watch", "w", false, "Sync continuously");
  command.persistentFlags().Int("limit", "", 20, "Maximum number of results");
}

// Root help lists sync without building its flags. Reaching sync's child builds them once, so the
// persistent --limit applies to leaf. A second run does not build them again, and the built flags
// come before the parser's own help flag.
TEST(Tree, FlagsGivenLaterAreDefinedOnFirstNeedBeforeTheParsersOwn) {
  flagBuilds = 0;
  auto root = std::make_unique<cli::Command>();
  root->use = "qv";
  auto sync = named("sync");
  sync->addFlagsLater(defineSyncFlags);
  auto& leaf = sync->addCommand(named("leaf"));
  root->addCommand(std::move(sync));
  std::ostringstream out, err;
  ASSERT_TRUE(root->execute({"--help"}, out, err));
  EXPECT_NE(out.str().find("  sync "), std::string::npos) << out.str();
  EXPECT_EQ(flagBuilds, 0);  // the root's help lists the command, not its flags

  out.str("");
  ASSERT_TRUE(root->execute({"sync", "leaf", "--limit", "5"}, out, err)) << err.str();
  EXPECT_EQ(out.str(), "ran qv sync leaf\n");
  EXPECT_EQ(leaf.getInt("limit"), 5);  // a persistent flag reaches the child
  EXPECT_EQ(flagBuilds, 1);

  out.str("");
  ASSERT_TRUE(root->execute({"sync", "-w"}, out, err)) << err.str();
  EXPECT_EQ(flagBuilds, 1);
  std::vector<std::string> names;
  for (const auto& flag : root->findChild("sync")->flags().all()) names.push_back(flag->name);
  EXPECT_EQ(names, (std::vector<std::string>{"watch", "help"}));
  EXPECT_EQ(err.str(), "");
}

// A Text made from a string literal points at the literal itself. One made from a std::string
// keeps its own copy: changing the source afterwards does not change it, and a copy of the Text
// stays valid after the original is set to "".
TEST(Tree, HelpTextsReferToLiteralsAndHoldTextsBuiltAtRunTime) {
  static constexpr char kLiteral[] = "Show the details of a task";
  cli::Command command;
  command.longText = kLiteral;
  EXPECT_EQ(command.longText.view().data(), kLiteral);
  EXPECT_EQ(command.longText.view(), "Show the details of a task");

  const std::string expected = "Generate the autocompletion script for " + std::string(30, 'x');
  {
    std::string built = expected;
    command.shortText = built;
    built.assign(built.size(), '?');
  }
  cli::Text copy = command.shortText;
  command.shortText = "";
  EXPECT_EQ(copy.view(), expected);
  EXPECT_TRUE(command.shortText.empty());
  EXPECT_TRUE(cli::Text().empty());
}

// check returns no message when the rule holds, and otherwise the message a failing run would
// report. The command is passed so that NoArgs can name it: extra words are reported as an unknown
// command, quoting the first word, "a b", whole.
TEST(ArgRule, MessagesNameTheCountsAndTheCommand) {
  Fixture f;
  cli::Command& notes = *f.root->findChild("get")->findChild("notes");
  struct Case {
    cli::ArgRule rule;
    cli::Args args;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {cli::NoArgs(), {}, std::nullopt},
      {cli::NoArgs(), {"a b", "c"}, "unknown command \"a b\" for \"qv get notes\""},
      {cli::ExactArgs(2), {"a", "b"}, std::nullopt},
      {cli::ExactArgs(2), {"a"}, "accepts 2 arg(s), received 1"},
      {cli::MinimumNArgs(1), {"a"}, std::nullopt},
      {cli::MinimumNArgs(1), {}, "requires at least 1 arg(s), only received 0"},
      {cli::MaximumNArgs(1), {}, std::nullopt},
      {cli::MaximumNArgs(0), {"a"}, "accepts at most 0 arg(s), received 1"},
      {cli::RangeArgs(1, 2), {"a", "b"}, std::nullopt},
      {cli::RangeArgs(1, 2), {}, "accepts between 1 and 2 arg(s), received 0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.rule.check(notes, c.args), c.message) << testing::PrintToString(c.args);
  }
}

}  // namespace
