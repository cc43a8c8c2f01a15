// The kinds the terminal UI browses, as the UI and the command line's
// aliases both read them.
#include "tui/resource_defs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace resource_defs_test {

// One expected row: the enum value, the integer it must cast to, the display name, the short names
// in stored order, and the hotkey.
struct Row {
  tui::ResourceType type;
  int key;
  std::string name;
  std::vector<std::string> shortNames;
  std::string hotkey;
};

// The table is checked both ways: the size comparison rules out extra rows, and each expected row
// must be found by type with equal fields. Short names are compared as vectors, so their order
// matters; Boards alone has no one-letter short name, leaving "b" to Budgets.
TEST(ResourceDefs, SixRowsWithTheirNamesShortNamesAndHotkeys) {
  const std::vector<Row> rows = {
      {tui::ResourceType::Tasks, 0, "Tasks", {"tasks", "task", "t"}, "1"},
      {tui::ResourceType::Budgets, 1, "Budgets", {"budgets", "budget", "b"}, "2"},
      {tui::ResourceType::Expenses, 2, "Expenses", {"expenses", "expense", "e"}, "3"},
      {tui::ResourceType::Accounts, 3, "Accounts", {"accounts", "account", "a"}, "4"},
      {tui::ResourceType::Incomes, 4, "Incomes", {"incomes", "income", "i"}, "5"},
      {tui::ResourceType::Boards, 5, "Boards", {"boards", "board"}, "6"},
  };
  const auto& defs = tui::ResourceDefs();
  ASSERT_EQ(defs.size(), rows.size());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<int>(row.type), row.key);
    auto it = defs.find(row.type);
    ASSERT_NE(it, defs.end());
    EXPECT_EQ(it->second.Name, row.name);
    EXPECT_EQ(it->second.ShortNames, row.shortNames);
    EXPECT_EQ(it->second.Hotkey, row.hotkey);
  }
}

TEST(ResourceDefs, NoShortNameBelongsToTwoRows) {
  std::set<std::string> seen;
  for (const auto& [type, def] : tui::ResourceDefs()) {
    // insert gives false as its second member for a name already seen, so a name repeated inside
    // one row fails as well as one shared by two rows.
    for (const auto& name : def.ShortNames) EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

}  // namespace

namespace resource_defs_test {

// AliasesFor matches a short name exactly and returns that row's other short names in stored
// order, so "t" in {"tasks", "task", "t"} gives {"tasks", "task"}. A word matching no short name
// gives an empty list.
TEST(AliasesFor, TheOtherShortNamesOfTheWordsRowInRowOrder) {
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
      // Exact and case-sensitive; display names and hotkeys are not short names.
      {"Task", {}},
      {"Tasks", {}},
      {"1", {}},
      {"project", {}},
      {"", {}},
  };
  for (const auto& [word, aliases] : cases) {
    EXPECT_EQ(tui::AliasesFor(word), aliases) << word;
  }
}

// Unlike AliasesFor, display and short names fold ASCII case here, while hotkeys compare as given.
// The rejected names show no trimming, no partial match ("bo", "TASKSS"), no hotkey outside 1 to 6
// and no folding of the non-ASCII "â".
TEST(ResolveResourceName, DisplayAndShortNamesIgnoreAsciiCaseAndHotkeysMatchExactly) {
  using tui::ResourceType;
  const std::vector<std::pair<std::string, ResourceType>> found = {
      {"TASKS", ResourceType::Tasks},   {"Tasks", ResourceType::Tasks},     {"Task", ResourceType::Tasks},
      {"T", ResourceType::Tasks},       {"1", ResourceType::Tasks},         {"b", ResourceType::Budgets},
      {"e", ResourceType::Expenses},    {"expenses", ResourceType::Expenses}, {"3", ResourceType::Expenses},
      {"a", ResourceType::Accounts},    {"i", ResourceType::Incomes},       {"board", ResourceType::Boards},
      {"BOARD", ResourceType::Boards},  {"6", ResourceType::Boards},
  };
  for (const auto& [name, type] : found) {
    auto resolved = tui::resolveResourceName(name);
    ASSERT_TRUE(resolved.has_value()) << name;
    EXPECT_EQ(*resolved, type) << name;
  }
  for (std::string name : {"7", "", "tasks ", " t", "t\xc3\xa2sks", "0", "bo", "TASKSS"}) {
    EXPECT_FALSE(tui::resolveResourceName(name).has_value()) << name;
  }
}

TEST(ResourceTypeString, NamesEachRowAndUnknownOutside) {
  EXPECT_EQ(tui::String(tui::ResourceType::Tasks), "Tasks");
  EXPECT_EQ(tui::String(tui::ResourceType::Boards), "Boards");
  // Values outside the six rows, made by cast, fall back to "Unknown" instead of a name.
  EXPECT_EQ(tui::String(static_cast<tui::ResourceType>(6)), "Unknown");
  EXPECT_EQ(tui::String(static_cast<tui::ResourceType>(-1)), "Unknown");
}

TEST(EqFold, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(tui::eqFold("TaSkS", "tasks"));
  EXPECT_TRUE(tui::eqFold("", ""));
  EXPECT_FALSE(tui::eqFold("task", "tasks"));
  // "Â" and "â" differ outside ASCII, so they stay different.
  EXPECT_FALSE(tui::eqFold("\xc3\x82", "\xc3\xa2"));
  // "[" and "{" differ by 0x20, the same gap as between ASCII upper and lower case letters, so
  // only letters may fold.
  EXPECT_FALSE(tui::eqFold("[", "{"));
}

}  // namespace
