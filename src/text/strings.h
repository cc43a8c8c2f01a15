// Plain text assembly that messages and views share: joining items and the
// short form of an identifier.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

// The first 8 bytes of an identifier, or the whole identifier when shorter.
std::string ShortID(std::string_view id);

// The items with `separator` between each two.
std::string Join(const std::vector<std::string>& items, std::string_view separator);

}  // namespace text
