#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tui/resource_defs.h"

namespace cmd {

// Aliases of a kind's subcommand (`get task`, `describe budget`, ...): the
// terminal UI's registry is their one source.
inline std::vector<std::string> registryAliases(std::string_view word) { return tui::AliasesFor(word); }

}  // namespace cmd
