// System errors as the program's messages show them: lower case, like its
// own errors ("open /x: permission denied").
#pragma once

#include <string>
#include <string_view>

#include "util/result.h"

namespace fileio {

// strerror's text with its first letter in lower case.
std::string ErrnoText(int err);

// "<op> <path>: <reason>".
util::Error SysError(std::string_view op, std::string_view path, int err);

}  // namespace fileio
