#pragma once

#include <string_view>

#include "config/connection.h"
#include "util/result.h"

namespace tui {

// The one way into the terminal UI: runs it on the context `selection`
// picks until the user leaves, showing `version` in its header, and returns
// the UI program's error, if any.
util::Status Run(std::string_view version, config::Selection selection);

}  // namespace tui
