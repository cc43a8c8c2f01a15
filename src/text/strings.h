// Plain text assembly that messages and views share: joining items, and
// the byte-order mark some editors put before a file's text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace text {

// The items with `separator` between each two.
std::string Join(const std::vector<std::string>& items, std::string_view separator);

// The items as a sentence lists them: "a", "a and b", "a, b and c", with
// `last` ("and", "or") before the last.
std::string JoinAsList(const std::vector<std::string>& items, std::string_view last);

// The UTF-8 byte-order mark (U+FEFF at the very start of a text).
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text without one leading byte-order mark: it marks the encoding and
// is no part of the content.
std::string_view WithoutByteOrderMark(std::string_view text);

}  // namespace text
