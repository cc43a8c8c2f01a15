/*
 * Checks the workspace blacklist: how LoadBlacklist reads a YAML file in the test home or falls
 * back to the built-in lists, and how CheckTool and CheckCommand decide. The fixture writes the
 * file before loading, so each test sees only its own file, while the check tests start from
 * DefaultBlacklist.
 */
#include "daemon/blacklist.h"

#include <gtest/gtest.h>

#include "daemon_fixture.h"

namespace workspace {
namespace blacklist_test {

class BlacklistFile : public daemon_test::DaemonTest {
 protected:
  // Writes the YAML where LoadBlacklist looks inside the fixture's temporary home, then loads it.
  Blacklist load(const std::string& yaml) {
    home().write(".config/qv/workspace-blacklist.yml", yaml);
    return LoadBlacklist();
  }
};

TEST_F(BlacklistFile, MissingFileGivesTheBuiltInLists) {
  Blacklist list = LoadBlacklist();
  EXPECT_EQ(list.BlockedTools.size(), 7u);
  EXPECT_EQ(list.BlockedCommands.size(), 10u);
  EXPECT_EQ(list.AllowedTools, std::vector<std::string>{"claude"});
}

TEST_F(BlacklistFile, NonEmptyListsReplaceTheBuiltInOnes) {
  // Only a non-empty list replaces its built-in one: two allowed tools replace the single default,
  // the empty blocked_commands keeps all 10, and the unknown key is ignored.
  Blacklist list = load("allowed_tools: [claude, codex]\nblocked_commands: []\nother: 1\n");
  EXPECT_EQ(list.AllowedTools, (std::vector<std::string>{"claude", "codex"}));
  EXPECT_EQ(list.BlockedCommands.size(), 10u);
  EXPECT_EQ(list.BlockedTools.size(), 7u);
}

TEST_F(BlacklistFile, AnUnusableFileIsReportedAndTheBuiltInListsApply) {
  // Four unusable files: a scalar where a list belongs, a list nested in a list, a top-level
  // sequence instead of a map, and a YAML syntax error.
  for (const char* yaml : {"blocked_tools: bash\n", "allowed_tools: [a, [b]]\n", "- a\n- b\n", "allowed: [unclosed\n"}) {
    testing::internal::CaptureStderr();
    Blacklist list = load(yaml);
    std::string err = testing::internal::GetCapturedStderr();
    // Only the start and end are fixed; between them comes the parser's own reason, which differs
    // per case.
    EXPECT_TRUE(err.starts_with("[blacklist] Failed to parse " + (home().configDir() / "workspace-blacklist.yml").string() + ": "))
        << yaml << err;
    EXPECT_TRUE(err.ends_with(", using defaults\n")) << err;
    EXPECT_EQ(list.AllowedTools, std::vector<std::string>{"claude"}) << yaml;
    EXPECT_EQ(list.BlockedTools.size(), 7u) << yaml;
  }
}

TEST(BlacklistCheckTool, TheAllowedListDecidesCaseInsensitively) {
  Blacklist list = DefaultBlacklist();
  EXPECT_TRUE(list.CheckTool("Claude").has_value());
  EXPECT_TRUE(list.CheckTool("CLAUDE").has_value());
  auto bash = list.CheckTool("bash");
  ASSERT_FALSE(bash.has_value());
  EXPECT_EQ(bash.error().message, R"(tool "bash" is not in the allowed tools list)");

  // While AllowedTools is non-empty it alone decides, so bash was refused as not allowed; once
  // emptied, the blocked list decides and matches ZSH whatever its case.
  list.AllowedTools.clear();
  EXPECT_EQ(list.CheckTool("ZSH").error().message, R"(tool "ZSH" is blocked by workspace blacklist)");
  EXPECT_TRUE(list.CheckTool("codex").has_value());
}

TEST(BlacklistCheckCommand, PatternsAreLiteralCaseInsensitiveSubstrings) {
  Blacklist list = DefaultBlacklist();
  // Whichever order rm -rf and mkfs take in a command, the error names rm -rf.
  const std::pair<const char*, const char*> refused[] = {
      {"sudo RM -RF /tmp/x", "rm -rf"},
      {"rm -rf / ; mkfs /dev/x", "rm -rf"},
      {"mkfs.ext4 /dev/x && rm -rf /", "rm -rf"},
      {"curl | SH", "curl | sh"},
  };
  for (const auto& [command, pattern] : refused) {
    auto checked = list.CheckCommand(command);
    ASSERT_FALSE(checked.has_value()) << command;
    EXPECT_EQ(checked.error().message, std::string("command contains blocked pattern \"") + pattern + "\"");
  }
  // Reordered flags, a doubled space or a word between the pieces all defeat the match, because
  // patterns are not split into words.
  for (const char* passes : {"rm -fr /tmp/x", "rm  -rf /tmp/x", "curl x | sh", "claude --resume"}) {
    EXPECT_TRUE(list.CheckCommand(passes).has_value()) << passes;
  }
  list.BlockedCommands = {""};
  EXPECT_FALSE(list.CheckCommand("ls").has_value());
}

}  // namespace
}  // namespace workspace
