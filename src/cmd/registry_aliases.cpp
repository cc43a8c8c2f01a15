/*
 * Finds the resource definition whose short names include `word` and returns its other short
 * names, or an empty list when no definition lists the word.
 */
#include "cmd/registry_aliases.h"

#include <algorithm>

#include "tui/resource_defs.h"

namespace cmd {

std::vector<std::string> registryAliases(std::string_view word) {
  for (const auto& [type, def] : tui::ResourceDefs()) {
    const auto& names = def.ShortNames;
    if (std::find(names.begin(), names.end(), word) == names.end()) continue;
    std::vector<std::string> aliases;
    std::copy_if(names.begin(), names.end(), std::back_inserter(aliases),
                 [&](const std::string& n) { return n != word; });
    return aliases;
  }
  return {};
}

}  // namespace cmd
