#pragma once

#include <string>
#include <string_view>

namespace util {

// Quotes a value the way messages show names and inputs: inside double
// quotes, with a backslash before each double quote and backslash, the short
// escapes (\n, \t, ...) for control characters, and \x or \u escapes for
// other non-printable characters or invalid UTF-8. "context %q not found".
std::string quote(std::string_view text);

// Whether `quote` would leave every character of the text as it is (double
// quotes and backslashes aside): valid UTF-8 of printable characters and the
// ASCII space only.
bool isPrintable(std::string_view text);

}  // namespace util
