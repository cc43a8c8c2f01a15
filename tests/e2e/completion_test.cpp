// `qv completion bash` as a user loads it: the script is valid bash and,
// sourced, completes the real command tree.
#include <gtest/gtest.h>

#include "support/run_qv.h"
#include "support/temp_home.h"

namespace completion_test {

using testing_support::RunOptions;
using testing_support::runQv;
using testing_support::TempHome;

// Splits text at each '\n' into lines without the '\n'; a final newline adds no empty line, while
// a last piece with no newline is still kept, so "a\nb\n" and "a\nb" both give {"a", "b"}, and
// empty output gives the empty vector the tests compare against.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

// Each test gets a fresh home holding the script that this build of qv generates, plus a config
// file whose two contexts, prod and staging, are the names that context completion can offer.
class BashCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    auto generated = runQv({"completion", "bash"});
    ASSERT_EQ(generated.exitCode, 0) << generated.err;
    ASSERT_EQ(generated.err, "");
    home_.write("qv.bash", generated.out);
    home_.write(".config/qv/config.yaml",
                "current-context: prod\n"
                "contexts:\n"
                "    - name: prod\n"
                "      context:\n"
                "        api_url: https://example.invalid\n"
                "    - name: staging\n"
                "      context: {}\n");
  }

  // COMPREPLY for the words typed so far, the last one under the cursor.
  std::vector<std::string> complete(const std::vector<std::string>& words) {
    // The bash program sources the script and exits with 3 if that fails. It quotes each word for
    // COMP_WORDS and points COMP_CWORD at the last word, so {"qv", "sy"} gives COMP_CWORD=1. It
    // then calls _qv and prints COMPREPLY one entry per line, printing nothing when COMPREPLY is
    // empty. At least one word is needed for the index.
    std::string program = "source \"$HOME/qv.bash\" || exit 3\nCOMP_WORDS=(";
    for (const auto& word : words) program += "'" + word + "' ";
    program += ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
               "\n_qv\n(( ${#COMPREPLY[@]} )) && printf '%s\\n' \"${COMPREPLY[@]}\"\nexit 0\n";
    auto result = runQv({"-c", program}, bash());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return lines(result.out);
  }

  // HOME points at the fixture's home, so $HOME/qv.bash and the config file resolve there, and
  // /bin/bash replaces the qv binary.
  RunOptions bash() const {
    RunOptions options;
    options.home = &home_;
    options.binary = "/bin/bash";
    return options;
  }

  TempHome home_;
};

TEST_F(BashCompletion, HiddenCommandsAreNotOffered) {
  // "sk" matches no command that completion offers, while "sy" matches sync, so the empty result
  // shows that matching names are filtered out rather than that completion fails.
  EXPECT_EQ(complete({"qv", "sk"}), std::vector<std::string>{});
  EXPECT_EQ(complete({"qv", "sy"}), std::vector<std::string>{"sync"});
}

TEST_F(BashCompletion, ScriptPassesBashSyntaxCheck) {
  // bash -n parses the script without running it.
  auto result = runQv({"-n", (home_.path() / "qv.bash").string()}, bash());
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
}

TEST_F(BashCompletion, GetOffersEveryKind) {
  const std::vector<std::string> kinds = {
      "account", "agent-clis", "agents", "board",    "budget",         "comments", "daemons", "entity", "expense",
      "income",  "notes",      "project", "prompts", "resource", "scheduled-jobs", "skills",   "task"};
  EXPECT_EQ(complete({"qv", "get", ""}), kinds);
  // A global flag before the subcommand must not change which kinds are offered.
  EXPECT_EQ(complete({"qv", "--context", "prod", "get", ""}), kinds);
}

TEST_F(BashCompletion, AliasesLeadToTheirCommandsAndContextsComeFromTheConfiguration) {
  EXPECT_EQ(complete({"qv", "daemon", "st"}), (std::vector<std::string>{"start", "status", "stop"}));
  EXPECT_EQ(complete({"qv", "get", "sjob"}), (std::vector<std::string>{"sjob", "sjobs"}));
  EXPECT_EQ(complete({"qv", "get", "t", "--context", ""}), (std::vector<std::string>{"prod", "staging"}));
  // The separate "=" word matches how bash splits "--context=st" at '='; the value is still
  // completed from the file's context names.
  EXPECT_EQ(complete({"qv", "--context", "=", "st"}), (std::vector<std::string>{"staging"}));
  auto flags = complete({"qv", "get", "tasks", "--"});
  EXPECT_NE(std::find(flags.begin(), flags.end(), "--context"), flags.end());
  EXPECT_NE(std::find(flags.begin(), flags.end(), "--help"), flags.end());
}

}  // namespace
