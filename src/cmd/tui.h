#pragma once

#include "cli/command.h"

namespace cmd {

// Runs the terminal UI until the user leaves it.
util::Status RunTUI(cli::Command& command, const cli::Args& args);

}  // namespace cmd
