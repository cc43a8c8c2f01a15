// The command tree as the built binary presents it: help, version, the
// parser's refusals and the double error report, byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_qv.h"
#include "support/temp_home.h"

namespace tree_e2e_test {

using testing_support::runQv;
using testing_support::RunResult;

// The root's help as its transcript holds it, byte for byte.
std::string rootHelp() {
  std::ifstream in(std::string(QV_HELP_TRANSCRIPTS) + "/qv.txt", std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(TreeE2E, BareQvPrintsTheRootHelpWithItsSixGroups) {
  const std::string help = rootHelp();
  ASSERT_TRUE(help.starts_with("Quorvane CLI is a terminal-based client for Quorvane.\n")) << help;
  for (const std::vector<std::string>& argv : {std::vector<std::string>{}, {"--help"}, {"help"}}) {
    SCOPED_TRACE(::testing::PrintToString(argv));
    RunResult r = runQv(argv);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, help);
  }
}

TEST(TreeE2E, VersionFlagPrintsTheVersionLine) {
  for (const char* flag : {"--version", "-v"}) {
    RunResult r = runQv({flag});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "qv version 0.99.12\n");
    EXPECT_EQ(r.err, "");
  }
}

struct FailureCase {
  std::vector<std::string> argv;
  std::string err;
};

TEST(TreeE2E, AFailureIsReportedTwiceOnStandardErrorAndExitsOne) {
  const std::string graphUsage =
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
  const std::string migrateUsage =
      "Usage:\n"
      "  qv migrate [flags]\n"
      "\n"
      "Flags:\n"
      "      --dry-run           Show what would be migrated without making changes\n"
      "      --entities string   Comma-separated list of entity types to migrate (default: all)\n"
      "      --from string       Source context name (required)\n"
      "  -h, --help              help for migrate\n"
      "      --to string         Target context name (required)\n"
      "      --user-map string   Path to user mapping YAML file\n"
      "\n"
      "Global Flags:\n"
      "      --context string   Context to use (overrides current context)\n"
      "\n";
  const std::vector<FailureCase> cases = {
      {{"graph"}, "Error: accepts 1 arg(s), received 0\n" + graphUsage + "accepts 1 arg(s), received 0\n"},
      {{"--context", "work", "graph", "a", "b"},
       "Error: accepts 1 arg(s), received 2\n" + graphUsage + "accepts 1 arg(s), received 2\n"},
      {{"migrate", "--from", "prod"},
       "Error: required flag(s) \"to\" not set\n" + migrateUsage + "required flag(s) \"to\" not set\n"},
      {{"nosuchcommand"},
       "Error: unknown command \"nosuchcommand\" for \"qv\"\n"
       "Run 'qv --help' for usage.\n"
       "unknown command \"nosuchcommand\" for \"qv\"\n"},
      {{"confg", "view"},
       "Error: unknown command \"confg\" for \"qv\"\n\nDid you mean this?\n\tconfig\n\n"
       "Run 'qv --help' for usage.\n"
       "unknown command \"confg\" for \"qv\"\n\nDid you mean this?\n\tconfig\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    RunResult r = runQv(c.argv);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(TreeE2E, GroupCommandsPrintTheirHelpAndSucceed) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"daemon"}, "Manage the workspace daemon that connects to the Quorvane API via\n"},
      {{"run-as-daemon", "nosuch"}, "Manage the workspace daemon that connects to the Quorvane API via\n"},
      {{"get"}, "Display one or many resources.\n"},
      {{"get", "nosuchkind"}, "Display one or many resources.\n"},
      {{"config"}, "Manage qv configuration.\n"},
      {{"help", "graph"}, "Traverse task connections (peer links, parent, subtasks) starting from\n"},
  };
  for (const auto& [argv, opening] : cases) {
    SCOPED_TRACE(::testing::PrintToString(argv));
    RunResult r = runQv(argv);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind(opening, 0), 0u) << r.out;
  }
}

// The parser's refusals of the tree's own edge cases: the message, the usage
// of the command that refused, a blank line, then the message once more;
// nothing on standard output.
TEST(TreeE2E, ArgumentRulesAndRequiredFlagsRefuseWithTheParsersReport) {
  struct Case {
    std::vector<std::string> argv;
    std::string message;
    std::string useLine;
  };
  const std::vector<Case> cases = {
      {{"query", "board", "a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3",
       "qv query board <board-id|name> [query] [flags]"},
      {{"link", "task", "a"}, "requires at least 2 arg(s), only received 1",
       "qv link task <id> <linked-id> [<linked-id>...] [flags]"},
      {{"get", "notes", "x"}, "unknown command \"x\" for \"qv get notes\"", "qv get notes [flags]"},
      {{"get", "notes"}, "required flag(s) \"task\" not set", "qv get notes [flags]"},
      {{"describe", "b"}, "accepts 1 arg(s), received 0", "qv describe budget <id> [flags]"},
      {{"daemon", "status", "--bogus"}, "unknown flag: --bogus", "qv run-as-daemon status [flags]"},
      {{"upload", "resource"}, "accepts 1 arg(s), received 0", "qv upload resource <file-path> [flags]"},
      {{"migrate", "--to", "b"}, "required flag(s) \"from\" not set", "qv migrate [flags]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.argv));
    RunResult r = runQv(c.argv);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Error: " + c.message + "\nUsage:\n  " + c.useLine + "\n", 0), 0u) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n\n" + c.message + "\n")) << r.err;
  }
}

// An alias only of `get scheduled-jobs` ends the walk under describe, whose
// help is printed then; the alias of run-as-daemon reaches its subcommands.
TEST(TreeE2E, AliasesReachTheirCommandAndNoOther) {
  RunResult describe = runQv({"describe", "sjobs", "x"});
  EXPECT_EQ(describe.exitCode, 0);
  EXPECT_EQ(describe.err, "");
  EXPECT_EQ(describe.out, runQv({"describe"}).out);
  EXPECT_EQ(describe.out.rfind("Show detailed information about a single resource.\n", 0), 0u) << describe.out;

  for (const auto& [alias, name] : std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>>{
           {{"daemon", "start", "--help"}, {"run-as-daemon", "start", "--help"}},
           {{"get", "t", "--help"}, {"get", "task", "--help"}},
           {{"get", "sjobs", "--help"}, {"get", "scheduled-jobs", "--help"}},
           {{"describe", "b", "--help"}, {"describe", "budget", "--help"}}}) {
    SCOPED_TRACE(::testing::PrintToString(alias));
    RunResult viaAlias = runQv(alias);
    RunResult viaName = runQv(name);
    EXPECT_EQ(viaAlias.exitCode, 0);
    EXPECT_EQ(viaAlias.out, viaName.out);
    EXPECT_NE(viaAlias.out.find("\nUsage:\n  qv " + name[0] + " " + name[1]), std::string::npos) << viaAlias.out;
  }
}

// The terminal UI owns the screen while it runs: its failure is its own
// single line on standard error, without the parser's report and usage.
TEST(TreeE2E, TuiReportsItsFailureOnceWithoutUsage) {
  RunResult r = runQv({"tui"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_EQ(r.err.find("Error: "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Usage:"), std::string::npos) << r.err;
}

// A configuration file that is a FIFO without a writer blocks whoever opens
// it; help and version must finish without touching it.
TEST(TreeE2E, HelpAndVersionNeverOpenTheConfigurationFile) {
  testing_support::TempHome home;
  home.write(".config/qv/placeholder", "");
  std::string fifo = (home.configDir() / "config.yaml").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  testing_support::RunOptions options;
  options.home = &home;
  options.timeout = std::chrono::seconds(20);
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{"--version"}, {"--help"}, {}, {"help", "config"}, {"get", "--help"},
        {"--context", "work", "daemon"}}) {
    SCOPED_TRACE(::testing::PrintToString(argv));
    RunResult r = runQv(argv, options);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
  }
}

// The dynamic loader lists what it would load and stops: the libraries only
// some commands need (the digest's, the HTTP client's) are not among them,
// so no run of qv pays for loading and relocating them at start.
TEST(TreeE2E, StartUpLoadsNeitherTheDigestNorTheHttpLibrary) {
  testing_support::RunOptions options;
  options.env = {{"LD_TRACE_LOADED_OBJECTS", "1"}};
  RunResult r = runQv({"--version"}, options);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libcrypto"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libssl"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("libcurl"), std::string::npos) << r.out;
}

TEST(TreeE2E, OutputThatCannotBeWrittenFailsTheRun) {
  testing_support::RunOptions options;
  options.binary = "/bin/sh";
  for (const char* args : {"--version", "--help"}) {
    SCOPED_TRACE(args);
    RunResult r = runQv({"-c", std::string("\"$0\" ") + args + " >/dev/full", QV_BINARY}, options);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "failed to write to standard output\n");
  }
}

// With both streams on one pipe, what qv writes keeps its order: standard
// output, buffered there, is flushed before anything goes to standard error.
TEST(TreeE2E, BothStreamsOnOnePipeKeepTheOrderOfWriting) {
  testing_support::RunOptions options;
  options.binary = "/bin/sh";
  RunResult r = runQv({"-c", "\"$0\" help nosuch 2>&1 | cat", QV_BINARY}, options);
  EXPECT_EQ(r.exitCode, 0);  // the status of cat
  EXPECT_TRUE(r.out.starts_with("Unknown help topic [`nosuch`]\nUsage:\n  qv [command]\n")) << r.out;
}

}  // namespace
