// The kinds the terminal UI browses, as the UI and the command line's
// aliases both read them.
#include "tui/resource_defs.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

struct Row {
  tui::ResourceType type;
  int key;
  std::string name;
  std::vector<std::string> shortNames;
  std::string hotkey;
};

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
    for (const auto& name : def.ShortNames) EXPECT_TRUE(seen.insert(name).second) << name;
  }
}

}  // namespace
