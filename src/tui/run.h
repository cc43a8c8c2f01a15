#pragma once

#include <string_view>

#include "util/result.h"

namespace tui {

// The one way into the terminal UI: runs it until the user leaves, showing
// `version` in its header, and returns the UI program's error, if any.
util::Status Run(std::string_view version);

}  // namespace tui
