// Reading rendered frames in tests: their lines, and what the user reads of
// them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tui {

// The text without its escape sequences.
inline std::string plain(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\x1b') {
      out += s[i];
      continue;
    }
    while (i < s.size() && !(s[i] >= 0x40 && s[i] <= 0x7e && s[i] != '[')) ++i;
  }
  return out;
}

// The lines of a frame; a final line feed leaves an empty last line.
inline std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto nl = s.find('\n', start);
    out.push_back(s.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace tui
