// Help text bytes over the fixture tree.
#include "cli/command.h"

#include <gtest/gtest.h>

#include "fixture_tree.h"

namespace help_test {

using cli_test::Fixture;

// Each call uses a new Fixture, so flag values from one run cannot leak into the next. The line
// must succeed, and its standard error must be empty.
std::string helpOf(const std::string& line) {
  Fixture f;
  auto status = f.run(line);
  EXPECT_TRUE(status) << line;
  EXPECT_EQ(f.err.str(), "") << line;
  return f.out.str();
}

TEST(Help, RootListsGroupsInOrderThenAdditionalCommands) {
  // Groups appear in the order of addGroup. Commands without a group (completion and help) fall
  // under Additional Commands. The root's longText loses its trailing whitespace, and -v is the
  // shorthand for the version flag.
  const std::string expected =
      "Fixture tool for tests.\n"
      "\n"
      "Usage:\n"
      "  qv [command]\n"
      "\n"
      "Resource Commands:\n"
      "  get         Display resources\n"
      "  graph       Explore a task graph\n"
      "  link        Link tasks together\n"
      "\n"
      "Introspection:\n"
      "  login       Log in\n"
      "  set         Set values\n"
      "\n"
      "Additional Commands:\n"
      "  completion  Generate the autocompletion script for the specified shell\n"
      "  help        Help about any command\n"
      "\n"
      "Flags:\n"
      "      --context string   Context to use\n"
      "  -h, --help             help for qv\n"
      "  -v, --version          version for qv\n"
      "\n"
      "Use \"qv [command] --help\" for more information about a command.\n";
  // An empty line, --help and the help command must produce identical bytes.
  EXPECT_EQ(helpOf(""), expected);
  EXPECT_EQ(helpOf("--help"), expected);
  EXPECT_EQ(helpOf("help"), expected);
}

TEST(Help, LeafShowsUseLineAliasesSortedFlagsDefaultsAndGlobalFlags) {
  // Flags are sorted by long name, including the built-in -h/--help; nonzero defaults are shown,
  // the hidden --secret is omitted, and the root's persistent --context is listed under Global
  // Flags.
  const std::string expected =
      "Display one or many tasks\n"
      "\n"
      "Usage:\n"
      "  qv get task [id] [flags]\n"
      "\n"
      "Aliases:\n"
      "  task, tasks, t\n"
      "\n"
      "Flags:\n"
      "  -h, --help               help for task\n"
      "  -l, --limit int          Maximum number of tasks (default 20)\n"
      "  -o, --output string      Output format (default \"table\")\n"
      "      --status string      Filter by status\n"
      "      --tags strings       Tags to match (default [a,b])\n"
      "      --timeout duration   Request timeout (default 30s)\n"
      "  -w, --watch              Watch for changes\n"
      "\n"
      "Global Flags:\n"
      "      --context string   Context to use\n";
  EXPECT_EQ(helpOf("get task --help"), expected);
  // The alias t reaches the same command through `help`.
  EXPECT_EQ(helpOf("help get t"), expected);
}

TEST(Help, GroupCommandListsAvailableCommandsAndTheClosingLine) {
  // get has no handler, so running it prints its help and succeeds.
  EXPECT_EQ(helpOf("get"),
            "Display resources\n"
            "\n"
            "Usage:\n"
            "  qv get [command]\n"
            "\n"
            "Available Commands:\n"
            "  notes       List notes for a task\n"
            "  task        Display one or many tasks\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for get\n"
            "\n"
            "Global Flags:\n"
            "      --context string   Context to use\n"
            "\n"
            "Use \"qv get [command] --help\" for more information about a command.\n");
}

TEST(Help, BackquotedWordNamesTheValueAndLocalFlagHidesTheGlobalOne) {
  // The backquoted `who` in the usage text becomes the value name, and the backquotes are removed;
  // required flags carry no marker.
  EXPECT_EQ(helpOf("set --help"),
            "Set values\n"
            "\n"
            "Usage:\n"
            "  qv set <key> [value] [flags]\n"
            "\n"
            "Flags:\n"
            "      --age int             Age in years\n"
            "      --fail                Make the handler fail\n"
            "  -h, --help                help for set\n"
            "      --label stringArray   Label (repeatable)\n"
            "  -n, --name who            Name to set who\n"
            "\n"
            "Global Flags:\n"
            "      --context string   Context to use\n");
  // login's hidden --context hides the root's: neither is listed.
  EXPECT_EQ(helpOf("login -h"),
            "Log in\n"
            "\n"
            "Usage:\n"
            "  qv login [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for login\n");
}

TEST(Help, LongTextWinsOverShortAndLosesTrailingWhitespace) {
  Fixture f;
  // longText replaces shortText at the top; its run of trailing newlines collapses to the single
  // blank line before Usage.
  f.task->longText = "Lists tasks.\n\nExamples:\n  qv get task\n\n\n";
  ASSERT_TRUE(f.run("get task -h"));
  EXPECT_TRUE(f.out.str().starts_with("Lists tasks.\n\nExamples:\n  qv get task\n\nUsage:\n")) << f.out.str();
}

TEST(Help, DefaultsOfEveryTypeShowOnlyWhenNotZero) {
  // A standalone Command with no tree, so only -h is added. Zero defaults are hidden (false, 0 ns,
  // empty string). List elements that contain a comma or a leading space are quoted, but "a b" is
  // not. String defaults are quoted with escapes, and 1500 ms is shown as 1.5s.
  cli::Command c;
  c.use = "x";
  c.run = [](cli::Command&, const cli::Args&) -> util::Status { return {}; };
  c.flags().Bool("on", "", true, "On");
  c.flags().Bool("off", "", false, "Off");
  c.flags().Int("negative", "", -3, "Negative");
  c.flags().Duration("wait", "", std::chrono::milliseconds(1500), "Wait");
  c.flags().Duration("none", "", std::chrono::nanoseconds(0), "None");
  c.flags().StringList("tags", "", {"a b", "c,d", " e"}, "Tags");
  c.flags().StringArray("items", "", {"x"}, "Items");
  c.flags().String("quoted", "", "say \"hi\"\n", "Quoted");
  c.flags().String("shown", "s", "", "Shown").markRequired();
  std::ostringstream out, err;
  ASSERT_TRUE(c.execute({"-h"}, out, err));
  EXPECT_EQ(out.str(),
            "Usage:\n"
            "  x [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help                help for x\n"
            "      --items stringArray   Items (default [x])\n"
            "      --negative int        Negative (default -3)\n"
            "      --none duration       None\n"
            "      --off                 Off\n"
            "      --on                  On (default true)\n"
            "      --quoted string       Quoted (default \"say \\\"hi\\\"\\n\")\n"
            "  -s, --shown string        Shown\n"
            "      --tags strings        Tags (default [a b,\"c,d\",\" e\"])\n"
            "      --wait duration       Wait (default 1.5s)\n");
}

TEST(Help, TakenShorthandsLeaveHelpAndVersionLongOnly) {
  // The command's own flags take h and v, so help and version are left with long names only.
  auto tool = [] {
    auto c = std::make_unique<cli::Command>();
    c->use = "tool";
    c->version = "2";
    c->run = [](cli::Command&, const cli::Args&) -> util::Status { return {}; };
    c->flags().Bool("host", "h", false, "Host");
    c->flags().Bool("verbose", "v", false, "Verbose");
    return c;
  };
  std::ostringstream out, err;
  ASSERT_TRUE(tool()->execute({"--help"}, out, err));
  EXPECT_EQ(out.str(),
            "Usage:\n"
            "  tool [flags]\n"
            "\n"
            "Flags:\n"
            "      --help      help for tool\n"
            "  -h, --host      Host\n"
            "  -v, --verbose   Verbose\n"
            "      --version   version for tool\n");
  auto c = tool();
  std::ostringstream out2;
  // -hv is read as the combined shorthands for host and verbose, not as help, so nothing is
  // printed.
  ASSERT_TRUE(c->execute({"-hv"}, out2, err));
  EXPECT_EQ(out2.str(), "");  // the command's own flags, so the handler ran
  EXPECT_TRUE(c->getBool("host"));
  EXPECT_TRUE(c->getBool("verbose"));
  EXPECT_EQ(err.str(), "");
}

}  // namespace
