// Plain text assembly that messages and views share: joining items.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

// The items with `separator` between each two.
std::string Join(const std::vector<std::string>& items, std::string_view separator);

}  // namespace text
