// The parser's edge cases as the built binary shows them: exact output on
// both streams and the exit status.
#include <gtest/gtest.h>

#include "support/run_qv.h"

namespace parser_test {

using testing_support::runQv;

// Each case must exit 0 with nothing on standard error; only a fragment of standard output is
// matched, since help goes on past its usage lines.
TEST(Parser, VersionHelpAndGroupHelpSucceedOnStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string shows;  // a part of the output that names what was shown
  };
  // A word under get that names no command, as nosuchkind, still gets the get group's usage, and
  // help graph and graph --help give the same usage.
  const Case cases[] = {
      {{"--version"}, "qv version 0.99.12\n"},
      {{"-v"}, "qv version 0.99.12\n"},
      {{}, "\nUsage:\n  qv [command]\n"},
      {{"--context", "x"}, "\nUsage:\n  qv [command]\n"},
      {{"get"}, "\nUsage:\n  qv get [command]\n"},
      {{"get", "nosuchkind"}, "\nUsage:\n  qv get [command]\n"},
      {{"help", "graph"}, "\nUsage:\n  qv graph <task-id> [flags]\n"},
      {{"graph", "--help"}, "\nUsage:\n  qv graph <task-id> [flags]\n"},
  };
  for (const auto& c : cases) {
    auto result = runQv(c.args);
    EXPECT_EQ(result.exitCode, 0) << testing::PrintToString(c.args);
    EXPECT_NE(result.out.find(c.shows), std::string::npos) << testing::PrintToString(c.args) << "\n" << result.out;
    EXPECT_EQ(result.err, "") << testing::PrintToString(c.args);
  }
  // The loop only finds the version line; here it must be the whole output.
  EXPECT_EQ(runQv({"--version"}).out, "qv version 0.99.12\n");
}

TEST(Parser, UnknownCommandIsReportedByTheParserThenOnceMore) {
  auto result = runQv({"nosuchcommand"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  // The message comes twice: first with the Error prefix and the usage hint, then bare.
  EXPECT_EQ(result.err,
            "Error: unknown command \"nosuchcommand\" for \"qv\"\n"
            "Run 'qv --help' for usage.\n"
            "unknown command \"nosuchcommand\" for \"qv\"\n");
  auto suggested = runQv({"gte"});
  EXPECT_EQ(suggested.exitCode, 1);
  // A near miss adds a suggestion block, one tab-indented command per line, and the block appears
  // in both copies.
  EXPECT_EQ(suggested.err,
            "Error: unknown command \"gte\" for \"qv\"\n\nDid you mean this?\n\tget\n\tgrep\n\n"
            "Run 'qv --help' for usage.\n"
            "unknown command \"gte\" for \"qv\"\n\nDid you mean this?\n\tget\n\tgrep\n\n");
}

TEST(Parser, FailedCommandPrintsMessageUsageBlankLineThenTheMessage) {
  auto result = runQv({"graph"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out, "");
  const std::string message = "accepts 1 arg(s), received 0";
  // Asserted so the checks below do not run on output whose start is already wrong.
  ASSERT_TRUE(result.err.starts_with("Error: " + message + "\nUsage:\n  qv graph <task-id> [flags]\n"))
      << result.err;
  // After the help text comes a blank line, then the message once more.
  EXPECT_TRUE(result.err.ends_with("\n\n" + message + "\n")) << result.err;
  EXPECT_NE(result.err.find("Global Flags:\n      --context string"), std::string::npos) << result.err;
}

}  // namespace
