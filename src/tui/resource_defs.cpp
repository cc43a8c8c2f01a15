#include "tui/resource_defs.h"

namespace tui {

const std::map<ResourceType, ResourceDef>& ResourceDefs() {
  static const std::map<ResourceType, ResourceDef> defs = {
      {ResourceType::Tasks, {"Tasks", {"tasks", "task", "t"}, "1"}},
      {ResourceType::Budgets, {"Budgets", {"budgets", "budget", "b"}, "2"}},
      {ResourceType::Expenses, {"Expenses", {"expenses", "expense", "e"}, "3"}},
      {ResourceType::Accounts, {"Accounts", {"accounts", "account", "a"}, "4"}},
      {ResourceType::Incomes, {"Incomes", {"incomes", "income", "i"}, "5"}},
      {ResourceType::Boards, {"Boards", {"boards", "board"}, "6"}},
  };
  return defs;
}

}  // namespace tui
