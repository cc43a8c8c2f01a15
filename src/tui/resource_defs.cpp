/*
 * Holds the one table of browsable resource kinds and answers lookups against it: display names,
 * resolving a typed word with ASCII case folding, and alias lists. Lookups walk the table in enum
 * order, so a word that could match two rows resolves to the lower one.
 */
#include "tui/resource_defs.h"

#include <algorithm>
#include <iterator>

namespace tui {

const std::map<ResourceType, ResourceDef>& ResourceDefs() {
  // Built once on first use; a function-local static is initialised once even with concurrent
  // callers, and the returned reference lives for the rest of the program.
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

std::string String(ResourceType type) {
  const auto& defs = ResourceDefs();
  auto it = defs.find(type);
  return it == defs.end() ? "Unknown" : it->second.Name;
}

bool eqFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::optional<ResourceType> resolveResourceName(std::string_view name) {
  for (const auto& [type, def] : ResourceDefs()) {
    // The hotkey is compared exactly, e.g. "3" selects Expenses, while "EXPENSES" matches through
    // the folded display name.
    if (eqFold(name, def.Name) || name == def.Hotkey) return type;
    for (const auto& shortName : def.ShortNames)
      if (eqFold(name, shortName)) return type;
  }
  return std::nullopt;
}

std::vector<std::string> AliasesFor(std::string_view word) {
  for (const auto& [type, def] : ResourceDefs()) {
    const auto& names = def.ShortNames;
    // For word "budget" this finds the Budgets row and returns {"budgets", "b"}; "Budget" finds
    // nothing, since this comparison does not fold case.
    if (std::find(names.begin(), names.end(), word) == names.end()) continue;
    std::vector<std::string> aliases;
    std::copy_if(names.begin(), names.end(), std::back_inserter(aliases),
                 [&](const std::string& n) { return n != word; });
    return aliases;
  }
  return {};
}

}  // namespace tui
