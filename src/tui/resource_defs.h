#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// The row's display name (tab label and content title); "Unknown" for a
// value without a row.
std::string String(ResourceType type);

// The kind a typed word selects: its display name or a short name ignoring
// ASCII case, or its hotkey. The word is taken as it is: callers trim it.
std::optional<ResourceType> resolveResourceName(std::string_view name);

// Equal byte for byte once ASCII letters are lower-cased; no other folding,
// so text outside ASCII never matches a registry word.
bool eqFold(std::string_view a, std::string_view b);

// The other short names of the row whose short names hold `word` (compared
// exactly), in row order; empty when no row holds it. The command tree's
// per-kind subcommands take their aliases from here.
std::vector<std::string> AliasesFor(std::string_view word);

}  // namespace tui
