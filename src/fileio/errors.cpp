/*
 * Turns errno values into the program's lower-case message text.
 */
#include "fileio/errors.h"

#include <fmt/format.h>

#include <cctype>
#include <cstring>

namespace fileio {

std::string ErrnoText(int err) {
  std::string text = std::strerror(err);
  // Only the first letter changes: "No such file" becomes "no such file".
  if (!text.empty()) text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

util::Error SysError(std::string_view op, std::string_view path, int err) {
  return util::Error{fmt::format("{} {}: {}", op, path, ErrnoText(err))};
}

}  // namespace fileio
