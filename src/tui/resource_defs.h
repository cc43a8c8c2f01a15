#pragma once

#include <map>
#include <string>
#include <vector>

namespace tui {

enum class ResourceType { Tasks = 0, Budgets = 1, Expenses = 2, Accounts = 3, Incomes = 4, Boards = 5 };

struct ResourceDef {
  std::string Name;
  std::vector<std::string> ShortNames;  // plural, singular, then an optional one-letter form
  std::string Hotkey;
};

// The kinds the terminal UI browses. The command line takes its aliases from
// the same rows, so a name typed in the UI and on the command line agree.
const std::map<ResourceType, ResourceDef>& ResourceDefs();

}  // namespace tui
