#include "cmd/registry_aliases.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RegistryAliases, TheOtherShortNamesOfTheWordsRowInRowOrder) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"task", {"tasks", "t"}},
      {"budget", {"budgets", "b"}},
      {"expense", {"expenses", "e"}},
      {"account", {"accounts", "a"}},
      {"income", {"incomes", "i"}},
      {"board", {"boards"}},
      // Any short name finds its row; the word itself is left out.
      {"t", {"tasks", "task"}},
      {"boards", {"board"}},
      // Exact and case-sensitive; a word of no row has no aliases.
      {"Task", {}},
      {"project", {}},
      {"", {}},
  };
  for (const auto& [word, aliases] : cases) {
    EXPECT_EQ(cmd::registryAliases(word), aliases) << word;
  }
}

}  // namespace
