// What a line typed after ":" asks the UI to do.
#include "tui/colon_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace colon_command_test {

using tui::ResourceType;

// The command a line resolves to when it is a T.
template <typename T>
std::optional<T> as(const std::optional<tui::ColonCommand>& command) {
  // Yields nullopt when no command resolved or when a different alternative did, so a test can ask
  // for one type and treat a mismatch as a failure.
  if (!command || !std::holds_alternative<T>(*command)) return std::nullopt;
  return std::get<T>(*command);
}

TEST(ResolveCommand, QuitRefreshAndWorkspaceWordsMatchExactlyAndIgnoreTheirArgument) {
  // A trailing word such as "extra" or "now" is ignored by these commands.
  for (std::string line : {"q", "quit", "exit", "q extra"}) EXPECT_TRUE(as<tui::quitCommand>(tui::resolveCommand(line))) << line;
  for (std::string line : {"r", "refresh", "refresh now"}) EXPECT_TRUE(as<tui::refreshMsg>(tui::resolveCommand(line))) << line;
  for (std::string line : {"ws", "workspace"})
    EXPECT_TRUE(as<tui::showWorkspaceListMsg>(tui::resolveCommand(line))) << line;
  // Command words are case-sensitive, and an unknown word is no command.
  for (std::string line : {"Q", "QUIT", "Refresh", "foo bar", "quit!", "x"})
    EXPECT_FALSE(tui::resolveCommand(line).has_value()) << line;
}

TEST(ResolveCommand, ResourceWordsIgnoreAsciiCase) {
  // A resource can be named case-insensitively by its full name, its singular, its first letter or
  // its tab number. Any word after the first is ignored.
  const std::vector<std::pair<std::string, ResourceType>> cases = {
      {"tasks", ResourceType::Tasks},     {"Task", ResourceType::Tasks},       {"T", ResourceType::Tasks},
      {"1", ResourceType::Tasks},         {"e", ResourceType::Expenses},       {"expenses", ResourceType::Expenses},
      {"3", ResourceType::Expenses},      {"BOARDS extra", ResourceType::Boards}, {"i", ResourceType::Incomes},
  };
  for (const auto& [line, type] : cases) {
    auto msg = as<tui::switchResourceMsg>(tui::resolveCommand(line));
    ASSERT_TRUE(msg) << line;
    EXPECT_EQ(msg->Resource, type) << line;
  }
}

TEST(ResolveCommand, ContextTakesTheTrimmedArgument) {
  // Spaces around the argument are trimmed but inner spaces kept. A bare "ctx" or "context" yields
  // an empty name, which the model treats as a request to open the picker.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ctx", ""}, {"context", ""}, {"ctx   prod", "prod"}, {"context staging  ", "staging"}, {"ctx two words", "two words"},
  };
  for (const auto& [line, name] : cases) {
    auto msg = as<tui::switchContextMsg>(tui::resolveCommand(line));
    ASSERT_TRUE(msg) << line;
    EXPECT_EQ(msg->Name, name) << line;
  }
}

}  // namespace
