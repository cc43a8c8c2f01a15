#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cmd {

// Aliases of a kind's subcommand (`get task`, `describe budget`, ...): the
// other short names of the terminal UI's row that holds `word`, in row order.
std::vector<std::string> registryAliases(std::string_view word);

}  // namespace cmd
