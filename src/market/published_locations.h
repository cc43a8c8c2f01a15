// Public places the help texts point users to and the registry client reads
// from. Kept together so a move of either repository is one edit.
#pragma once

#include <string_view>

namespace market {

// Where the JSON Schemas of the resource documents are published.
inline constexpr std::string_view SchemaRepositoryURL = "https://github.com/quorvane/qv-schemas";

// The community registry of skills, prompts and agents, as users browse it.
inline constexpr std::string_view MarketRegistryURL = "https://github.com/quorvane/qv-community";

// Raw files of the registry's community folder: the base that `market`
// fetches from unless QV_MARKET_REGISTRY names another.
inline constexpr std::string_view MarketRegistryDefaultBase =
    "https://raw.githubusercontent.com/quorvane/qv-community/main/community";

}  // namespace market
